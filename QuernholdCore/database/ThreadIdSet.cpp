/*
 * Sends each id through number() to pick one of two sets, so the same id is looked up where it was
 * inserted and ids() can spell it back exactly.
 */
#include "ThreadIdSet.h"

namespace {

constexpr qsizetype hexDigits = 16;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Upper-case digits are refused, because ids() would write them back in lower case.
    return -1;
}

} // namespace

std::optional<quint64> ThreadIdSet::number(QByteArrayView id)
{
    // A shorter id would come back padded with zeros.
    if (id.size() != hexDigits)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : id) {
        const int digit = hexValue(c);
        if (digit < 0)
            return std::nullopt;
        // Each digit shifts in four bits: a final "1f" gives 1 * 16 + 15 = 31.
        value = (value << 4) | quint64(digit);
    }
    return value;
}

void ThreadIdSet::insert(QByteArrayView id)
{
    if (const std::optional<quint64> n = number(id))
        numbers_.insert(*n);
    else
        others_.insert(id.toByteArray());
}

bool ThreadIdSet::contains(QByteArrayView id) const
{
    if (const std::optional<quint64> n = number(id))
        return numbers_.contains(*n);
    return others_.contains(id.toByteArray());
}

void ThreadIdSet::remove(QByteArrayView id)
{
    if (const std::optional<quint64> n = number(id))
        numbers_.remove(*n);
    else
        others_.remove(id.toByteArray());
}

void ThreadIdSet::intersect(const ThreadIdSet &other)
{
    // No id can sit in both sets, so intersecting them separately is complete.
    numbers_.intersect(other.numbers_);
    others_.intersect(other.others_);
}

QStringList ThreadIdSet::ids() const
{
    QStringList out;
    out.reserve(size());
    for (const quint64 n : numbers_)
        out << QStringLiteral("%1").arg(n, hexDigits, 16, QLatin1Char('0'));
    for (const QByteArray &id : others_)
        out << QString::fromUtf8(id);
    return out;
}
