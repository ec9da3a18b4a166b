#include "HTMLText.h"

#include <QHash>

#include <optional>

// strip() is a fixed pipeline of steps, each applied to the whole result of
// the one before:
//   1-3. remove <style ...>...</style>, <script ...>...</script> and
//        <head ...>...</head> blocks (letter case ignored), each by one space;
//   4.   <br...>, </p...>, </div...>, </tr...>, </li...> (letter case ignored)
//        by one line feed;
//   5.   every remaining <...> with at least one character inside by a space;
//   6.   decodeEntities;
//   7.   runs of space, tab and no-break space by one space;
//   8.   runs of white space holding a line feed by one line feed;
//   9.   trim white space and line breaks from both ends.
// Each step is its own forward scan. Searching for the end of a tag or block
// from every "<" would cost time quadratic in the length of text full of
// unclosed tags, so each scan remembers the next ">" and the next closing
// tag it found; a later search from a further position reuses it or goes on
// from there, and no character is searched twice.

namespace {

// Letter-case-insensitive comparison of one character against a lower-case
// ASCII pattern character. The long s (U+017F) folds to "s".
inline bool sameLetter(QChar c, char pattern)
{
    const char16_t u = c.unicode();
    if (u < 128) {
        const char16_t lower = (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
        return lower == char16_t(pattern);
    }
    return pattern == 's' && u == 0x017F;
}

// Whether `pattern` (lower-case ASCII) starts at `at`, ignoring letter case.
inline bool matchesAt(const QChar *s, qsizetype n, qsizetype at, QLatin1StringView pattern)
{
    if (at < 0 || n - at < pattern.size())
        return false;
    for (qsizetype k = 0; k < pattern.size(); ++k) {
        if (!sameLetter(s[at + k], pattern[k].toLatin1()))
            return false;
    }
    return true;
}

// Finds, for non-decreasing start positions, the first position at or after
// the start where `hit` holds. Total work over all calls is linear in n.
template<typename Hit>
class ForwardSearch {
public:
    ForwardSearch(qsizetype n, Hit hit) : n_(n), hit_(hit) {}

    // -1 when there is none.
    qsizetype from(qsizetype start)
    {
        if (exhausted_)
            return -1;
        if (found_ >= start)
            return found_;
        for (qsizetype k = start; k < n_; ++k) {
            if (hit_(k)) {
                found_ = k;
                return k;
            }
        }
        exhausted_ = true;
        return -1;
    }

private:
    qsizetype n_;
    Hit hit_;
    qsizetype found_ = -1;
    bool exhausted_ = false;
};

template<typename Hit>
ForwardSearch<Hit> forwardSearch(qsizetype n, Hit hit)
{
    return ForwardSearch<Hit>(n, hit);
}

// Steps 1-3: "<name[^>]*>[\s\S]*?</name>" by one space.
QString removeBlocks(const QString &in, QLatin1StringView open, QLatin1StringView close)
{
    const QChar *s = in.constData();
    const qsizetype n = in.size();
    auto nextGt = forwardSearch(n, [s](qsizetype k) { return s[k] == u'>'; });
    auto nextClose = forwardSearch(n, [s, n, close](qsizetype k) { return s[k] == u'<' && matchesAt(s, n, k, close); });

    QString out;
    qsizetype copied = 0; // in[copied, i) is still to be copied
    qsizetype i = 0;
    while (i < n) {
        if (s[i] == u'<' && matchesAt(s, n, i, open)) {
            const qsizetype tagEnd = nextGt.from(i + open.size());
            const qsizetype closeAt = tagEnd < 0 ? -1 : nextClose.from(tagEnd + 1);
            if (closeAt >= 0) {
                if (out.isNull())
                    out.reserve(n);
                out.append(s + copied, i - copied);
                out.append(u' ');
                i = closeAt + close.size();
                copied = i;
                continue;
            }
        }
        ++i;
    }
    if (copied == 0)
        return in;
    out.append(s + copied, n - copied);
    return out;
}

// Step 4: "<(br|/p|/div|/tr|/li)[^>]*>" by one line feed, and step 5:
// "<[^>]+>" by one space. `lineBreaks` selects the step.
QString replaceTags(const QString &in, bool lineBreaks)
{
    static constexpr QLatin1StringView breakNames[] = {QLatin1StringView("br"), QLatin1StringView("/p"),
                                                       QLatin1StringView("/div"), QLatin1StringView("/tr"),
                                                       QLatin1StringView("/li")};
    const QChar *s = in.constData();
    const qsizetype n = in.size();
    auto nextGt = forwardSearch(n, [s](qsizetype k) { return s[k] == u'>'; });

    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        if (s[i] == u'<') {
            qsizetype tagEnd = -1;
            if (lineBreaks) {
                for (QLatin1StringView name : breakNames) {
                    if (matchesAt(s, n, i + 1, name)) {
                        tagEnd = nextGt.from(i + 1 + name.size());
                        break;
                    }
                }
            } else if (i + 1 < n && s[i + 1] != u'>') {
                tagEnd = nextGt.from(i + 2);
            }
            if (tagEnd >= 0) {
                if (out.isNull())
                    out.reserve(n);
                out.append(s + copied, i - copied);
                out.append(lineBreaks ? u'\n' : u' ');
                i = tagEnd + 1;
                copied = i;
                continue;
            }
        }
        ++i;
    }
    if (copied == 0)
        return in;
    out.append(s + copied, n - copied);
    return out;
}

// The white space of the folding step's pattern: tab, line feed, form feed,
// carriage return and the Unicode separators.
inline bool isPatternSpace(QChar c)
{
    switch (c.unicode()) {
    case u'\t':
    case u'\n':
    case u'\f':
    case u'\r':
        return true;
    default:
        break;
    }
    const auto category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

inline bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar(0x00A0);
}

// What the final trim removes: Unicode separators and U+000A to U+000D, U+0085.
inline bool isTrimmed(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0x85)
        return true;
    const auto category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// Steps 7 to 9. Blank characters are all white space of the folding pattern,
// so both steps act only inside maximal runs of that white space: a run that
// holds a line feed becomes one line feed, any other run keeps its characters
// but each stretch of blanks in it becomes one space.
QString foldWhiteSpace(const QString &in)
{
    const QChar *s = in.constData();
    const qsizetype n = in.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        if (!isPatternSpace(s[i])) {
            const qsizetype start = i;
            while (i < n && !isPatternSpace(s[i]))
                ++i;
            out.append(s + start, i - start);
            continue;
        }
        const qsizetype start = i;
        bool lineFeed = false;
        while (i < n && isPatternSpace(s[i])) {
            lineFeed = lineFeed || s[i] == u'\n';
            ++i;
        }
        if (lineFeed) {
            out.append(u'\n');
            continue;
        }
        for (qsizetype k = start; k < i; ++k) {
            if (isBlank(s[k])) {
                out.append(u' ');
                while (k + 1 < i && isBlank(s[k + 1]))
                    ++k;
            } else {
                out.append(s[k]);
            }
        }
    }
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && isTrimmed(out.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(out.at(end - 1)))
        --end;
    if (begin == 0 && end == out.size())
        return out;
    return out.mid(begin, end - begin);
}

const QHash<QString, QString> &namedReferences()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("rsquo"), QString(QChar(0x2019))},
        {QStringLiteral("lsquo"), QString(QChar(0x2018))},
        {QStringLiteral("rdquo"), QString(QChar(0x201D))},
        {QStringLiteral("ldquo"), QString(QChar(0x201C))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))},
        {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))},
        {QStringLiteral("zwnj"), QString()},
    };
    return table;
}

// An unsigned 32-bit number: optional sign, then one or more digits of the
// base and nothing else. A negative value is refused, except that "-0" is 0.
std::optional<quint32> parseNumber(QStringView text, int base)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (digit >= base)
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return quint32(value);
}

// The replacement for the text between "&" and ";", or nothing when it is
// not a reference understood here.
std::optional<QString> decode(QStringView name)
{
    if (name.startsWith(u'#')) {
        const bool hex = name.size() >= 2 && (name[1] == u'x' || name[1] == u'X');
        const auto value = parseNumber(name.mid(hex ? 2 : 1), hex ? 16 : 10);
        if (!value || (*value >= 0xD800 && *value <= 0xDFFF) || *value > 0x10FFFF)
            return std::nullopt;
        const char32_t code = *value;
        return QString::fromUcs4(&code, 1);
    }
    for (QChar c : name) {
        if (c.unicode() >= 128)
            return std::nullopt;
    }
    const auto &table = namedReferences();
    const auto it = table.constFind(name.toString().toLower());
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

namespace HTMLText {

QString decodeEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        if (s[i] != u'&') {
            ++i;
            continue;
        }
        const qsizetype windowEnd = std::min(n, i + 12);
        qsizetype semicolon = -1;
        for (qsizetype k = i + 1; k < windowEnd; ++k) {
            if (s[k] == u';') {
                semicolon = k;
                break;
            }
        }
        if (semicolon >= 0) {
            if (const auto replacement = decode(QStringView(s + i + 1, semicolon - i - 1))) {
                out.append(s + copied, i - copied);
                out.append(*replacement);
                i = semicolon + 1;
                copied = i;
                continue;
            }
        }
        ++i;
    }
    out.append(s + copied, n - copied);
    return out;
}

QString strip(const QString &html)
{
    QString text = removeBlocks(html, QLatin1StringView("<style"), QLatin1StringView("</style>"));
    text = removeBlocks(text, QLatin1StringView("<script"), QLatin1StringView("</script>"));
    text = removeBlocks(text, QLatin1StringView("<head"), QLatin1StringView("</head>"));
    text = replaceTags(text, true);
    text = replaceTags(text, false);
    text = decodeEntities(text);
    return foldWhiteSpace(text);
}

} // namespace HTMLText
