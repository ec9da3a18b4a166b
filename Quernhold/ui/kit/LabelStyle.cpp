#include "LabelStyle.h"

#include <QStringList>

#include <cctype>

QString LabelStyle::displayName(const LabelRecord &label)
{
    const QStringList parts = label.name.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return label.name;
    return parts.back();
}

std::optional<QColor> LabelStyle::readColor(const QString &text)
{
    // Spaces and tabs only: a line break is not part of a colour's text.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    QStringView hex = QStringView(text).mid(start, end - start);
    if (hex.startsWith(u'#'))
        hex = hex.mid(1);
    if (hex.size() != 6)
        return std::nullopt;
    // Six characters read as one hexadecimal number, which may carry a
    // leading plus sign.
    for (qsizetype i = 0; i < hex.size(); ++i) {
        const QChar c = hex[i];
        if (i == 0 && c == u'+')
            continue;
        if (c.unicode() > 0x7F || !std::isxdigit(c.unicode()))
            return std::nullopt;
    }
    const uint value = hex.mid(hex.startsWith(u'+') ? 1 : 0).toUInt(nullptr, 16);
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QColor LabelStyle::standardColor(int index, bool dark)
{
    // The desktop's standard accent hues, each with its light and dark form.
    static const quint32 light[8] = {0x007AFF, 0x28CD41, 0xFF9500, 0xAF52DE, 0xFF2D55, 0x59ADC4, 0x5856D6, 0xFF3B30};
    static const quint32 darkValues[8] = {0x0A84FF, 0x32D74B, 0xFF9F0A, 0xBF5AF2, 0xFF375F, 0x6AC4DC, 0x5E5CE6, 0xFF453A};
    const quint32 value = (dark ? darkValues : light)[((index % 8) + 8) % 8];
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QColor LabelStyle::color(const LabelRecord &label, bool dark)
{
    if (label.backgroundColor) {
        if (const auto stored = readColor(*label.backgroundColor))
            return *stored;
    }
    quint64 sum = 0;
    for (char32_t scalar : label.id.toUcs4())
        sum += scalar;
    return standardColor(int(sum % 8), dark);
}
