/*
 * Turns a typed search line into structured filters plus leftover free text, and turns free text
 * into a prefix pattern for full-text search. Parsing converts the input to code points, then
 * alternates between finding the next operator token and applying it to the query, while rejected
 * tokens flow back into the free text. Dates are worked out from the one moment passed in as
 * `now`, so the same text and moment give the same query. A date or size that cannot be read
 * becomes an empty value, not an error. The hash at the end chains over the parsed fields, so that
 * queries can be used as keys.
 */
#include "SearchQuery.h"

#include "runtime/DecimalText.h"

#include <QDate>
#include <QHashFunctions>
#include <QTimeZone>

#include <limits>

namespace {

// The text as code points; lone surrogates become U+FFFD so that nothing
// further down ever sees malformed UTF-16.
QList<char32_t> codePoints(const QString &text)
{
    QList<char32_t> out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The bounds check comes before the look-ahead, so a high surrogate at the very end is
        // treated as lone. A valid pair yields one entry and skips its second half, which means
        // positions in the result can be smaller than those in the QString.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else if (c.isSurrogate()) {
            out.append(0xFFFD);
        } else {
            out.append(c.unicode());
        }
    }
    return out;
}

// Takes the half-open range [begin, end). An empty or reversed range gives an empty string, so
// callers can pass a cursor that already stands at the token or at the end of the text.
QString fromCodePoints(const QList<char32_t> &points, qsizetype begin, qsizetype end)
{
    if (end <= begin)
        return {};
    return QString::fromUcs4(points.constData() + begin, end - begin);
}

// Unicode White_Space (line breaks included).
bool isWhiteSpace(char32_t c)
{
    // The range test must come first: the cast to char16_t would cut a larger code point down to
    // an unrelated character. No white space exists above U+FFFF, so nothing is missed.
    return c <= 0xFFFF && QChar(char16_t(c)).isSpace();
}

// Word characters of an operator name: letters, marks, decimal digits, letter
// numbers, connector punctuation (the underscore) and the two joiners.
bool isWordChar(char32_t c)
{
    if (c == 0x200C || c == 0x200D)
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// Narrower than isWhiteSpace: line breaks do not count, so trimming a quoted value leaves a line
// break at its edge in place.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimHorizontal(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Gives the first moment of the day in the zone that `now` is expressed in. A named zone and a
// fixed offset each carry data beyond the time spec, so they need their own overloads; the spec
// alone is enough for local time and UTC.
QDateTime startOfDay(QDate date, const QDateTime &now)
{
    if (now.timeSpec() == Qt::TimeZone)
        return date.startOfDay(now.timeZone());
    if (now.timeSpec() == Qt::OffsetFromUTC)
        return date.startOfDay(Qt::OffsetFromUTC, now.offsetFromUtc());
    return date.startOfDay(now.timeSpec());
}

// One operator token found in the text.
struct Token {
    qsizetype begin = 0; // first code point of the match (the minus, when there is one)
    qsizetype end = 0;   // one past the match
    bool negated = false;
    QString op;
    QString value;
};

// Finds, from `from` on, the leftmost token of the form
//   -?  word+  :  ( "quoted" | (parenthesised) | non-space+ )
// with the value starting right after the colon. A linear scan: `nextQuote`
// and `nextParen` give, for each position, the next closing character at or
// after it, so that a failed value costs constant time and long input stays
// cheap.
class TokenScanner {
public:
    // Keeps a reference to the code points, so the list must outlive the scanner. Both tables have
    // one entry more than the text; that last entry stays -1, so a lookup just past the final
    // character is valid and means no closing character.
    explicit TokenScanner(const QList<char32_t> &points)
        : points_(points)
        , nextQuote_(points.size() + 1, -1)
        , nextParen_(points.size() + 1, -1)
    {
        // Runs backwards because each entry either is a closing character itself or copies the
        // answer from its right. For `a"b"` the quote table reads 1, 1, 3, 3, -1.
        for (qsizetype i = points.size() - 1; i >= 0; --i) {
            nextQuote_[i] = points[i] == U'"' ? i : nextQuote_[i + 1];
            nextParen_[i] = points[i] == U')' ? i : nextParen_[i + 1];
        }
    }

    std::optional<Token> next(qsizetype from) const
    {
        const qsizetype size = points_.size();
        qsizetype i = from;
        while (i < size) {
            if (!isWordChar(points_[i])) {
                ++i;
                continue;
            }
            const qsizetype runBegin = i;
            while (i < size && isWordChar(points_[i]))
                ++i;
            // No increment is needed here: i already stands on the character that ended the run,
            // so the loop still moves forward.
            if (i >= size || points_[i] != U':')
                continue;
            const qsizetype colon = i;
            Token token;
            if (!readValue(colon + 1, token)) {
                // Steps past the colon only, so the text after it can still start a token. In
                // `note: from:bob` the space makes `note:` fail, and `from:bob` is then found.
                ++i;
                continue;
            }
            // Comparing with `from` keeps the look-behind inside the scanned part; at position 0
            // there is no character before the run to read.
            token.negated = runBegin > from && points_[runBegin - 1] == U'-';
            token.begin = token.negated ? runBegin - 1 : runBegin;
            token.op = fromCodePoints(points_, runBegin, colon);
            return token;
        }
        return std::nullopt;
    }

private:
    // Tries the quoted form, then the parenthesised one, then a plain run up to white space. An
    // unclosed or empty pair falls through to the plain run and keeps its opening character:
    // `from:"bob smith` gives the value `"bob` and leaves `smith` as text. On success the value is
    // at least one code point long, which keeps the caller's cursor moving forward.
    bool readValue(qsizetype at, Token &token) const
    {
        const qsizetype size = points_.size();
        if (at >= size)
            return false;
        if (points_[at] == U'"') {
            const qsizetype close = nextQuote_[at + 1];
            if (close > at + 1) {
                token.value = fromCodePoints(points_, at + 1, close);
                token.end = close + 1;
                return true;
            }
        }
        if (points_[at] == U'(') {
            // The first closing parenthesis ends the value; nesting is not counted, so `(a (b) c)`
            // yields `a (b`.
            const qsizetype close = nextParen_[at + 1];
            if (close > at + 1) {
                token.value = fromCodePoints(points_, at + 1, close);
                token.end = close + 1;
                return true;
            }
        }
        if (isWhiteSpace(points_[at]))
            return false;
        qsizetype end = at;
        while (end < size && !isWhiteSpace(points_[end]))
            ++end;
        token.value = fromCodePoints(points_, at, end);
        token.end = end;
        return true;
    }

    const QList<char32_t> &points_;
    QList<qsizetype> nextQuote_;
    QList<qsizetype> nextParen_;
};

// Applies one token; false when the operator (or its value) is not one the
// language accepts, in which case the token stays in the free text.
bool apply(SearchQuery &query, const QString &op, const QString &value, const QDateTime &now)
{
    if (op == u"from") {
        query.from = value;
    } else if (op == u"to" || op == u"cc" || op == u"bcc") {
        query.to = value;
    } else if (op == u"subject") {
        query.subject = value;
    } else if (op == u"label") {
        query.label = value;
    } else if (op == u"category") {
        query.category = value.toLower();
    } else if (op == u"in") {
        query.mailbox = value.toLower();
    } else if (op == u"after" || op == u"newer") {
        query.after = SearchQuery::readDate(value, now);
    } else if (op == u"before" || op == u"older") {
        query.before = SearchQuery::readDate(value, now);
    } else if (op == u"newer_than") {
        query.after = SearchQuery::readRelativeDate(value, now);
    } else if (op == u"older_than") {
        query.before = SearchQuery::readRelativeDate(value, now);
    } else if (op == u"is") {
        const QString lowered = value.toLower();
        if (lowered == u"unread")
            query.isUnread = true;
        else if (lowered == u"read")
            query.isUnread = false;
        else if (lowered == u"starred")
            query.isStarred = true;
        else if (lowered == u"unstarred")
            query.isStarred = false;
        else
            return false;
    } else if (op == u"has") {
        if (value.toLower() != u"attachment")
            return false;
        query.hasAttachment = true;
    } else if (op == u"filename") {
        query.filename = value;
    } else if (op == u"larger" || op == u"size") {
        query.largerThan = SearchQuery::readSize(value);
    } else if (op == u"smaller") {
        query.smallerThan = SearchQuery::readSize(value);
    } else {
        return false;
    }
    return true;
}

} // namespace

SearchQuery::SearchQuery(const QString &text)
    : SearchQuery(parse(text, QDateTime::currentDateTime()))
{
}

SearchQuery SearchQuery::parse(const QString &text, const QDateTime &now)
{
    SearchQuery query;
    const QList<char32_t> points = codePoints(text);
    const TokenScanner scanner(points);

    QString rest;
    qsizetype cursor = 0;
    // Each round copies the text before the token, then handles the token. Ordinary text with a
    // colon passes through here too: `12:30` is read as operator `12`, rejected by apply and put
    // back unchanged.
    while (auto token = scanner.next(cursor)) {
        rest += fromCodePoints(points, cursor, token->begin);
        const QString op = token->op.toLower();
        const QString value = trimHorizontal(token->value);
        // Negated tokens and values that are blank after trimming go neither to the query nor to
        // the free text: `-from:bob lunch` sets no sender and leaves `lunch`.
        if (!token->negated && !value.isEmpty() && !apply(query, op, value, now))
            rest += fromCodePoints(points, token->begin, token->end);
        cursor = token->end;
    }
    rest += fromCodePoints(points, cursor, points.size());

    // Removed tokens leave gaps, so the rest is split at white space and rejoined with single
    // spaces; `a from:x b` becomes `a b`.
    QStringList words;
    QString word;
    for (const QChar c : std::as_const(rest)) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    query.freeText = words.join(u' ');
    return query;
}

bool SearchQuery::isEmpty() const
{
    return *this == SearchQuery();
}

// Tries the formats in turn and returns the start of the day in the zone of `now`. Slashed dates
// that begin with the month read month first, so 03/04/2024 is 4 March. The last format admits
// single digits, as in 2024/3/5.
std::optional<QDateTime> SearchQuery::readDate(const QString &value, const QDateTime &now)
{
    static const QString formats[] = {
        QStringLiteral("yyyy/MM/dd"),
        QStringLiteral("yyyy-MM-dd"),
        QStringLiteral("MM/dd/yyyy"),
        QStringLiteral("yyyy/M/d"),
    };
    for (const QString &format : formats) {
        const QDate date = QDate::fromString(value, format);
        if (!date.isValid())
            continue;
        const QDateTime start = startOfDay(date, now);
        if (start.isValid())
            return start;
    }
    return std::nullopt;
}

// Reads a count followed by a lower-case unit: d, w, m for months, or y. Unlike readDate it keeps
// the time of day, so `2w` is 14 days back at the same clock time. Months and years follow the
// calendar, with the day clamped where the target month is shorter.
std::optional<QDateTime> SearchQuery::readRelativeDate(const QString &value, const QDateTime &now)
{
    if (value.isEmpty() || !now.isValid())
        return std::nullopt;
    const QChar unit = value.back();
    const std::optional<qint64> count = parseDecimalInt64(QStringView(value).chopped(1));
    // The smallest 64-bit value has no positive counterpart, so negating it below would overflow.
    if (!count || *count == std::numeric_limits<qint64>::min())
        return std::nullopt;
    const qint64 back = -*count;

    // Calendar arithmetic beyond a few million years has no meaning for a
    // mail search and runs outside what the date types represent.
    constexpr qint64 maxDays = 1'000'000'000;
    QDateTime result;
    if (unit == u'd') {
        // The limit is checked on both sides and before any conversion. For the other units it is
        // divided by the unit's longest length in days, which keeps the multiplication by 7 from
        // overflowing and the casts to int from losing digits.
        if (back < -maxDays || back > maxDays)
            return std::nullopt;
        result = now.addDays(back);
    } else if (unit == u'w') {
        if (back < -maxDays / 7 || back > maxDays / 7)
            return std::nullopt;
        result = now.addDays(back * 7);
    } else if (unit == u'm') {
        if (back < -maxDays / 31 || back > maxDays / 31)
            return std::nullopt;
        result = now.addMonths(int(back));
    } else if (unit == u'y') {
        if (back < -maxDays / 366 || back > maxDays / 366)
            return std::nullopt;
        result = now.addYears(int(back));
    } else {
        return std::nullopt;
    }
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// Reads a byte count with an optional K, M or G in either case, in powers of 1024: `10m` is 10 *
// 1048576 = 10485760.
std::optional<qint64> SearchQuery::readSize(const QString &value)
{
    const QString upper = value.toUpper();
    if (upper.isEmpty())
        return std::nullopt;
    qint64 unit = 1;
    QStringView digits = upper;
    switch (upper.back().unicode()) {
    case u'K':
        unit = qint64(1) << 10;
        break;
    case u'M':
        unit = qint64(1) << 20;
        break;
    case u'G':
        unit = qint64(1) << 30;
        break;
    default:
        break;
    }
    if (unit != 1)
        digits.chop(1);
    const std::optional<qint64> count = parseDecimalInt64(digits);
    qint64 bytes = 0;
    // The product is checked because a count that fits may not fit once scaled: 8589934592G would
    // be 2^63, one more than the type holds, and gives nothing.
    if (!count || __builtin_mul_overflow(*count, unit, &bytes))
        return std::nullopt;
    return bytes;
}

// Splits at ASCII characters other than letters and digits and lowers ASCII capitals. Everything
// from U+0080 up is kept as it is and does not split, so `Re: Café-2` gives `re`, `café` and `2`.
QStringList SearchQuery::asciiTokens(const QString &text)
{
    QStringList tokens;
    QString token;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            token.append(c);
        } else if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            token.append(c);
        } else if (u >= u'A' && u <= u'Z') {
            token.append(QChar(char16_t(u - u'A' + u'a')));
        } else if (!token.isEmpty()) {
            tokens.append(std::exchange(token, QString()));
        }
    }
    if (!token.isEmpty())
        tokens.append(token);
    return tokens;
}

std::optional<QString> SearchQuery::fullTextPattern(const QString &text)
{
    // Every token is built only of lower-case ASCII letters, digits and
    // non-ASCII characters, which the full-text query syntax always reads as
    // a plain word (its keywords are upper case), so the pattern is always
    // well formed. Lone surrogates are replaced so the bound UTF-8 is valid.
    const QList<char32_t> points = codePoints(text);
    const QStringList tokens = asciiTokens(fromCodePoints(points, 0, points.size()));
    if (tokens.isEmpty())
        return std::nullopt;
    QString pattern;
    for (const QString &token : tokens) {
        if (!pattern.isEmpty())
            pattern += u' ';
        // The star makes each word match as a prefix: `Budget Q3` becomes `budget* q3*`.
        pattern += token;
        pattern += u'*';
    }
    return pattern;
}

namespace {
// Mixes in whether a value is present as well as the value, so an unset flag and one set to false
// take different paths.
template<typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}
} // namespace

// Each step feeds its result in as the next seed, so the same text in `from` and in `to` leads to
// different hashes. A field hashed here must also take part in equality, otherwise equal queries
// could get different hashes.
size_t qHash(const SearchQuery &q, size_t seed)
{
    size_t h = seed;
    h = hashOptional(q.from, h);
    h = hashOptional(q.to, h);
    h = hashOptional(q.subject, h);
    h = hashOptional(q.label, h);
    h = hashOptional(q.category, h);
    h = hashOptional(q.mailbox, h);
    h = hashOptional(q.after, h);
    h = hashOptional(q.before, h);
    h = hashOptional(q.isUnread, h);
    h = hashOptional(q.isStarred, h);
    h = qHash(q.hasAttachment, h);
    h = hashOptional(q.filename, h);
    h = hashOptional(q.largerThan, h);
    h = hashOptional(q.smallerThan, h);
    return qHash(q.freeText, h);
}
