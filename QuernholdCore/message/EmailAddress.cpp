#include "EmailAddress.h"

#include "EncodedWords.h"

#include "runtime/JsonArrayEncoding.h"
#include "runtime/StrictJson.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

// Unicode category Z, the tab, U+000A..U+000D and U+0085. The tab counts
// here too: folded header lines start with one, and an address must not.
bool isWhiteSpaceOrLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    const auto category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Unicode category Zs plus the tab.
bool isHorizontalWhiteSpace(QChar c)
{
    return c.unicode() == 0x09 || c.category() == QChar::Separator_Space;
}

template<typename Pred>
QString trimmed(QStringView text, Pred pred)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && pred(text.at(start)))
        ++start;
    while (end > start && pred(text.at(end - 1)))
        --end;
    return text.mid(start, end - start).toString();
}

// The text of a quoted string: every backslash pair stands for the
// character after the backslash.
QString unquoted(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

} // namespace

std::optional<EmailAddress> EmailAddress::parse(const QString &text)
{
    const QString trimmedText = trimmed(text, isWhiteSpaceOrLineBreak);
    if (trimmedText.isEmpty())
        return std::nullopt;
    const qsizetype open = trimmedText.lastIndexOf(u'<');
    const qsizetype close = trimmedText.lastIndexOf(u'>');
    if (open < 0 || close < 0 || open >= close)
        return EmailAddress{std::nullopt, trimmedText};

    EmailAddress out;
    out.email = trimmed(QStringView(trimmedText).mid(open + 1, close - open - 1), isHorizontalWhiteSpace);
    QString name = trimmed(QStringView(trimmedText).left(open), isHorizontalWhiteSpace);
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = unquoted(QStringView(name).mid(1, name.size() - 2));
    else
        name.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    name = EncodedWords::decode(name);
    if (!name.isEmpty())
        out.name = name;
    return out;
}

QList<EmailAddress> EmailAddress::parseList(const std::optional<QString> &text)
{
    QList<EmailAddress> out;
    if (!text || text->isEmpty())
        return out;
    QStringList entries;
    QString current;
    bool inQuotes = false;
    bool inAngle = false;
    bool escaped = false;
    for (QChar c : *text) {
        if (escaped) {
            // A quoted string's backslash pair: the character is text, even
            // a quote mark.
            escaped = false;
            current += c;
        } else if (c == u'\\' && inQuotes) {
            escaped = true;
            current += c;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
            current += c;
        } else if (c == u'<' && !inQuotes) {
            inAngle = true;
            current += c;
        } else if (c == u'>' && !inQuotes) {
            inAngle = false;
            current += c;
        } else if (c == u',' && !inQuotes && !inAngle) {
            entries << current;
            current.clear();
        } else {
            current += c;
        }
    }
    entries << current;
    for (const QString &entry : std::as_const(entries)) {
        if (auto address = parse(entry))
            out << *address;
    }
    return out;
}

QString EmailAddress::displayName() const
{
    if (name && !name->isEmpty())
        return *name;
    const QStringList pieces = email.split(u'@', Qt::SkipEmptyParts);
    if (!pieces.isEmpty())
        return pieces.first();
    return email;
}

QString EmailAddress::headerText() const
{
    if (!name || name->isEmpty())
        return email;
    // A name with a character that would end the name or split the list is
    // written as a quoted string, so that "Doe, Jane" stays one address.
    static const QString specials = QStringLiteral(",;<>@\"");
    const bool needsQuotes = std::any_of(name->cbegin(), name->cend(), [](QChar c) { return specials.contains(c); });
    if (!needsQuotes)
        return *name + QStringLiteral(" <") + email + u'>';
    QString quoted;
    quoted.reserve(name->size() + 4);
    quoted += u'"';
    for (const QChar c : *name) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted + QStringLiteral(" <") + email + u'>';
}

QString EmailAddress::headerList(const QList<EmailAddress> &addresses)
{
    QStringList texts;
    texts.reserve(addresses.size());
    for (const EmailAddress &address : addresses)
        texts << address.headerText();
    return texts.join(QStringLiteral(", "));
}

QJsonObject EmailAddress::toJson() const
{
    QJsonObject out;
    if (name)
        out.insert(QStringLiteral("name"), *name);
    out.insert(QStringLiteral("email"), email);
    return out;
}

static EmailAddress fromReader(const JsonReader &reader)
{
    return EmailAddress{reader.optionalString(QStringLiteral("name")), reader.string(QStringLiteral("email"))};
}

EmailAddress EmailAddress::fromJson(const QJsonValue &value)
{
    return fromReader(JsonReader(value, QStringLiteral("EmailAddress")));
}

QByteArray EmailAddress::encodeList(const QList<EmailAddress> &list)
{
    QJsonArray array;
    for (const auto &a : list)
        array.append(a.toJson());
    return encodeJson(array);
}

QList<EmailAddress> EmailAddress::decodeList(const QByteArray &json)
{
    // Every listed conversation decodes its participants on each refresh of
    // the list: one parse of the text, not a parse and a copy per address.
    return decodeJsonList<EmailAddress>(json, QStringLiteral("[EmailAddress]"), &fromReader);
}

size_t qHash(const EmailAddress &address, size_t seed)
{
    return qHashMulti(seed, address.name.has_value(), address.name.value_or(QString()), address.email);
}
