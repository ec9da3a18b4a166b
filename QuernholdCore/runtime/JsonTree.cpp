/*
 * Parses JSON bytes into a flat vector of nodes and reads values back out of it by index. The
 * parser appends a node before whatever lies inside it and sets its `end` afterwards, so a reader
 * can step over a whole subtree in one jump. String nodes hold only a place in the source bytes,
 * which the tree keeps, and are decoded when asked for. The readers do not check an index or the
 * kind of its node, so callers must pass a fitting one.
 */
#include "JsonTree.h"

#include "Base64.h"
#include "StrictJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// Both boolean kinds share one name, and each name carries its article so that it fits into a
// sentence.
QString jsonKindName(JsonTree::Kind kind)
{
    switch (kind) {
    case JsonTree::Kind::Null:
        return QStringLiteral("null");
    case JsonTree::Kind::False:
    case JsonTree::Kind::True:
        return QStringLiteral("a boolean");
    case JsonTree::Kind::Number:
        return QStringLiteral("a number");
    case JsonTree::Kind::String:
        return QStringLiteral("a string");
    case JsonTree::Kind::Array:
        return QStringLiteral("an array");
    case JsonTree::Kind::Object:
        return QStringLiteral("an object");
    }
    return QStringLiteral("nothing");
}

// Recursive descent over the raw bytes. p_ is the next unread byte, and each method leaves it just
// past what it read. For {"a":[1,2],"b":3} the nodes are 0 object, 1 "a", 2 array, 3 and 4 its
// numbers, 5 "b", 6 the 3; the array's `end` is 5 and the object's is 7.
class JsonTree::Parser {
public:
    Parser(JsonTree &tree, const QByteArray &bytes)
        : tree_(tree), begin_(reinterpret_cast<const unsigned char *>(bytes.constData())), p_(begin_),
          end_(begin_ + bytes.size())
    {
    }

    void document()
    {
        // Offsets still count from begin_, so the three skipped bytes are part of error positions
        // and string places.
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            p_ += 3;
        skipSpace();
        // Only an object or an array may stand at the top. The position reported for another byte
        // is one past it: a document of just 5 fails at offset 1.
        if (p_ == end_ || (*p_ != '{' && *p_ != '['))
            fail("illegal value", p_ == end_ ? 0 : 1);
        value(0);
        skipSpace();
        if (p_ != end_)
            fail("garbage at the end of the document");
    }

private:
    [[noreturn]] void fail(const char *reason, qsizetype ahead = 0) const
    {
        throw JsonDecodeError(QStringLiteral("invalid JSON at offset %1: %2")
                                  .arg(qsizetype(p_ - begin_) + ahead)
                                  .arg(QString::fromLatin1(reason)));
    }

    void skipSpace()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // Returns an index, not a reference, because a later push_back may move the nodes.
    quint32 add(Kind kind)
    {
        tree_.nodes_.push_back(Node{kind});
        return quint32(tree_.nodes_.size() - 1);
    }

    // Must run after everything inside the value has been appended, since `end` is simply the
    // list's current size. For a single value that is its own index plus one.
    void finish(quint32 index) { tree_.nodes_[index].end = quint32(tree_.nodes_.size()); }

    void value(int depth)
    {
        skipSpace();
        if (p_ == end_)
            fail("illegal value");
        // Depth grows only on entering a container: the top one has depth 1, so 1024 levels pass
        // and the next one fails.
        switch (*p_) {
        case '{':
            object(depth + 1);
            return;
        case '[':
            array(depth + 1);
            return;
        case '"':
            string();
            return;
        case 't':
            literal("true", Kind::True);
            return;
        case 'f':
            literal("false", Kind::False);
            return;
        case 'n':
            literal("null", Kind::Null);
            return;
        default:
            if (*p_ == '-' || *p_ == '.' || (*p_ >= '0' && *p_ <= '9')) {
                number();
                return;
            }
            fail("illegal value");
        }
    }

    void literal(const char *text, Kind kind)
    {
        const std::size_t n = std::strlen(text);
        if (std::size_t(end_ - p_) < n || std::memcmp(p_, text, n) != 0)
            fail("illegal value");
        p_ += n;
        finish(add(kind));
    }

    // An object or an array: `element` reads each member or element, and
    // commas separate them.
    template<typename Element>
    void container(int depth, Kind kind, unsigned char close, const char *unterminated, Element element)
    {
        // Checked before anything inside is read, which bounds the recursion and so the stack used
        // here and in toJsonValue().
        if (depth > nestingLimit)
            fail("too deeply nested");
        const quint32 index = add(kind);
        ++p_;
        skipSpace();
        quint32 count = 0;
        // Only an empty container may close here. After a comma the loop goes back to `element`,
        // which rejects the closing bracket, so [1,] fails.
        if (p_ != end_ && *p_ == close) {
            ++p_;
        } else {
            for (;;) {
                skipSpace();
                if (p_ == end_)
                    fail(unterminated);
                // `element` may read *p_ at once because the end was just ruled out. It gets the
                // number of elements before it, which tells a first element from one after a
                // comma.
                element(count);
                ++count;
                skipSpace();
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ != end_ && *p_ == close) {
                    ++p_;
                    break;
                }
                fail(p_ == end_ ? unterminated : "missing value separator");
            }
        }
        tree_.nodes_[index].count = count;
        finish(index);
    }

    void object(int depth)
    {
        container(depth, Kind::Object, '}', "unterminated object", [&](quint32 count) {
            if (*p_ != '"')
                fail(count == 0 ? "illegal value" : "object is missing after a comma");
            // The key's node comes directly before its value's node; member(), keys() and
            // toJsonValue() rely on that order.
            string();
            skipSpace();
            if (p_ == end_ || *p_ != ':')
                fail("missing name separator");
            ++p_;
            value(depth);
        });
    }

    void array(int depth)
    {
        container(depth, Kind::Array, ']', "unterminated array", [&](quint32 count) {
            if (count > 0 && *p_ == ']')
                fail("object is missing after a comma");
            value(depth);
        });
    }

    // Setting bit 0x20 folds capitals onto small letters, so one range covers both: 'A' (0x41)
    // becomes 'a' (0x61).
    static bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

    // Length of the UTF-8 sequence at p_ when it is well formed (no overlong
    // form, no surrogate, nothing above U+10FFFF), else 0.
    int utf8Sequence() const
    {
        const unsigned char c = *p_;
        const qsizetype left = end_ - p_;
        // Tests the bound before reading, so a sequence cut off by the end of the input counts as
        // malformed.
        auto tail = [&](int i) { return i < left && (p_[i] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF)
            return tail(1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            if (!tail(1) || !tail(2))
                return 0;
            // E0 with a second byte below A0 would fit in two bytes, and ED with A0 or above is a
            // surrogate: ED A0 80 would be U+D800.
            if ((c == 0xE0 && p_[1] < 0xA0) || (c == 0xED && p_[1] >= 0xA0))
                return 0;
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (!tail(1) || !tail(2) || !tail(3))
                return 0;
            // F0 with a second byte below 90 would fit in three bytes, and F4 with 90 or above
            // lies past U+10FFFF.
            if ((c == 0xF0 && p_[1] < 0x90) || (c == 0xF4 && p_[1] >= 0x90))
                return 0;
            return 4;
        }
        return 0;
    }

    // Checks a key or a string value and records where it lies, without decoding it. Plain ASCII
    // is skipped in a tight loop that stops at a quote, a backslash, a byte above 127 or the end.
    void string()
    {
        const quint32 index = add(Kind::String);
        ++p_;
        const unsigned char *start = p_;
        bool ascii = true;
        bool escaped = false;
        for (;;) {
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' && *p_ < 0x80)
                ++p_;
            if (p_ == end_)
                fail("unterminated string");
            if (*p_ == '"')
                break;
            if (*p_ == '\\') {
                escaped = true;
                ++p_;
                if (p_ == end_)
                    fail("unterminated string");
                if (*p_ == 'u') {
                    // Five bytes are needed: the 'u' and its four digits. string() later decodes
                    // them without checking again.
                    if (end_ - p_ < 5 || !isHex(p_[1]) || !isHex(p_[2]) || !isHex(p_[3]) || !isHex(p_[4]))
                        fail("illegal escape sequence");
                    p_ += 5;
                } else {
                    // Stepping over the byte keeps an escaped quote from ending the string. It
                    // does not clear `ascii` even when above 127, so readers must take `escaped`
                    // into account before they trust that flag.
                    ++p_; // any other byte stands for itself, read as Latin-1 as Qt's parser does
                }
                continue;
            }
            const int n = utf8Sequence();
            if (n == 0)
                fail("invalid UTF8 string");
            ascii = false;
            p_ += n;
        }
        // Places and lengths are stored in 32 bits. The string's end is the largest of them, so
        // checking it covers both.
        if (p_ - begin_ > std::numeric_limits<quint32>::max())
            fail("document too large");
        Node &node = tree_.nodes_[index];
        node.offset = quint32(start - begin_);
        node.length = quint32(p_ - start);
        node.ascii = ascii;
        node.escaped = escaped;
        ++p_;
        finish(index);
    }

    void number()
    {
        const unsigned char *start = p_;
        auto digits = [&] {
            const unsigned char *from = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            return p_ != from;
        };
        // Qt's parser also takes "1." and ".5" (a number needs a digit on
        // either side of its point) and so does this one.
        if (*p_ == '-')
            ++p_;
        bool integerDigits = true;
        // A leading zero stands alone: in [01] the number ends after the 0, and the 1 then fails
        // as a missing separator.
        if (p_ != end_ && *p_ == '0')
            ++p_;
        else
            integerDigits = digits();
        bool fraction = false;
        bool point = false;
        bool fractionDigits = false;
        if (p_ != end_ && *p_ == '.') {
            fraction = point = true;
            ++p_;
            fractionDigits = digits();
        }
        if (!integerDigits && !fractionDigits)
            fail("illegal number");
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            fraction = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                fail("illegal number");
        }
        const char *from = reinterpret_cast<const char *>(start);
        const char *to = reinterpret_cast<const char *>(p_);
        std::string spelled; // the same number in the form the converter reads
        // The converter gets a digit on both sides of the point or no point at all: "1." becomes
        // "1", "1.e5" becomes "1e5" and "-.5" becomes "-0.5".
        if (point && (!integerDigits || !fractionDigits)) {
            spelled.assign(from, to);
            const std::size_t dot = spelled.find('.');
            if (!fractionDigits)
                spelled.erase(dot, 1);
            else
                spelled.insert(dot, 1, '0');
            from = spelled.data();
            to = from + spelled.size();
        }
        double number = 0;
        // Out of range either way (1e400, 1e-400) is an illegal number to Qt too.
        const auto [ptr, ec] = std::from_chars(from, to, number);
        if (ec != std::errc() || ptr != to)
            fail("illegal number");
        const quint32 index = add(Kind::Number);
        Node &node = tree_.nodes_[index];
        node.number = number;
        // Integers keep their exact value, and so does any number that is
        // a whole 64-bit value ("1e3"), as in Qt's document.
        if (!fraction) {
            // Read from the text again because a double holds only 53 bits: 9007199254740993 would
            // come back as 9007199254740992. An integer beyond 64 bits fails here and stays a
            // double.
            qint64 integer = 0;
            const auto [end, error] = std::from_chars(from, to, integer);
            if (error == std::errc() && end == to) {
                node.whole = true;
                node.integer = integer;
            }
        }
        // The lower bound is included because it is exactly the smallest qint64. The upper one is
        // 2^63, which does not fit, and converting it would be undefined.
        if (!node.whole && std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
            node.whole = true;
            node.integer = qint64(number);
        }
        finish(index);
    }

    JsonTree &tree_;
    const unsigned char *begin_;
    const unsigned char *p_;
    const unsigned char *end_;
};

std::shared_ptr<const JsonTree> JsonTree::parse(const QByteArray &bytes)
{
    auto tree = std::make_shared<JsonTree>();
    // The tree holds the bytes for its whole life, since string nodes are only offsets into them.
    tree->source_ = bytes;
    // A synced message holds about one value per 25 bytes; long strings
    // (attachment data) make that fewer, and the list grows when needed.
    tree->nodes_.reserve(std::size_t(bytes.size() / 32 + 16));
    Parser(*tree, bytes).document();
    return tree;
}

// Expects a hex digit, which the parser has made sure of: 'F' folds to 'f' and gives 15.
static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// QString::fromUtf8 drops a byte-order mark at the start of what it converts.
// Qt's parser drops one only where it opens a string without escapes (it
// converts such a string whole); a run between escapes keeps it, as Qt's does.
static QString fromUtf8Run(const char *data, qsizetype length)
{
    // The mark is put back by hand and only the rest is converted.
    if (length >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        return QChar(0xFEFF) + QString::fromUtf8(data + 3, length - 3);
    return QString::fromUtf8(data, length);
}

QString JsonTree::string(quint32 index) const
{
    const Node &n = nodes_[index];
    const char *data = source_.constData() + n.offset;
    // Without escapes the bytes are the text, so one conversion of the whole is enough.
    if (!n.escaped)
        return n.ascii ? QString::fromLatin1(data, n.length) : QString::fromUtf8(data, n.length);
    QString out;
    out.reserve(n.length);
    const char *p = data;
    const char *end = data + n.length;
    while (p != end) {
        const char *run = p;
        // A backslash byte never occurs inside a multi-byte UTF-8 sequence, so cutting runs there
        // splits no character.
        while (p != end && *p != '\\')
            ++p;
        if (p != run)
            out.append(fromUtf8Run(run, p - run));
        if (p == end)
            break;
        ++p; // the backslash; the parser checked what follows
        const char c = *p++;
        switch (c) {
        case 'b':
            out.append(u'\b');
            break;
        case 'f':
            out.append(u'\f');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'u': {
            const char16_t unit = char16_t((hexValue(p[0]) << 12) | (hexValue(p[1]) << 8) | (hexValue(p[2]) << 4) | hexValue(p[3]));
            out.append(QChar(unit));
            p += 4;
            break;
        }
        default: // '"', '\\', '/' and, as Qt's parser has it, any other byte stands for itself as Latin-1
            out.append(QLatin1Char(c));
            break;
        }
    }
    return out;
}

QByteArray JsonTree::utf8(quint32 index) const
{
    const Node &n = nodes_[index];
    if (n.escaped)
        return string(index).toUtf8();
    return source_.mid(n.offset, n.length);
}

std::optional<QByteArray> JsonTree::base64(quint32 index) const
{
    const Node &n = nodes_[index];
    // Base64 uses '/', which JSON may spell as \/, so an escaped string has to be decoded first.
    if (n.escaped)
        return Base64::decode(utf8(index));
    return Base64::decode(QByteArrayView(source_).sliced(n.offset, n.length));
}

bool JsonTree::stringEquals(quint32 index, QStringView text) const
{
    const Node &n = nodes_[index];
    // The direct comparison below needs one byte per UTF-16 unit, which holds only for ASCII
    // without escapes. Other strings are decoded and then compared.
    if (!n.ascii || n.escaped)
        return string(index) == text;
    if (qsizetype(n.length) != text.size())
        return false;
    const char *data = source_.constData() + n.offset;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (char16_t(static_cast<unsigned char>(data[i])) != text[i].unicode())
            return false;
    }
    return true;
}

// The node must be an object, as an array's elements would be taken for key and value pairs. The
// walk does not stop at a match, so the last duplicate wins: {"a":1,"a":2} gives index 4, the 2.
std::optional<quint32> JsonTree::member(quint32 object, QStringView key) const
{
    std::optional<quint32> found;
    quint32 i = object + 1;
    for (quint32 m = 0; m < nodes_[object].count; ++m) {
        if (stringEquals(i, key))
            found = i + 1;
        // The key is at i and its value at i + 1, so the value's `end` is the next key, however
        // much the value holds.
        i = nodes_[i + 1].end;
    }
    return found;
}

QStringList JsonTree::keys(quint32 object) const
{
    QStringList out;
    quint32 i = object + 1;
    for (quint32 m = 0; m < nodes_[object].count; ++m) {
        const QString key = string(i);
        // A repeated key is listed once, at its first place. The search is linear, so the cost
        // grows with the square of the number of keys.
        if (!out.contains(key))
            out.append(key);
        i = nodes_[i + 1].end;
    }
    return out;
}

QJsonValue JsonTree::toJsonValue(quint32 index) const
{
    const Node &n = nodes_[index];
    switch (n.kind) {
    case Kind::Null:
        return QJsonValue(QJsonValue::Null);
    case Kind::False:
        return false;
    case Kind::True:
        return true;
    case Kind::Number:
        // Whole numbers go in as 64-bit integers, which keeps digits a double would lose.
        return n.whole ? QJsonValue(n.integer) : QJsonValue(n.number);
    case Kind::String:
        return string(index);
    case Kind::Array: {
        QJsonArray out;
        // Jumping to each element's `end` visits direct children only; the recursive call handles
        // what is inside them.
        for (quint32 i = index + 1; i < n.end; i = nodes_[i].end)
            out.append(toJsonValue(i));
        return out;
    }
    case Kind::Object: {
        QJsonObject out;
        quint32 i = index + 1;
        for (quint32 m = 0; m < n.count; ++m) {
            // insert() replaces an earlier value under the same key, which agrees with member() on
            // duplicates.
            out.insert(string(i), toJsonValue(i + 1));
            i = nodes_[i + 1].end;
        }
        return out;
    }
    }
    return QJsonValue();
}
