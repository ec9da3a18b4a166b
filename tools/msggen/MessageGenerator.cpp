/*
 * Generates a reproducible mailbox as JSON messages in the shape of Gmail's API, with its random
 * choices drawn from seeded generators. Callers pull messages through next(), which refills a
 * queue one thread at a time; a thread settles its kind, people and labels first, then builds its
 * messages oldest first, a reply quoting the one before it. Attachment content is not stored: an
 * attachment's ID holds its kind, size and key, and the bytes are computed again from the ID.
 * Adding, removing or reordering a draw changes what follows it in the same segment of the
 * mailbox, and a draw in the constructor can change the account and its contacts.
 */
#include "MessageGenerator.h"

#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// PRNG

namespace {
// Moves x on by a fixed odd step and returns a scrambled copy, so repeated calls on one variable
// turn a single seed into a series of unrelated-looking words. The caller's variable is the whole
// state.
quint64 splitmix(quint64 &x)
{
    quint64 z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
// k must lie between 1 and 63, since for 0 the right shift would be by the full 64 bits, which C++
// leaves undefined. The callers pass 7 and 45.
quint64 rotl(quint64 x, int k)
{
    return (x << k) | (x >> (64 - k));
}
} // namespace

// The mixing is one-to-one and x differs at each step, so the words differ from one another and
// the state cannot be all zero. From an all-zero state next() would return 0 for good. This makes
// 0 a usable seed.
MsgRng::MsgRng(quint64 seed)
{
    quint64 x = seed;
    for (auto &word : s_)
        word = splitmix(x);
}

// One step of xoshiro256**. The result and t are both taken from the old s_[1], before it is
// overwritten, and the later exclusive-ors work on words that the earlier ones have already
// changed, so the order of these lines is part of the algorithm.
quint64 MsgRng::next()
{
    const quint64 result = rotl(s_[1] * 5, 7) * 9;
    const quint64 t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

// Scales the upper 32 random bits to 0 up to n - 1: for n = 100, an upper half of 0x80000000 gives
// 50. For n = 0 the result is 0, so a caller using it as an index needs a list that is not empty.
quint32 MsgRng::below(quint32 n)
{
    // Multiply-shift; the bias for the small n used here is far below notice.
    return quint32((quint64(quint32(next() >> 32)) * n) >> 32);
}

// Both ends are included: between(1, 3) takes the remainder by 3 and adds 1. An empty or reversed
// range returns lo without drawing, so the stream does not move on in that case.
qint64 MsgRng::between(qint64 lo, qint64 hi)
{
    if (hi <= lo)
        return lo;
    return lo + qint64(next() % quint64(hi - lo + 1));
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd, so the
// result is at least 0 and stays below 1. generateThread() depends on 1 being excluded, because it
// takes the logarithm of 1 - unit().
double MsgRng::unit()
{
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

// ---------------------------------------------------------------------------
// Wire helpers

namespace MimeJson {

// The URL-safe alphabet without padding, as Gmail's API carries bytes in JSON: the single byte "a"
// becomes "YQ", and the 22 bytes of an attachment ID become 30 characters.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Maps the URL-safe characters back and restores the padding, "YQ" becoming "YQ==", so the strict
// decoder accepts input with or without it. Failure returns an empty array, just as empty input
// does; a caller that has to tell the two apart passes ok.
QByteArray fromBase64Url(const QString &text, bool *ok)
{
    QByteArray raw = text.toLatin1();
    raw.replace('-', '+').replace('_', '/');
    while (raw.size() % 4 != 0)
        raw.append('=');
    auto result = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
    if (ok)
        *ok = bool(result);
    return result ? *result : QByteArray();
}

QJsonObject header(const QString &name, const QString &value)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}

// Builds a leaf that carries its content inline. The content has to be encoded in charset already,
// and size counts its bytes before base64. The transfer encoding is written as a header and not
// applied to the data.
QJsonObject textPart(const QString &mimeType, const QByteArray &content, const QString &charset,
                     const QString &transferEncoding)
{
    QJsonArray headers;
    headers.append(header(QStringLiteral("Content-Type"),
                          charset.isEmpty() ? mimeType
                                            : mimeType + QStringLiteral("; charset=\"") + charset + u'"'));
    if (!transferEncoding.isEmpty())
        headers.append(header(QStringLiteral("Content-Transfer-Encoding"), transferEncoding));
    return QJsonObject{
        {QStringLiteral("mimeType"), mimeType},
        {QStringLiteral("filename"), QString()},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("size"), qint64(content.size())}, {QStringLiteral("data"), base64Url(content)}}},
    };
}

// Builds a leaf whose body has an ID in place of data, so a client has to ask for the bytes
// separately. contentId comes without angle brackets, which are added for Content-ID and left off
// for X-Attachment-Id. The file name goes between quotes as it is and must not hold a quotation
// mark.
QJsonObject attachmentPart(const QString &mimeType, const QString &filename, const QString &attachmentId,
                           qint64 size, const QString &disposition, const QString &contentId)
{
    QJsonArray headers;
    headers.append(header(QStringLiteral("Content-Type"),
                          filename.isEmpty() ? mimeType : mimeType + QStringLiteral("; name=\"") + filename + u'"'));
    if (!disposition.isEmpty())
        headers.append(header(QStringLiteral("Content-Disposition"),
                              filename.isEmpty() ? disposition
                                                 : disposition + QStringLiteral("; filename=\"") + filename + u'"'));
    headers.append(header(QStringLiteral("Content-Transfer-Encoding"), QStringLiteral("base64")));
    if (!contentId.isEmpty()) {
        headers.append(header(QStringLiteral("Content-ID"), u'<' + contentId + u'>'));
        headers.append(header(QStringLiteral("X-Attachment-Id"), contentId));
    }
    return QJsonObject{
        {QStringLiteral("mimeType"), mimeType},
        {QStringLiteral("filename"), filename},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("attachmentId"), attachmentId}, {QStringLiteral("size"), size}}},
    };
}

// A container has no bytes of its own, hence size 0; its content is in parts, in the order given.
// The order matters to the callers: the HTML part leads a "related" container, and the message
// body leads a "mixed" one.
QJsonObject multipart(const QString &subtype, const QList<QJsonObject> &children, const QString &boundary)
{
    QJsonArray parts;
    for (const auto &child : children)
        parts.append(child);
    const QString type = QStringLiteral("multipart/") + subtype;
    return QJsonObject{
        {QStringLiteral("mimeType"), type},
        {QStringLiteral("filename"), QString()},
        {QStringLiteral("headers"),
         QJsonArray{header(QStringLiteral("Content-Type"), type + QStringLiteral("; boundary=\"") + boundary + u'"')}},
        {QStringLiteral("body"), QJsonObject{{QStringLiteral("size"), 0}}},
        {QStringLiteral("parts"), parts},
    };
}

namespace {
// Numbers the children from 0 and puts the parent's number in front, so the second child of the
// root's third part becomes "2.1". A part without a "parts" key is a leaf and ends the recursion.
void numberChildren(QJsonObject &part, const QString &prefix)
{
    if (!part.contains(QStringLiteral("parts")))
        return;
    QJsonArray parts = part.value(QStringLiteral("parts")).toArray();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QJsonObject child = parts.at(i).toObject();
        const QString id = prefix.isEmpty() ? QString::number(i) : prefix + u'.' + QString::number(i);
        child.insert(QStringLiteral("partId"), id);
        numberChildren(child, id);
        // QJsonObject and QJsonArray are values, so child and parts are copies. The changed child
        // goes back into the array here and the array into part below; without both steps the
        // numbers would be lost.
        parts.replace(i, child);
    }
    part.insert(QStringLiteral("parts"), parts);
}
} // namespace

// The root's number is empty, and the empty prefix gives its children the plain numbers "0", "1"
// and so on. Run it on the finished tree: wrapping a numbered tree in a further container would
// leave its numbers a level short.
void numberParts(QJsonObject &root)
{
    root.insert(QStringLiteral("partId"), QString());
    numberChildren(root, QString());
}

// Escapes both kinds of quote besides the markup characters, so the result fits an attribute value
// as well as text. Pass raw text, since a second run would escape the ampersands that the first
// one wrote.
QString htmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Turns a run of whitespace into one space and cuts the text before it is escaped, so no entity is
// split and the escaped result may be longer than the limit. A pending space is written when the
// next visible character arrives, which drops leading and trailing space: "  Hi\n\nBen " gives "Hi
// Ben".
QString snippet(const QString &text)
{
    QString collapsed;
    collapsed.reserve(std::min<qsizetype>(text.size(), 220));
    bool space = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            space = !collapsed.isEmpty();
            continue;
        }
        if (space)
            collapsed += u' ';
        space = false;
        collapsed += c;
        if (collapsed.size() >= 160)
            break;
    }
    return htmlEscape(collapsed);
}

namespace {
// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(qint64 z, int &y, unsigned &m, unsigned &d)
{
    // Moves the start of the count to a 1 March, so that a leap day is the last day of its year.
    // Day 0 becomes 719468: cycle 4, day 135080 within it, year 369 of the cycle, day 306 of that
    // year, which comes out as 1 January 1970.
    z += 719468;
    // C++ division rounds toward zero, so a negative count is lowered first to get the cycle below
    // it: -1 gives cycle -1 and not 0. This keeps doe at 0 or more, as its unsigned type requires.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 yy = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // The years counted here begin in March, so January and February belong to the next calendar
    // year: in the example above 1969 becomes 1970.
    y = int(yy + (m <= 2));
}
} // namespace

// Moves the instant by the offset and writes it as local clock time with the offset behind it: 0
// with an offset of 330 minutes gives "Thu, 1 Jan 1970 05:30:00 +0530". Fractions of a second are
// dropped.
QString rfc2822Date(qint64 msSinceEpoch, int offsetMinutes)
{
    static const char *const days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const qint64 local = msSinceEpoch / 1000 + qint64(offsetMinutes) * 60;
    qint64 dayNumber = local / 86400;
    qint64 secs = local % 86400;
    // Before 1970 the remainder is negative; borrowing a day brings it into 0 to 86399. A local
    // time of -3600 becomes day -1, second 82800, which is 23:00 on the last day of 1969.
    if (secs < 0) {
        secs += 86400;
        dayNumber -= 1;
    }
    int y;
    unsigned m, d;
    civilFromDays(dayNumber, y, m, d);
    // Day 0 was a Thursday, which is why the list of names starts there. The second remainder
    // keeps the index at 0 to 6 before 1970 too: day -1 gives 6, a Wednesday.
    const int weekday = int(((dayNumber % 7) + 7) % 7);
    // The sign is printed on its own, so hours and minutes come from the absolute value; -210 is
    // written as "-0330".
    const int off = std::abs(offsetMinutes);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %u %s %d %02d:%02d:%02d %c%02d%02d", days[weekday], d, months[m - 1], y,
                  int(secs / 3600), int(secs / 60 % 60), int(secs % 60), offsetMinutes < 0 ? '-' : '+', off / 60,
                  off % 60);
    return QString::fromLatin1(buffer);
}

// Turns text into bytes of the charset and writes a question mark for what the charset lacks. A
// name other than the three compared here is handled as ISO 8859-1. Outside UTF-8 the loop sees
// UTF-16 units, so an emoji, being a surrogate pair, becomes two question marks.
QByteArray encode(const QString &text, const QString &charset)
{
    if (charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
        return text.toUtf8();
    const bool ascii = charset.compare(QLatin1String("us-ascii"), Qt::CaseInsensitive) == 0;
    const bool cp1252 = charset.compare(QLatin1String("windows-1252"), Qt::CaseInsensitive) == 0;
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        if (ascii) {
            out.append('?');
            continue;
        }
        // Windows-1252 has printable characters in the range 0x80 to 0x9F where ISO 8859-1 has
        // controls. Eight of them are mapped: the euro sign, the ellipsis, the curly quotes and
        // two dashes. A mapped value of 0 means no entry, and the character then takes the common
        // path below.
        if (cp1252) {
            char mapped = 0;
            switch (u) {
            case 0x20AC: mapped = char(0x80); break;
            case 0x2026: mapped = char(0x85); break;
            case 0x2018: mapped = char(0x91); break;
            case 0x2019: mapped = char(0x92); break;
            case 0x201C: mapped = char(0x93); break;
            case 0x201D: mapped = char(0x94); break;
            case 0x2013: mapped = char(0x96); break;
            case 0x2014: mapped = char(0x97); break;
            default: break;
            }
            if (mapped) {
                out.append(mapped);
                continue;
            }
        }
        // From 0xA0 to 0xFF the byte equals the code point in both charsets, so é (0xE9) is
        // written as it is. Everything else that gets here has no byte to stand for it.
        out.append(u >= 0xA0 && u <= 0xFF ? char(u) : '?');
    }
    return out;
}

// Approximates the size in mail form without writing the message out. A header counts its name and
// value plus 4 for the colon, the space and the line end. 1000 attachment bytes count as 1370, for
// base64 in lines, and 1000 bytes of text as 1050. Children are added recursively with a flat 60
// each.
qint64 estimateSize(const QJsonObject &part)
{
    qint64 size = 0;
    for (const auto &h : part.value(QStringLiteral("headers")).toArray()) {
        const auto o = h.toObject();
        size += o.value(QStringLiteral("name")).toString().size() + o.value(QStringLiteral("value")).toString().size()
                + 4;
    }
    const auto body = part.value(QStringLiteral("body")).toObject();
    const qint64 bodySize = body.value(QStringLiteral("size")).toInteger();
    size += body.contains(QStringLiteral("attachmentId")) ? bodySize * 137 / 100 : bodySize * 105 / 100;
    for (const auto &child : part.value(QStringLiteral("parts")).toArray())
        size += estimateSize(child.toObject()) + 60;
    return size;
}

// The value of the first header of that name, compared without case.
QString headerOf(const QJsonObject &payload, const QString &name)
{
    // A missing header gives an empty string, the same as a header without a value. incoming()
    // uses this when the message answered has no References.
    for (const auto &h : payload.value(QStringLiteral("headers")).toArray()) {
        const auto o = h.toObject();
        if (o.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return o.value(QStringLiteral("value")).toString();
    }
    return {};
}

} // namespace MimeJson

// ---------------------------------------------------------------------------
// Attachment content

namespace {

// These numbers are stored in attachment IDs, so renumbering changes what an ID already handed out
// refers to. decodeAttachmentId() accepts the range from the first to the last entry; a kind added
// at the end needs that check moved as well as a case in attachmentContent().
enum AttachmentKind : quint8 {
    PngImage = 1,
    PdfDocument = 2,
    PlainText = 3,
    CsvTable = 4,
    Calendar = 5,
    WordDocument = 6,
    ZipArchive = 7,
};

// Starts every ID made by encodeAttachmentId(); a string without it is refused before any
// decoding.
const QString kAttachmentPrefix = QStringLiteral("ANGjdJ");

// The checksum PNG uses for its chunks, computed a byte at a time from a table that is built on
// the first call. The complements at entry and exit let a checksum be continued: pass the result
// for one piece as crc for the next to get that of both together.
quint32 crc32(const char *data, qsizetype length, quint32 crc = 0)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qsizetype i = 0; i < length; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Writes the most significant byte first whatever the host's byte order, as PNG fields and the
// zlib checksum need it: 0x0102 becomes 00 00 01 02.
void appendBigEndian(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The length field counts the data alone while the checksum covers the type and the data, so those
// two are joined before it is taken. type must point to at least four characters.
void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    appendBigEndian(out, quint32(data.size()));
    QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    appendBigEndian(out, crc32(typed.constData(), typed.size()));
}

// Has to agree with pngImage() to the byte, because decodeAttachmentId() refuses a picture whose
// stored size differs. For 160 by 48, raw is 48 * 481 = 23088 bytes in one block, the zlib stream
// 2 + 23088 + 5 + 4 = 23099, and the file 8 + 25 + 12 + 23099 + 12 = 23156.
qint64 pngSize(int w, int h)
{
    const qint64 raw = qint64(h) * (1 + 3 * qint64(w));
    const qint64 blocks = std::max<qint64>(1, (raw + 65534) / 65535);
    const qint64 zlib = 2 + raw + 5 * blocks + 4;
    return 8 + 25 + 12 + zlib + 12;
}

// A true-colour PNG with stored (uncompressed) deflate blocks, so that its
// size is known without building it.
QByteArray pngImage(int w, int h, quint64 key)
{
    // The key alone fixes the three base colours, each between 30 and 229. The draws are separate
    // declarators, which C++ evaluates from left to right, so red comes first on any compiler.
    MsgRng rng(key);
    const quint8 r0 = quint8(rng.below(200) + 30), g0 = quint8(rng.below(200) + 30), b0 = quint8(rng.below(200) + 30);
    QByteArray raw;
    raw.reserve(qsizetype(h) * (1 + 3 * w));
    for (int y = 0; y < h; ++y) {
        // PNG wants a filter byte ahead of each row, with 0 for no filter. It is the 1 in the row
        // length 1 + 3 * w.
        raw.append(char(0));
        for (int x = 0; x < w; ++x) {
            // Makes diagonal bands 8 pixels wide: where x + y is 0 to 7 the base colour is used,
            // from 8 to 15 a second colour whose green changes with y and whose blue changes with
            // x, both wrapped to a byte.
            const bool stripe = ((x + y) / 8) % 2 == 0;
            raw.append(char(stripe ? r0 : 255 - r0)).append(char(stripe ? g0 : (g0 + y) & 0xff))
                .append(char(stripe ? b0 : (b0 + x) & 0xff));
        }
    }
    QByteArray zlib;
    // The zlib header. Read as one number, its two bytes must be a multiple of 31: 0x7801 is
    // 30721, or 31 * 991.
    zlib.append(char(0x78)).append(char(0x01));
    qsizetype offset = 0;
    do {
        // The length field of a stored block has 16 bits, so the data is cut into pieces of at
        // most 65535 bytes, each preceded by a flag for the last block, the length and its
        // complement, low byte first. The do loop would write one block even for no data, as
        // pngSize() counts it.
        const qsizetype n = std::min<qsizetype>(65535, raw.size() - offset);
        const bool last = offset + n >= raw.size();
        zlib.append(char(last ? 1 : 0));
        zlib.append(char(n & 0xff)).append(char(n >> 8));
        zlib.append(char(~n & 0xff)).append(char((~n >> 8) & 0xff));
        zlib.append(raw.constData() + offset, n);
        offset += n;
    } while (offset < raw.size());
    // The Adler-32 checksum over the uncompressed bytes, which zlib expects at the end of the
    // stream with the high byte first, unlike the block lengths above. Reducing both sums at each
    // byte keeps them from overflowing.
    quint32 a = 1, b = 0;
    for (char c : raw) {
        a = (a + quint8(c)) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian(zlib, (b << 16) | a);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBigEndian(ihdr, quint32(w));
    appendBigEndian(ihdr, quint32(h));
    // Eight bits per channel, colour type 2 for RGB without alpha, and 0 for the compression,
    // filter and interlace methods. The three bytes a pixel takes in raw follow from the first two
    // values.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    appendChunk(png, "IHDR", ihdr);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// The words of text and CSV attachments. A key picks by position, so changing the list or its
// order changes the content behind existing IDs, though not its length.
const char *const kWords[] = {
    "the", "project", "budget", "meeting", "schedule", "review", "draft", "team", "client", "update", "plan",
    "report", "numbers", "design", "launch", "invoice", "contract", "travel", "agenda", "notes", "feedback",
    "quarter", "release", "timeline", "proposal", "summary", "figures", "deadline", "workshop", "partner",
    "and", "with", "for", "from", "about", "before", "after", "next", "this", "our", "your", "new", "final",
};

// Appends whole words or rows until the size is reached and then cuts to it exactly, so the last
// one may be partial. The draws do not depend on size, so with the same key a shorter text is the
// beginning of a longer one.
QByteArray textOfSize(qint64 size, quint64 key, bool csv)
{
    MsgRng rng(key);
    QByteArray out;
    out.reserve(size);
    if (csv)
        out.append("date,description,amount,category\n");
    int column = 0;
    while (out.size() < size) {
        if (csv) {
            // Days stop at 28, so that every month has them, and amounts run from 0.00 to 999.99.
            // Months and days are written without a leading zero.
            out.append(QByteArray::number(2024 + int(rng.below(3))) + '-' + QByteArray::number(1 + rng.below(12))
                       + '-' + QByteArray::number(1 + rng.below(28)) + ',' + rng.pick(kWords) + ' '
                       + rng.pick(kWords) + ',' + QByteArray::number(rng.below(100000) / 100.0, 'f', 2) + ','
                       + rng.pick(kWords) + '\n');
            continue;
        }
        out.append(rng.pick(kWords));
        // The twelfth word of a line is followed by a full stop and a line break in place of the
        // space.
        if (++column % 12 == 0)
            out.append(".\n");
        else
            out.append(' ');
    }
    out.truncate(size);
    return out;
}

// Builds a one-page PDF object by object and then pads it to the size asked for. The generated
// PDFs start at 20,000 bytes, far above the bare document, so the cut at the end takes nothing
// from them.
QByteArray pdfOfSize(qint64 size, quint64 key)
{
    QByteArray text = "Quarterly summary " + QByteArray::number(key % 1000);
    QByteArray stream = "BT /F1 18 Tf 72 720 Td (" + text + ") Tj ET";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The cross-reference table below lists where each object begins in the file, so the
        // position is noted before the object is appended. Anything inserted ahead of the objects
        // later on would make these offsets wrong.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table counts one entry more than there are objects, because entry 0 is the head of the
    // free list. PDF readers expect an entry to take exactly 20 bytes: ten digits, the generation,
    // the letter and the line end.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    // Comment lines after the end marker bring the file to its advertised size.
    if (pdf.size() < size) {
        const QByteArray filler = textOfSize(size - pdf.size(), key, false);
        QByteArray commented = filler;
        // Overwrites characters in place and inserts none, so the filler keeps the length that was
        // worked out for it.
        for (qsizetype i = 0; i < commented.size(); i += 80)
            commented[i] = '%';
        pdf += commented;
    }
    pdf.truncate(size);
    return pdf;
}

QByteArray calendarOfSize(qint64 size, quint64 key)
{
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Calendar//EN\r\nBEGIN:VEVENT\r\nUID:"
                     + QByteArray::number(key) + "@example.com\r\nSUMMARY:Project review\r\nDTSTART:20250310T140000Z\r\n"
                     "DTEND:20250310T150000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // Each round adds the 9 characters around the note and at least one of text, so the loop ends.
    // The current length is added to the key to give successive notes different words. The last
    // note can overshoot, which the truncation below corrects.
    while (ics.size() < size)
        ics.append("X-NOTE:" + textOfSize(std::min<qint64>(60, size - ics.size()), key + ics.size(), false) + "\r\n");
    ics.truncate(size);
    return ics;
}

// Fills the array with random bytes and then writes magic over its start, so a program that looks
// at the first bytes takes it for that format although the rest is noise. magic ends at its first
// zero byte and so cannot contain one.
QByteArray binaryOfSize(qint64 size, quint64 key, const char *magic)
{
    MsgRng rng(key);
    // The array can stay uninitialised because the loop writes all of it; the inner bound handles
    // a size that is not a multiple of 8.
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); i += 8) {
        const quint64 v = rng.next();
        for (int k = 0; k < 8 && i + k < out.size(); ++k)
            out[i + k] = char(v >> (8 * k));
    }
    for (qsizetype i = 0; magic[i] && i < out.size(); ++i)
        out[i] = magic[i];
    return out;
}

// What it takes to build an attachment again, and thus the whole content of its ID. w and h serve
// pictures; the generator leaves them at 0 for the other kinds.
struct AttachmentSpec {
    int kind = 0;
    int w = 0;
    int h = 0;
    qint64 size = 0;
    quint64 key = 0;
};

// Packs 22 bytes, high byte first: a marker and the kind, two dimensions of 16 bits, then size and
// key of 64 bits each (2 + 4 + 8 + 8). decodeAttachmentId() reads the same positions, so the two
// have to change together. A dimension above 65535 would lose its upper bits.
QString encodeAttachmentId(const AttachmentSpec &blob)
{
    QByteArray raw;
    raw.append('Q').append(char(blob.kind));
    raw.append(char(blob.w >> 8)).append(char(blob.w)).append(char(blob.h >> 8)).append(char(blob.h));
    for (int i = 7; i >= 0; --i)
        raw.append(char(quint64(blob.size) >> (8 * i)));
    for (int i = 7; i >= 0; --i)
        raw.append(char(blob.key >> (8 * i)));
    return kAttachmentPrefix + MimeJson::base64Url(raw);
}

// Checks the prefix, the base64, the length and the marker before it takes a byte apart, then the
// ranges of the fields. A string that fails any of these gives nullopt.
std::optional<AttachmentSpec> decodeAttachmentId(const QString &id)
{
    if (!id.startsWith(kAttachmentPrefix))
        return std::nullopt;
    bool ok = false;
    const QByteArray raw = MimeJson::fromBase64Url(id.mid(kAttachmentPrefix.size()), &ok);
    if (!ok || raw.size() != 22 || raw[0] != 'Q')
        return std::nullopt;
    AttachmentSpec blob;
    // char may be signed, so a byte goes through quint8 before it is widened; 0x80 would otherwise
    // turn into -128 and spoil the bits above it.
    blob.kind = quint8(raw[1]);
    blob.w = (quint8(raw[2]) << 8) | quint8(raw[3]);
    blob.h = (quint8(raw[4]) << 8) | quint8(raw[5]);
    quint64 size = 0, key = 0;
    for (int i = 0; i < 8; ++i)
        size = (size << 8) | quint8(raw[6 + i]);
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | quint8(raw[14 + i]);
    blob.size = qint64(size);
    blob.key = key;
    // The limit of 64 MiB bounds what attachmentContent() has to allocate for an ID it is given.
    if (blob.kind < PngImage || blob.kind > ZipArchive || blob.size < 0 || blob.size > (qint64(64) << 20))
        return std::nullopt;
    // A picture is built from its width and height and not from size, so the three have to agree.
    // The check also makes the limit above hold for pictures.
    if (blob.kind == PngImage && (blob.w <= 0 || blob.h <= 0 || pngSize(blob.w, blob.h) != blob.size))
        return std::nullopt;
    return blob;
}

// ---------------------------------------------------------------------------
// Vocabulary

const char16_t *const kFirstNames[] = {
    u"Alice", u"Ben", u"Chloé", u"Daniel", u"Emma", u"Farid", u"Grace", u"Hiro", u"Isabel", u"Jonas", u"Kavya",
    u"Liam", u"María", u"Noah", u"Olivia", u"Pavel", u"Quinn", u"Rosa", u"Samir", u"Tara", u"Umar", u"Vera",
    u"Wen", u"Xavier", u"Yara", u"Zoë", u"Björn", u"Łukasz", u"Ingrid", u"Mateo", u"Priya", u"Sven", u"Aiko",
    u"Dmitri", u"Fatima", u"Giulia", u"Hannah", u"Ivan", u"Julien", u"Keiko",
};
// The apostrophe in one of these names makes formatAddress() quote it and is dropped by
// asciiLocal(), which gives "obrien" for the address.
const char16_t *const kLastNames[] = {
    u"Anderson", u"Becker", u"Castillo", u"Dubois", u"Eriksson", u"Fischer", u"García", u"Hughes", u"Ivanova",
    u"Jensen", u"Kowalski", u"Larsen", u"Moreau", u"Nakamura", u"O'Brien", u"Patel", u"Quiroga", u"Rossi",
    u"Schmidt", u"Tanaka", u"Ueda", u"Vasquez", u"Weber", u"Xu", u"Yilmaz", u"Zimmermann", u"Åkesson",
    u"Núñez", u"Novák", u"Müller", u"Okafor", u"Park",
};
const char *const kDomains[] = {
    "example.com", "example.org", "example.net", "mail.example.com", "corp.example", "studio.example",
    "university.example.edu", "consulting.example",
};
// asciiLocal() leaves nothing of these names, so randomPerson() gives their owners a numbered
// address instead of one made from the name.
const char16_t *const kNonLatinNames[] = {
    u"山田 太郎", u"Σοφία Παπαδοπούλου", u"Алексей Смирнов", u"김민준", u"محمد علي",
};

// The list text goes two ways in generateThread(): into the List-Id header of a forum message, or
// behind the at sign of a newsletter's unsubscribe address.
struct Company {
    const char16_t *name;
    const char *address;
    const char *list;
};
const Company kNewsletters[] = {
    {u"Northwind Outfitters", "news@northwind.example", "northwind.example"},
    {u"Fabrikam Weekly", "digest@fabrikam.example", "weekly.fabrikam.example"},
    {u"Contoso Travel", "deals@contoso-travel.example", "contoso-travel.example"},
    {u"Tailspin Books", "hello@tailspin.example", "tailspin.example"},
    {u"Café Lumière", "bonjour@lumiere.example", "lumiere.example"},
    {u"Adatum Cloud", "no-reply@adatum.example", "adatum.example"},
};
const Company kNotifiers[] = {
    {u"Chirp", "notify@chirp.example", ""},
    {u"LinkUp", "messages@linkup.example", ""},
    {u"Photogram", "no-reply@photogram.example", ""},
    {u"Adatum Billing", "billing@adatum.example", ""},
    {u"Parcel Tracker", "updates@parcel.example", ""},
    {u"CodeHub", "notifications@codehub.example", ""},
};
const Company kForums[] = {
    {u"rust-users", "rust-users@lists.example.org", "rust-users.lists.example.org"},
    {u"photography-club", "photo-club@groups.example.com", "photo-club.groups.example.com"},
    {u"neighbourhood", "neighbours@groups.example.com", "neighbours.groups.example.com"},
};

// The subjects of each kind of thread that has no list of its own. Accents and emoji go into the
// JSON header as plain Unicode, not as encoded words.
const char16_t *const kTopics[] = {
    u"Q3 budget review", u"Lunch on Thursday?", u"Project Atlas kickoff", u"Draft contract for review",
    u"Trip to Lisbon", u"Updated timeline", u"Design feedback", u"Invoice #4821", u"Offsite agenda",
    u"Quick question about the report", u"Photos from the weekend", u"Moving day plans", u"Interview schedule",
    u"Release notes for 2.4", u"Dinner reservation", u"Board meeting minutes", u"Conference talk proposal",
    u"Welcome to the team!", u"Apartment viewing", u"Résumé and cover letter", u"Café meetup ☕",
    u"Grant application deadline", u"Wedding RSVP", u"Server migration window", u"Garden party 🌻",
};
const char16_t *const kNewsletterSubjects[] = {
    u"This week's picks just for you", u"Your monthly digest", u"Last chance: 30% off everything",
    u"New arrivals are here", u"The weekend reading list", u"Your receipt from our store",
    u"Save the date: spring sale", u"Product update: faster sync", u"Top stories this week",
};
const char16_t *const kNotificationSubjects[] = {
    u"You have 3 new notifications", u"Someone commented on your photo", u"New sign-in to your account",
    u"Your package has shipped", u"Payment received – thank you", u"A new follower", u"Pull request merged",
    u"Your invoice is ready", u"Reminder: appointment tomorrow",
};
const char16_t *const kSpamSubjects[] = {
    u"You have WON a prize!!!", u"URGENT: account verification needed", u"Cheap meds online",
    u"Make $$$ from home", u"Re: your inheritance claim",
};
const char16_t *const kSentenceStarts[] = {
    u"I had a look at", u"Could you send me", u"Thanks for sharing", u"We should talk about", u"I've updated",
    u"Let me know what you think of", u"I'm not sure about", u"Can we move", u"Here is", u"Please review",
    u"Just a reminder about", u"I agree with your point on", u"Good news regarding", u"I'll take care of",
};
const char16_t *const kSentenceObjects[] = {
    u"the budget", u"the latest draft", u"the slides", u"next week's meeting", u"the contract",
    u"the travel plans", u"the figures for March", u"the design mock-ups", u"the onboarding checklist",
    u"the client's feedback", u"the release timeline", u"the invoice", u"the room booking", u"the agenda",
};
// Endings bring their own leading space or punctuation, since sentence() puts none in front of
// them. The ampersand in one of them needs escaping in HTML, and the en dash in another becomes a
// question mark in ASCII and ISO 8859-1 texts.
const char16_t *const kSentenceEnds[] = {
    u".", u" before Friday.", u" when you get a chance.", u" – it looks good to me.", u" by end of day.",
    u"?", u" so we can finalise it.", u" as discussed.", u" & the notes from yesterday.", u" (see below).",
};
// Put in front of ISO 8859-1 texts, so a line added here has to consist of characters from that
// charset; encode() writes a question mark for others.
const char16_t *const kLatinFlavour[] = {
    u"Merci pour le café, à bientôt.", u"Viele Grüße aus München.", u"¿Nos vemos mañana en la reunión?",
    u"Olá, tudo bem? Até já.", u"Ça marche, déjà réglé.", u"Smörgåsbord på fredag?",
};
// Put in front of Windows-1252 texts. Their curly quotes, dashes, ellipsis and euro sign are
// absent from ISO 8859-1, so reading the bytes with the wrong charset shows. New characters of
// this sort need an entry in the table of encode().
const char16_t *const kCp1252Flavour[] = {
    u"The total is 45 € – “final” price…", u"It’s the “new” plan — agreed?", u"See you at 9 – don’t be late…",
};
const char16_t *const kUnicodeFlavour[] = {
    u"ありがとうございます！", u"Ευχαριστώ πολύ.", u"Спасибо за помощь!", u"Congrats 🎉🎉", u"Nice work 👍",
};
// Common English words, roughly most frequent first, for long letters.
const char16_t *const kProseWords[] = {
    u"the",        u"of",         u"and",         u"to",          u"a",           u"in",           u"that",
    u"is",         u"for",        u"it",          u"as",          u"was",         u"with",         u"be",
    u"on",         u"not",        u"he",          u"this",        u"are",         u"or",           u"his",
    u"by",         u"from",       u"at",          u"which",       u"but",         u"have",         u"an",
    u"had",        u"they",       u"you",         u"were",        u"their",       u"one",          u"all",
    u"we",         u"can",        u"her",         u"has",         u"there",       u"been",         u"if",
    u"more",       u"when",       u"will",        u"would",       u"who",         u"so",           u"no",
    u"she",        u"other",      u"its",         u"may",         u"these",       u"what",         u"them",
    u"than",       u"some",       u"him",         u"time",        u"into",        u"only",         u"do",
    u"could",      u"new",        u"about",       u"two",         u"first",       u"then",         u"also",
    u"any",        u"like",       u"our",         u"should",      u"people",      u"very",         u"after",
    u"work",       u"over",       u"such",        u"most",        u"made",        u"where",        u"before",
    u"through",    u"year",       u"back",        u"much",        u"still",       u"good",         u"between",
    u"never",      u"being",      u"under",       u"while",       u"last",        u"might",        u"great",
    u"since",      u"against",    u"right",       u"three",       u"came",        u"place",        u"during",
    u"however",    u"without",    u"part",        u"world",       u"again",       u"around",       u"house",
    u"small",      u"found",      u"thought",     u"went",        u"general",     u"think",        u"public",
    u"number",     u"country",    u"another",     u"system",      u"group",       u"water",        u"program",
    u"question",   u"season",     u"school",      u"every",       u"government",  u"business",     u"family",
    u"service",    u"market",     u"money",       u"information", u"development", u"problem",      u"interest",
    u"history",    u"experience", u"community",   u"project",     u"evening",     u"morning",      u"weekend",
    u"office",     u"meeting",    u"schedule",    u"budget",      u"customer",    u"supplier",     u"quarter",
    u"proposal",   u"contract",   u"invoice",     u"shipment",    u"delivery",    u"warehouse",    u"spreadsheet",
    u"analysis",   u"forecast",   u"revenue",     u"expenses",    u"approval",    u"deadline",     u"feedback",
    u"summary",    u"colleague",  u"manager",     u"director",    u"committee",   u"conference",   u"presentation",
    u"workshop",   u"training",   u"holiday",     u"vacation",    u"travel",      u"flight",       u"hotel",
    u"airport",    u"luggage",    u"passport",    u"weather",     u"garden",      u"kitchen",      u"recipe",
    u"dinner",     u"breakfast",  u"coffee",      u"bakery",      u"orchard",     u"harvest",      u"village",
    u"harbour",    u"bridge",     u"river",       u"mountain",    u"forest",      u"meadow",       u"lantern",
    u"library",    u"museum",     u"gallery",     u"concert",     u"theatre",     u"novel",        u"chapter",
    u"poetry",     u"violin",     u"piano",       u"bicycle",     u"carriage",    u"railway",      u"station",
    u"platform",   u"ticket",     u"journey",     u"compass",     u"telescope",   u"microscope",   u"laboratory",
    u"experiment", u"hypothesis", u"measurement", u"calibration", u"software",    u"hardware",     u"database",
    u"network",    u"server",     u"backup",      u"migration",   u"deployment",  u"architecture", u"interface",
    u"component",  u"prototype",  u"benchmark",   u"latency",     u"throughput",  u"careful",      u"pleasant",
    u"unusual",    u"remarkable", u"thorough",    u"generous",    u"reluctant",   u"curious",      u"quietly",
    u"eventually", u"certainly",  u"probably",    u"honestly",    u"gradually",   u"suddenly",     u"rarely",
    u"considered", u"suggested",  u"arranged",    u"confirmed",   u"postponed",   u"reviewed",     u"discussed",
    u"mentioned",  u"received",   u"delivered",   u"prepared",    u"finished",    u"promised",     u"explained",
    u"noticed",    u"wondered",   u"organised",   u"negotiated",  u"estimated",   u"calculated",   u"published",
    u"translated", u"Amsterdam",  u"Barcelona",   u"Copenhagen",  u"Dublin",      u"Edinburgh",    u"Florence",
    u"Geneva",     u"Helsinki",   u"Istanbul",    u"Kyoto",       u"Lisbon",      u"Montreal",     u"Nairobi",
    u"Oslo",       u"Prague",     u"Quebec",      u"Reykjavik",
};
const char16_t *const kGreetings[] = {u"Hi", u"Hello", u"Hey", u"Dear", u"Good morning"};
const char16_t *const kSignOffs[] = {u"Best", u"Thanks", u"Cheers", u"Kind regards", u"Talk soon"};

// A slash in the name makes a nested label, in Gmail's way of writing them. colour is a position
// in kPalette, so it has to stay below the number of colours there.
struct UserLabelDef {
    const char16_t *name;
    int colour; // -1: none
};
// Positions matter here: generateThread() picks entries 0, 3 and 6 by number, labels() hides entry
// 6, and the constructor derives the label IDs from the position. Add new labels at the end.
const UserLabelDef kUserLabels[] = {
    {u"Receipts", 0}, {u"Travel", 5}, {u"Projects", 3}, {u"Projects/Atlas", 1},
    {u"Family", 6},   {u"Finance", 4}, {u"Newsletters", -1}, {u"Follow up", 2},
};
const char *const kPalette[] = {"#3c78d8", "#e66550", "#eaa041", "#8e63ce", "#16a766", "#2da2bb", "#e07798", "#666666"};

// Minutes east of UTC. 60 is listed twice, which makes that zone twice as likely as any other.
const int kOffsets[] = {0, 60, 60, 120, -300, -240, -420, 540, 330, 600, -180};

QString firstName(const QString &name)
{
    const qsizetype space = name.indexOf(u' ');
    return space < 0 ? name : name.left(space);
}

// Decomposing splits an accented letter into its base letter and a mark, and the mark is then
// dropped: "Núñez" gives "nunez". The Polish barred L does not decompose, so it has a case of its
// own. Spaces, punctuation and letters of other scripts vanish, so the result can be empty.
QString asciiLocal(const QString &text)
{
    QString out;
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            out += c;
        else if (u >= 'A' && u <= 'Z')
            out += c.toLower();
        else if (u == 0x0141 || u == 0x0142)
            out += u'l';
    }
    return out;
}

// A "From"/"To" form of one address; names with characters that need it are
// quoted, and a share of non-ASCII names come as encoded words, as real mail
// has them.
QString formatAddress(const MessageGenerator::Person &p, bool encodedWord)
{
    if (p.name.isEmpty())
        return p.email;
    bool ascii = true;
    for (QChar c : p.name)
        ascii = ascii && c.unicode() < 0x80;
    // The encoded form is plain ASCII and needs no quoting, so it returns ahead of the quoting
    // test. Without encodedWord a non-ASCII name is written as it is.
    if (!ascii && encodedWord)
        return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(p.name.toUtf8().toBase64()) + QStringLiteral("?= <")
               + p.email + u'>';
    // Unquoted, the comma in "Becker, Ben" would read as the border between two addresses. The
    // name is put between the quotes unescaped, so it must not contain a quotation mark.
    const bool quote = p.name.contains(u',') || p.name.contains(u'.') || p.name.contains(u'\'')
                       || p.name.contains(u'(');
    if (quote)
        return u'"' + p.name + QStringLiteral("\" <") + p.email + u'>';
    return p.name + QStringLiteral(" <") + p.email + u'>';
}

// Joining with commas works because formatAddress() quotes a name that contains one. Recipients'
// names are not turned into encoded words here.
QString formatList(const QList<MessageGenerator::Person> &people)
{
    QStringList out;
    for (const auto &p : people)
        out << formatAddress(p, false);
    return out.join(QStringLiteral(", "));
}

// Gives each line a block of its own. A blank line gets a line break inside its block, because an
// empty block would have no height and the gap between paragraphs would disappear.
QString plainToHtml(const QString &plain)
{
    QString out = QStringLiteral("<div dir=\"ltr\">");
    const auto paragraphs = plain.split(u'\n');
    for (const auto &line : paragraphs) {
        if (line.isEmpty())
            out += QStringLiteral("<div><br></div>");
        else
            out += QStringLiteral("<div>") + MimeJson::htmlEscape(line) + QStringLiteral("</div>");
    }
    out += QStringLiteral("</div>");
    return out;
}

// Adds one level of quoting. A line that is quoted already gets the mark without a space, so
// levels stack: "Hi" becomes "> Hi" and then ">> Hi". The last line gets a line end even if the
// text had none, which counts where composeBody() measures the result.
QString quotePlain(const QString &plain)
{
    QString out;
    out.reserve(plain.size() + plain.size() / 20 + 8);
    const auto lines = plain.split(u'\n');
    for (const auto &line : lines) {
        out += line.isEmpty() || line.startsWith(u'>') ? QStringLiteral(">") : QStringLiteral("> ");
        out += line;
        out += u'\n';
    }
    return out;
}

// The first text/plain (else text/html) content of a message in wire form.
void findText(const QJsonObject &part, QString &plain, QString &html)
{
    // Walks the tree depth first and fills plain and html just while they are empty, so both must
    // start empty and the first match wins. Parts with a file name are passed over, which keeps an
    // attached text file from being taken for the body.
    const QString type = part.value(QStringLiteral("mimeType")).toString().toLower();
    const auto body = part.value(QStringLiteral("body")).toObject();
    if (body.contains(QStringLiteral("data")) && part.value(QStringLiteral("filename")).toString().isEmpty()) {
        const QByteArray bytes = MimeJson::fromBase64Url(body.value(QStringLiteral("data")).toString());
        if (type == QLatin1String("text/plain") && plain.isEmpty())
            plain = QString::fromUtf8(bytes);
        else if (type == QLatin1String("text/html") && html.isEmpty())
            html = QString::fromUtf8(bytes);
    }
    for (const auto &child : part.value(QStringLiteral("parts")).toArray())
        findText(child.toObject(), plain, html);
}

constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kDay = 24 * kHour;

} // namespace

// ---------------------------------------------------------------------------
// Generator

qint64 MessageGenerator::endTimeMs()
{
    // 2026-09-09: shortly before the virtual clock's default start, so that
    // generated mail lies in the past for tests on either clock.
    return 1'789'000'000'000LL;
}

// Draws the account's name and zone and then 60 contacts before any message exists. None of these
// draws depends on count, so the same seed gives the same account and contacts for a mailbox of
// any length, and skipTo() leaves them as they are. A negative count is treated as 0.
MessageGenerator::MessageGenerator(quint64 seed, qint64 count, Text text)
    : rng_(seed), seed_(seed), count_(std::max<qint64>(0, count)), text_(text)
{
    // Allows two hours per message, held between 30 days and 8 years: 2000 messages span 4000
    // hours, about 167 days, while 100 messages are spread over the minimum of 30 days.
    spanMs_ = std::clamp<qint64>(count_ * 2 * kHour, 30 * kDay, 8 * 365 * kDay);
    meName_ = QString::fromUtf16(rng_.pick(kFirstNames)) + u' ' + QString::fromUtf16(rng_.pick(kLastNames));
    // The last name is whatever follows the first space, so an account named "Łukasz Åkesson" gets
    // the local part "lukasz.akesson". buildMessage() and generateThread() recognise the user's
    // own messages by this address.
    meEmail_ = asciiLocal(firstName(meName_)) + u'.' + asciiLocal(meName_.mid(meName_.indexOf(u' ') + 1))
               + QStringLiteral("@gmail.example.com");
    meOffset_ = rng_.pick(kOffsets);
    for (int i = 0; i < 60; ++i)
        contacts_.append(randomPerson());
    // The IDs shift with the seed: seed 1 gives Label_1001, Label_1038 and so on, seed 2 starts at
    // Label_1002. A client or test has to take them from labels() or userLabelIds().
    for (int i = 0; i < int(std::size(kUserLabels)); ++i)
        userLabelIds_ << QStringLiteral("Label_%1").arg(1000 + i * 37 + int(seed % 31));
}

// Holds the whole mailbox in memory at once; a caller that can handle messages one by one may
// drive atEnd() and next() itself.
QList<QJsonObject> MessageGenerator::generate(quint64 seed, qint64 count)
{
    MessageGenerator gen(seed, count);
    QList<QJsonObject> out;
    out.reserve(count);
    while (!gen.atEnd())
        out.append(gen.next());
    return out;
}

QStringList MessageGenerator::userLabelIds() const
{
    return userLabelIds_;
}

// Lists the system labels, then the categories, then the user's labels. It draws no random
// numbers, so it may be called between messages without changing the mail that follows.
QJsonArray MessageGenerator::labels() const
{
    QJsonArray out;
    const char *const system[] = {"INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "STARRED", "UNREAD", "IMPORTANT",
                                  "CHAT"};
    for (const char *id : system) {
        QJsonObject label{{QStringLiteral("id"), QLatin1String(id)},
                          {QStringLiteral("name"), QLatin1String(id)},
                          {QStringLiteral("type"), QStringLiteral("system")}};
        const QLatin1String key(id);
        // Three of the system labels carry visibility fields and the rest omit them, so a client
        // reading this list has to cope with their absence.
        if (key == QLatin1String("INBOX") || key == QLatin1String("SENT") || key == QLatin1String("DRAFT")) {
            label.insert(QStringLiteral("messageListVisibility"), QStringLiteral("hide"));
            label.insert(QStringLiteral("labelListVisibility"), QStringLiteral("labelShow"));
        }
        out.append(label);
    }
    const char *const categories[] = {"CATEGORY_PERSONAL", "CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS",
                                      "CATEGORY_UPDATES", "CATEGORY_FORUMS"};
    for (const char *id : categories)
        out.append(QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                               {QStringLiteral("name"), QLatin1String(id)},
                               {QStringLiteral("type"), QStringLiteral("system")}});
    for (int i = 0; i < int(std::size(kUserLabels)); ++i) {
        // Entry 6 is the one label hidden from the label list, and its colour of -1 also leaves
        // out the "color" object; the others have both a visible state and a colour.
        QJsonObject label{{QStringLiteral("id"), userLabelIds_[i]},
                          {QStringLiteral("name"), QString::fromUtf16(kUserLabels[i].name)},
                          {QStringLiteral("type"), QStringLiteral("user")},
                          {QStringLiteral("messageListVisibility"), QStringLiteral("show")},
                          {QStringLiteral("labelListVisibility"),
                           i == 6 ? QStringLiteral("labelHide") : QStringLiteral("labelShow")}};
        if (kUserLabels[i].colour >= 0)
            label.insert(QStringLiteral("color"),
                         QJsonObject{{QStringLiteral("backgroundColor"), QLatin1String(kPalette[kUserLabels[i].colour])},
                                     {QStringLiteral("textColor"), QStringLiteral("#ffffff")}});
        out.append(label);
    }
    return out;
}

MessageGenerator::Person MessageGenerator::randomPerson()
{
    Person p;
    // Six people in a hundred get a non-Latin name and a numbered address. Of the rest, one in
    // twenty is written last name first with a comma, and eight in a hundred lose their name after
    // the address has been made from it.
    if (rng_.chance(0.06)) {
        p.name = QString::fromUtf16(rng_.pick(kNonLatinNames));
        p.email = QStringLiteral("contact%1@%2").arg(rng_.below(1000)).arg(QLatin1String(rng_.pick(kDomains)));
    } else {
        const QString first = QString::fromUtf16(rng_.pick(kFirstNames));
        const QString last = QString::fromUtf16(rng_.pick(kLastNames));
        p.name = rng_.chance(0.05) ? last + QStringLiteral(", ") + first : first + u' ' + last;
        p.email = asciiLocal(first) + (rng_.chance(0.5) ? QStringLiteral(".") : QString()) + asciiLocal(last)
                  + u'@' + QLatin1String(rng_.pick(kDomains));
        if (rng_.chance(0.08))
            p.name.clear();
    }
    // The zone belongs to the person, so the Date headers of one contact show the same offset in
    // each message.
    p.offsetMinutes = rng_.pick(kOffsets);
    return p;
}

QString MessageGenerator::sentence()
{
    return QString::fromUtf16(rng_.pick(kSentenceStarts)) + u' ' + QString::fromUtf16(rng_.pick(kSentenceObjects))
           + QString::fromUtf16(rng_.pick(kSentenceEnds));
}

QString MessageGenerator::paragraph(int sentences)
{
    QString out;
    for (int i = 0; i < sentences; ++i) {
        if (i)
            out += u' ';
        out += sentence();
    }
    return out;
}

// Makes a sentence of 6 to 22 words. A comma can come before the 7th, 14th and 21st word, and a
// number is drawn for it at those places alone.
QString MessageGenerator::proseSentence()
{
    constexpr quint32 words = quint32(std::size(kProseWords));
    const int length = int(rng_.between(6, 22));
    QString out;
    for (int i = 0; i < length; ++i) {
        // The square of a uniform number favours the front of the list.
        const double u = rng_.unit();
        // A draw of 0.5 lands a quarter of the way down the list, and half of all draws land
        // before that. The minimum guards the index in case the product is rounded up to the
        // length of the list.
        QString word = QString::fromUtf16(kProseWords[std::min(words - 1, quint32(u * u * words))]);
        if (i == 0)
            word[0] = word[0].toUpper();
        else
            out += i % 7 == 6 && rng_.chance(0.4) ? QStringLiteral(", ") : QStringLiteral(" ");
        out += word;
    }
    return out + (rng_.chance(0.1) ? u'?' : u'.');
}

QString MessageGenerator::randomSubject(Kind kind)
{
    switch (kind) {
    case Kind::Newsletter: return QString::fromUtf16(rng_.pick(kNewsletterSubjects));
    case Kind::Notification: return QString::fromUtf16(rng_.pick(kNotificationSubjects));
    case Kind::Spam: return QString::fromUtf16(rng_.pick(kSpamSubjects));
    // Fifteen drafts in a hundred have no subject; the others fall through to the topics that
    // conversations use.
    case Kind::Draft:
        if (rng_.chance(0.15))
            return {};
        [[fallthrough]];
    default: return QString::fromUtf16(rng_.pick(kTopics));
    }
}

// A kind other than Newsletter and Notification is looked up among the forums. One entry is drawn,
// since just the chosen branch is evaluated, and the sender's zone is UTC. listId may be null.
MessageGenerator::Person MessageGenerator::companySender(Kind kind, QString *listId)
{
    const Company &c = kind == Kind::Newsletter     ? rng_.pick(kNewsletters)
                       : kind == Kind::Notification ? rng_.pick(kNotifiers)
                                                    : rng_.pick(kForums);
    if (listId)
        *listId = QLatin1String(c.list);
    return Person{QString::fromUtf16(c.name), QLatin1String(c.address), 0};
}

// Spreads thread starts evenly over the span: with 2000 messages, index 1000 falls half way. Up to
// 20 minutes of jitter are added and the result is held at the end time. The two-hour spacing
// shrinks above 35,040 messages, where the span reaches its maximum. Replies come later than their
// thread's start, so messages as produced are not sorted by time.
qint64 MessageGenerator::timeForIndex(qint64 index)
{
    const qint64 start = endTimeMs() - spanMs_;
    const qint64 base = start + qint64(double(spanMs_) * double(index) / double(std::max<qint64>(1, count_)));
    return std::min(endTimeMs(), base + rng_.between(0, 20 * 60 * 1000));
}

// Puts the time into the upper bits and 20 bits of the serial below it, so the numbers rise with
// time, and messages of the same millisecond differ as long as their serials do in those 20 bits.
// Times up to endTimeMs() take 41 bits, so the shift loses nothing.
QString MessageGenerator::messageIdFor(qint64 timeMs, qint64 serial) const
{
    const quint64 value = (quint64(timeMs) << 20) ^ quint64(serial & 0xFFFFF);
    return QString::number(value, 16);
}

// The key mixes seed, serial and index, so two attachments of the same kind and size still differ
// in content. index fills the 8 bits below the serial and has to stay under 256.
QString MessageGenerator::attachmentIdFor(int kind, int w, int h, qint64 size, qint64 serial, int index) const
{
    AttachmentSpec blob;
    blob.kind = kind;
    blob.w = w;
    blob.h = h;
    blob.size = size;
    blob.key = seed_ * 0x100000001b3ULL ^ (quint64(serial) << 8) ^ quint64(index);
    return encodeAttachmentId(blob);
}

// Works from the ID alone and reads nothing of the generator's state, so an ID can be served long
// after its message was generated. Word documents and archives share a branch because a .docx file
// is a ZIP container. An ID that cannot be decoded gives nullopt.
std::optional<QByteArray> MessageGenerator::attachmentContent(const QString &attachmentId)
{
    const auto blob = decodeAttachmentId(attachmentId);
    if (!blob)
        return std::nullopt;
    switch (blob->kind) {
    case PngImage: return pngImage(blob->w, blob->h, blob->key);
    case PdfDocument: return pdfOfSize(blob->size, blob->key);
    case PlainText: return textOfSize(blob->size, blob->key, false);
    case CsvTable: return textOfSize(blob->size, blob->key, true);
    case Calendar: return calendarOfSize(blob->size, blob->key);
    case WordDocument:
    case ZipArchive: return binaryOfSize(blob->size, blob->key, "PK\x03\x04");
    default: return std::nullopt;
    }
}

// Returns an empty object past the end. Otherwise it generates a thread when the queue has run dry
// and hands out the oldest entry. produced_ counts messages handed out and nextSerial_ those
// generated, so they differ by the length of the queue.
QJsonObject MessageGenerator::next()
{
    if (atEnd())
        return {};
    if (pending_.empty())
        generateThread();
    QJsonObject out = std::move(pending_.front());
    pending_.pop_front();
    ++produced_;
    return out;
}

// Derives a segment's stream from the seed and the segment number alone. Changing the seed's bits
// first sets it apart from the stream the constructor uses, and counting segments from 1 avoids a
// factor of 0, which would leave base unchanged for the first.
MsgRng MessageGenerator::segmentRng(qint64 segment) const
{
    quint64 x = seed_ ^ 0x5eed5eed5eed5eedULL;
    const quint64 base = splitmix(x);
    return MsgRng(base ^ (quint64(segment + 1) * 0x9e3779b97f4a7c15ULL));
}

// index has to be the start of a segment, since that is where generateThread() begins a new
// stream; from anywhere else the messages would differ from those of a full run. Queued messages
// are dropped, and going backwards works as well. An index beyond the end leaves the generator at
// its end.
void MessageGenerator::skipTo(qint64 index)
{
    Q_ASSERT(index % kSegment == 0);
    pending_.clear();
    nextSerial_ = produced_ = std::clamp<qint64>(index, 0, count_);
}

// Settles what the messages of a thread share, such as kind, length, labels, people, subject and
// starting time, and then builds them oldest first, because a reply needs its predecessor for the
// quotation and the References header. They join the queue in that order.
void MessageGenerator::generateThread()
{
    // The mailbox is cut into segments with a random stream of their own, so
    // that any segment can be produced without the ones before it.
    if (nextSerial_ % kSegment == 0)
        rng_ = segmentRng(nextSerial_ / kSegment);
    // A thread is cut at the end of its segment, so that the next segment can start with a thread
    // of its own: with 3 messages left, a conversation of 7 shrinks to 3. The last segment ends at
    // count_.
    const qint64 segmentEnd = std::min(count_, (nextSerial_ / kSegment + 1) * kSegment);
    const qint64 remaining = segmentEnd - nextSerial_;
    const quint32 roll = rng_.below(100);
    // Out of 100 threads 38 are conversations, 20 newsletters, 14 notifications, 8 forum threads,
    // 8 sent messages without an answer, 4 drafts and 8 spam. These are shares of threads;
    // conversations make up more of the messages, being longer.
    Kind kind = roll < 38   ? Kind::Conversation
                : roll < 58 ? Kind::Newsletter
                : roll < 72 ? Kind::Notification
                : roll < 80 ? Kind::Forum
                : roll < 88 ? Kind::SentOnly
                : roll < 92 ? Kind::Draft
                            : Kind::Spam;
    int size = 1;
    if (kind == Kind::Conversation) {
        const quint32 r = rng_.below(100);
        // Of 100 conversations 40 have one message, 25 two, 15 three, 10 four and 10 between five
        // and nine.
        size = r < 40 ? 1 : r < 65 ? 2 : r < 80 ? 3 : r < 90 ? 4 : int(rng_.between(5, 9));
    } else if (kind == Kind::Forum) {
        size = int(rng_.between(1, 6));
    } else if (kind == Kind::Notification) {
        size = rng_.chance(0.2) ? 2 : 1;
    }
    size = int(std::min<qint64>(size, remaining));

    const qint64 firstIndex = nextSerial_;
    const double age = count_ > 0 ? double(firstIndex) / double(count_) : 1.0; // 0 oldest, 1 newest
    const bool recent = age > 0.9;
    // Older mail is mostly archived: the chance of being in the inbox rises from 0.12 for the
    // oldest thread to 0.39 at nine tenths of the mailbox and is 0.85 after that.
    const bool inInbox = rng_.chance(recent ? 0.85 : 0.12 + 0.3 * age);
    const bool trashed = kind == Kind::Conversation && rng_.chance(0.03);
    // The closing draft comes on top of size, so it needs a free place in the segment; without
    // size < remaining the thread would run over the segment's end.
    const bool endsWithDraft = kind == Kind::Conversation && size >= 1 && size < remaining && rng_.chance(0.06);
    QStringList threadUserLabels;
    if (kind == Kind::Conversation || kind == Kind::SentOnly) {
        if (rng_.chance(0.25))
            threadUserLabels << userLabelIds_[rng_.below(quint32(userLabelIds_.size()))];
        if (rng_.chance(0.05))
            threadUserLabels << userLabelIds_[3];
    } else if (kind == Kind::Newsletter && rng_.chance(0.3)) {
        threadUserLabels << userLabelIds_[6];
    } else if (kind == Kind::Notification && rng_.chance(0.2)) {
        threadUserLabels << userLabelIds_[0];
    }
    // The first draw can pick entry 3 as well, which would otherwise list that label twice.
    threadUserLabels.removeDuplicates();
    // Drawn once, so that the received messages of a thread share a category. It is added further
    // down to messages from others; the user's own, drafts and spam go without.
    const QString category = kind == Kind::Newsletter     ? (rng_.chance(0.7) ? QStringLiteral("CATEGORY_PROMOTIONS")
                                                                               : QStringLiteral("CATEGORY_UPDATES"))
                             : kind == Kind::Notification ? (rng_.chance(0.5) ? QStringLiteral("CATEGORY_SOCIAL")
                                                                               : QStringLiteral("CATEGORY_UPDATES"))
                             : kind == Kind::Forum        ? QStringLiteral("CATEGORY_FORUMS")
                                                          : QStringLiteral("CATEGORY_PERSONAL");
    const bool starred = rng_.chance(0.04);
    const bool important = kind == Kind::Conversation && rng_.chance(0.35);

    // Participants.
    Person me{meName_, meEmail_, meOffset_};
    QList<Person> others;
    QString listId;
    Person listAddress;
    switch (kind) {
    case Kind::Conversation:
    case Kind::SentOnly:
    case Kind::Draft: {
        const int n = kind == Kind::Conversation ? int(rng_.between(1, 3)) : 1;
        for (int i = 0; i < n; ++i)
            others.append(contacts_[rng_.below(quint32(contacts_.size()))]);
        break;
    }
    case Kind::Newsletter:
    case Kind::Notification: others.append(companySender(kind, &listId)); break;
    case Kind::Forum: {
        // In a forum the list's address is the recipient and the contacts drawn here are the
        // writers; List-Id and Reply-To are filled from the same entry later.
        listAddress = companySender(kind, &listId);
        const int n = int(rng_.between(2, 4));
        for (int i = 0; i < n; ++i)
            others.append(contacts_[rng_.below(quint32(contacts_.size()))]);
        break;
    }
    case Kind::Spam: {
        Person spammer{QStringLiteral("Prize Department"),
                       QStringLiteral("winner%1@spam.example.net").arg(rng_.below(10000)), 0};
        others.append(spammer);
        break;
    }
    }

    const QString subject = randomSubject(kind);
    QString threadId;
    Previous previous;
    bool havePrevious = false;
    qint64 timeMs = timeForIndex(firstIndex);
    // For a conversation this decides who writes the first message; from then on it remembers who
    // wrote the last one.
    bool lastFromMe = kind == Kind::SentOnly || kind == Kind::Draft || (kind == Kind::Conversation && rng_.chance(0.3));

    const int total = size + (endsWithDraft ? 1 : 0);
    for (int i = 0; i < total; ++i) {
        const bool isDraft = kind == Kind::Draft || (endsWithDraft && i == total - 1);
        Person from;
        QList<Person> to, cc;
        if (kind == Kind::Conversation) {
            // After a message from the user somebody else writes, and after one from somebody else
            // the user answers with a chance of 0.6. Two messages from the user therefore follow
            // each other just when the second is the closing draft.
            const bool fromMe = isDraft ? true : (i == 0 ? lastFromMe : (lastFromMe ? false : rng_.chance(0.6)));
            from = fromMe ? me : others[rng_.below(quint32(others.size()))];
            lastFromMe = fromMe;
            if (!fromMe)
                to.append(me);
            // Everybody but the sender receives the message. The first recipient goes to To if it
            // is still empty, without a draw; later ones go there with a chance of 0.6 and to Cc
            // otherwise.
            for (const auto &o : others)
                if (o.email != from.email)
                    (to.isEmpty() || rng_.chance(0.6) ? to : cc).append(o);
        } else if (kind == Kind::SentOnly || kind == Kind::Draft) {
            from = me;
            // One standalone draft in ten has no recipient yet. The check further down leaves
            // drafts as they are and fills in the user for other messages.
            if (!(kind == Kind::Draft && rng_.chance(0.1)))
                to = others;
        } else if (kind == Kind::Forum) {
            from = rng_.chance(0.15) ? me : others[rng_.below(quint32(others.size()))];
            to.append(listAddress);
        } else {
            from = others.first();
            to.append(me);
        }
        if (to.isEmpty() && !isDraft)
            to.append(me);

        // Decided by address and not by kind, because forum messages can come from the user too.
        const bool fromMe = from.email == meEmail_;
        QStringList labels;
        // A draft has this one label and spam has its own plus perhaps UNREAD. Other messages
        // collect theirs from whether the user sent them, the inbox, the category and the thread's
        // flags.
        if (isDraft) {
            labels << QStringLiteral("DRAFT");
        } else if (kind == Kind::Spam) {
            labels << QStringLiteral("SPAM");
            if (rng_.chance(0.7))
                labels << QStringLiteral("UNREAD");
        } else {
            if (fromMe) {
                labels << QStringLiteral("SENT");
            } else {
                if (inInbox && !trashed)
                    labels << QStringLiteral("INBOX");
                const bool lastOfThread = i >= size - 2;
                // Unread mail gathers at the recent end: 0.55 for the last two messages of a
                // recent inbox thread, 0.2 for those before them, 0.06 in older inbox threads and
                // 0.02 outside the inbox.
                const double unread = inInbox ? (recent ? (lastOfThread ? 0.55 : 0.2) : 0.06) : 0.02;
                if (rng_.chance(unread))
                    labels << QStringLiteral("UNREAD");
                labels << category;
            }
            if (important)
                labels << QStringLiteral("IMPORTANT");
            // The star sits on the first message of the thread alone, whereas important, trashed
            // and user labels go to each message that is neither a draft nor spam.
            if (starred && i == 0)
                labels << QStringLiteral("STARRED");
            if (trashed)
                labels << QStringLiteral("TRASH");
            labels << threadUserLabels;
        }

        if (i > 0) {
            // Waiting times are exponential, with a mean of 9 hours, or 6 in a forum, after a
            // first minute. unit() stays below 1, so the logarithm is finite. The limit below
            // divides the time left: for the second of five messages with 10 hours to go, the gap
            // is at most 2 hours.
            qint64 gap = 60'000 + qint64(-std::log(1.0 - rng_.unit()) * double(kind == Kind::Forum ? 6 * kHour : 9 * kHour));
            // Threads that start near the end of the span squeeze their replies in.
            gap = std::max<qint64>(1000, std::min(gap, (endTimeMs() - timeMs) / (total - i + 1)));
            timeMs = std::min(endTimeMs(), timeMs + gap);
        }
        QString id;
        Previous next;
        // The first message passes no predecessor and an empty thread ID, for which buildMessage()
        // uses the message's own ID; that ID is then taken over for the rest of the thread.
        QJsonObject message = buildMessage(nextSerial_, timeMs, kind, from, to, cc, subject,
                                           havePrevious ? &previous : nullptr, labels, threadId, i, &id, &next);
        // buildMessage() knows nothing of lists, so their headers are added afterwards. payload
        // and headers are copies, and both have to be put back into what encloses them.
        if (!listId.isEmpty()) {
            QJsonObject payload = message.value(QStringLiteral("payload")).toObject();
            QJsonArray headers = payload.value(QStringLiteral("headers")).toArray();
            if (kind == Kind::Forum) {
                headers.append(MimeJson::header(QStringLiteral("List-Id"), listAddress.name + QStringLiteral(" <")
                                                                                + listId + u'>'));
                headers.append(MimeJson::header(QStringLiteral("Reply-To"), listAddress.email));
            } else {
                headers.append(MimeJson::header(QStringLiteral("List-Unsubscribe"),
                                                QStringLiteral("<mailto:unsubscribe@") + listId + u'>'));
            }
            payload.insert(QStringLiteral("headers"), headers);
            message.insert(QStringLiteral("payload"), payload);
        }
        if (threadId.isEmpty())
            threadId = id;
        ++nextSerial_;
        pending_.push_back(std::move(message));
        // Two objects are needed because buildMessage() reads previous while it fills next. The
        // copy turns this message into the one the following reply quotes.
        previous = next;
        havePrevious = true;
    }
}

// Writes the message's own text, then the same text with the predecessor's below it as a
// quotation, and the HTML form of both if wanted. The own forms serve the snippet and the trimmed
// text; the full ones become the body and what the next reply quotes.
MessageGenerator::Composed MessageGenerator::composeBody(Kind kind, const Person &from, const QList<Person> &to,
                                                         const Previous *previous, bool wantHtml)
{
    Composed c;
    QString own;
    if (kind == Kind::Newsletter || kind == Kind::Notification || kind == Kind::Spam) {
        own = paragraph(int(rng_.between(1, 3)));
        if (kind == Kind::Newsletter)
            own += QStringLiteral("\n\n") + paragraph(int(rng_.between(2, 5))) + QStringLiteral("\n\nUnsubscribe: https://")
                   + from.email.mid(from.email.indexOf(u'@') + 1) + QStringLiteral("/unsubscribe");
    } else {
        // Greets the first recipient by first name, or says "there" when there is no recipient, as
        // in some drafts, or the name is empty.
        const QString greetName = to.isEmpty() || to.first().name.isEmpty() ? QStringLiteral("there")
                                                                             : firstName(to.first().name);
        own = QString::fromUtf16(rng_.pick(kGreetings)) + u' ' + greetName + QStringLiteral(",\n\n");
        const int paragraphs = int(rng_.between(1, 3));
        for (int i = 0; i < paragraphs; ++i) {
            own += paragraph(int(rng_.between(1, 4)));
            own += QStringLiteral("\n\n");
        }
        own += QString::fromUtf16(rng_.pick(kSignOffs)) + QStringLiteral(",\n")
               + (from.name.isEmpty() ? from.email : firstName(from.name));
    }
    // The predecessor's time is shown in the zone of the person replying, so its offset can differ
    // from the one in the quoted message's own Date header.
    const QString attribution =
        previous
            ? QStringLiteral("On ") + MimeJson::rfc2822Date(previous->timeMs, from.offsetMinutes) + QStringLiteral(", ")
                  + (previous->from.name.isEmpty() ? QString() : previous->from.name + QStringLiteral(" ")) + u'<'
                  + previous->from.email + QStringLiteral("> wrote:")
            : QString();
    std::optional<QString> shortQuote;
    if (text_ == Text::long6k) {
        // The quote a long letter carries is cut short, so that the size
        // of every message, not only of the first of a thread, is that of
        // its own text; a line of another charset may still be put in
        // front of it (some 50 characters).
        qint64 room = rng_.between(6350, 6850);
        // The quotation is charged against the room: its text with the quoting marks, the
        // attribution line and the three line breaks put around that line below. The writer's own
        // text shrinks by this amount.
        if (previous) {
            shortQuote = previous->plain.left(int(rng_.between(200, 800)));
            room -= 3 + attribution.size() + quotePlain(*shortQuote).size();
        }
        // Before the sign-off (or a newsletter's unsubscribe line).
        QString prose;
        // Adds sentences until the next one would not fit, so the text ends less than a sentence
        // short of the limit. Every fifth sentence opens a paragraph, the first included, which
        // sets the added prose off from what stands before it.
        for (int sentences = 0;; ++sentences) {
            const QString next = proseSentence();
            const QString gap = sentences % 5 == 0 ? QStringLiteral("\n\n") : QStringLiteral(" ");
            if (own.size() + prose.size() + gap.size() + next.size() > room)
                break;
            prose += gap + next;
        }
        // The last blank line is the one before the sign-off, so inserting there keeps the closing
        // at the end. A text without a blank line, such as a notification, has the prose appended.
        const qsizetype end = own.lastIndexOf(QStringLiteral("\n\n"));
        own.insert(end < 0 ? own.size() : end, prose);
    }
    c.ownText = own;
    if (wantHtml) {
        // Mail from companies and spam is laid out in nested tables with a heading, as bulk mail
        // often is, with a paragraph for each block between blank lines. Personal letters get the
        // simple form of plainToHtml().
        if (kind == Kind::Newsletter || kind == Kind::Notification || kind == Kind::Spam) {
            QString body;
            const auto paras = own.split(QStringLiteral("\n\n"));
            for (const auto &p : paras)
                body += QStringLiteral("<p style=\"font-family:Helvetica,Arial,sans-serif;font-size:15px;color:#333\">")
                        + MimeJson::htmlEscape(p) + QStringLiteral("</p>");
            c.ownHtml = QStringLiteral("<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr><td align=\"center\">"
                                       "<table width=\"600\"><tr><td><h1 style=\"font-family:Helvetica\">")
                        + MimeJson::htmlEscape(from.name) + QStringLiteral("</h1>") + body
                        + QStringLiteral("<p><a href=\"https://") + from.email.mid(from.email.indexOf(u'@') + 1)
                        + QStringLiteral("/view?id=") + QString::number(rng_.below(1000000))
                        + QStringLiteral("\">View in browser</a></p></td></tr></table></td></tr></table>");
        } else {
            c.ownHtml = plainToHtml(own);
        }
    }
    c.plain = own;
    c.html = c.ownHtml;
    if (previous) {
        // Long threads keep quoting only the recent history, as clients cut it.
        const QString quotedPlain = shortQuote                       ? *shortQuote
                                    : previous->plain.size() > 24000 ? previous->plain.left(24000)
                                                                     : previous->plain;
        // previous->plain holds its own quotation already, so a thread's history nests a level
        // deeper with each reply and drops off at the end where it is cut.
        c.plain += QStringLiteral("\n\n") + attribution + u'\n' + quotePlain(quotedPlain);
        if (wantHtml) {
            // The quoted message's inline images stay with that message.
            static const QRegularExpression cidImage(QStringLiteral("<img src=\"cid:[^>]*>"));
            // A predecessor without HTML, or with more than 48000 characters of it, is quoted from
            // its plain text, which has been cut above. Without this the HTML of a long thread
            // would keep growing, since each reply contains the whole of the one before.
            QString quotedHtml = previous->html.isEmpty() || previous->html.size() > 48000 ? plainToHtml(quotedPlain)
                                                                                            : previous->html;
            // A cid address refers to a part of the same message, and the reply does not carry the
            // picture. The pattern fits the tags buildMessage() writes, with src as the first
            // attribute, so a change there has to be made here too.
            if (quotedHtml.contains(QLatin1String("cid:")))
                quotedHtml.remove(cidImage);
            c.html += QStringLiteral("<br><div class=\"gmail_quote\"><div dir=\"ltr\" class=\"gmail_attr\">")
                      + MimeJson::htmlEscape(attribution)
                      + QStringLiteral("<br></div><blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px "
                                       "0.8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex\">")
                      + quotedHtml + QStringLiteral("</blockquote></div>");
        }
    }
    return c;
}

// Works in a fixed order: text, inline images, attachments, part tree, headers. The image tags
// have to be in the HTML before it is encoded into a part, and the tree has to be complete before
// it is numbered and measured. previous may be null for the start of a thread; idOut and
// asPrevious must not be.
QJsonObject MessageGenerator::buildMessage(qint64 serial, qint64 timeMs, Kind kind, const Person &from,
                                           const QList<Person> &to, const QList<Person> &cc, const QString &subject,
                                           const Previous *previous, const QStringList &labels,
                                           const QString &threadId, int indexInThread, QString *idOut,
                                           Previous *asPrevious)
{
    const bool fromMe = from.email == meEmail_;
    const QString id = messageIdFor(timeMs, serial);
    *idOut = id;

    // Charset and flavour of the text.
    QString charset = QStringLiteral("UTF-8");
    // The user's own messages and newsletters stay in UTF-8. Of 100 others 82 do as well, 7 use
    // ISO 8859-1, 6 Windows-1252 and 5 ASCII.
    if (!fromMe && kind != Kind::Newsletter) {
        const quint32 r = rng_.below(100);
        charset = r < 82 ? QStringLiteral("UTF-8")
                  : r < 89 ? QStringLiteral("iso-8859-1")
                  : r < 95 ? QStringLiteral("windows-1252")
                           : QStringLiteral("us-ascii");
    }

    // Body shape.
    bool wantHtml = true, wantPlain = true;
    if (kind == Kind::Newsletter) {
        wantPlain = rng_.chance(0.6);
    } else if (kind == Kind::Conversation || kind == Kind::Forum || kind == Kind::SentOnly || kind == Kind::Draft) {
        // Of 100 letters 65 have both forms, 30 are plain text alone and 5 are HTML alone. At
        // least one form is left in every branch, which the part tree below relies on.
        const quint32 r = rng_.below(100);
        wantHtml = r < 65 || r >= 95;
        wantPlain = r < 95;
    } else if (kind == Kind::Spam) {
        wantPlain = rng_.chance(0.3);
    }

    // Long letters are plain text alone: their size is their text's.
    if (text_ == Text::long6k) {
        wantHtml = false;
        wantPlain = true;
    }
    Composed body = composeBody(kind, from, to, previous, wantHtml);
    // Adds a line that cannot be read correctly in the wrong charset. It goes in front of both the
    // own and the full text, and of their HTML forms, so the snippet and the trimmed text agree
    // with the body. ASCII messages get no such line.
    if (charset != QLatin1String("UTF-8") && charset != QLatin1String("us-ascii")) {
        const QString flavour = charset == QLatin1String("windows-1252") ? QString::fromUtf16(rng_.pick(kCp1252Flavour))
                                                                        : QString::fromUtf16(rng_.pick(kLatinFlavour));
        body.plain.prepend(flavour + QStringLiteral("\n\n"));
        body.ownText.prepend(flavour + QStringLiteral("\n\n"));
        if (wantHtml) {
            body.html.prepend(QStringLiteral("<p>") + MimeJson::htmlEscape(flavour) + QStringLiteral("</p>"));
            body.ownHtml.prepend(QStringLiteral("<p>") + MimeJson::htmlEscape(flavour) + QStringLiteral("</p>"));
        }
    } else if (charset == QLatin1String("UTF-8") && rng_.chance(0.08)) {
        const QString flavour = QString::fromUtf16(rng_.pick(kUnicodeFlavour));
        body.plain.prepend(flavour + QStringLiteral("\n\n"));
        body.ownText.prepend(flavour + QStringLiteral("\n\n"));
        if (wantHtml) {
            body.html.prepend(QStringLiteral("<p>") + MimeJson::htmlEscape(flavour) + QStringLiteral("</p>"));
            body.ownHtml.prepend(QStringLiteral("<p>") + MimeJson::htmlEscape(flavour) + QStringLiteral("</p>"));
        }
    }

    // Inline images (need HTML) and attachments.
    struct Inline {
        QString cid, filename, attachmentId;
        qint64 size;
        bool asAttachment; // marked attachment but shown in the HTML
    };
    QList<Inline> inlines;
    const double inlineChance = kind == Kind::Newsletter ? 0.55 : kind == Kind::Notification ? 0.25 : 0.05;
    // Without an HTML form nothing could refer to the pictures, so no chance is drawn for them.
    if (wantHtml && rng_.chance(inlineChance)) {
        const int n = kind == Kind::Newsletter ? int(rng_.between(1, 3)) : 1;
        for (int k = 0; k < n; ++k) {
            // A newsletter's first picture has the fixed size of a banner, 160 by 48; other sizes
            // are random.
            const int w = kind == Kind::Newsletter && k == 0 ? 160 : int(rng_.between(24, 200));
            const int h = kind == Kind::Newsletter && k == 0 ? 48 : int(rng_.between(24, 160));
            Inline img;
            const bool gmailStyle = rng_.chance(0.5);
            img.filename = rng_.chance(0.2) ? QString()
                                            : (k == 0 && kind == Kind::Newsletter ? QStringLiteral("logo.png")
                                                                                  : QStringLiteral("image%1.png").arg(k + 1));
            // Makes either a short "ii_" ID or one that consists of a name, an at sign and digits.
            // toUpper() belongs to the part from the at sign on, as a member call binds before +,
            // so "logo.png" keeps its lower case.
            img.cid = gmailStyle ? QStringLiteral("ii_%1").arg(rng_.next() & 0xffffffffffULL, 0, 16)
                                 : (img.filename.isEmpty() ? QStringLiteral("part%1").arg(k + 1) : img.filename)
                                       + QStringLiteral("@01DA%1").arg(quint32(rng_.next()), 8, 16, QLatin1Char('0'))
                                             .toUpper();
            img.size = pngSize(w, h);
            // Pictures shown in the text use k itself as the index and attached files 16 + k, so
            // the two groups of one message get different keys.
            img.attachmentId = attachmentIdFor(PngImage, w, h, img.size, serial, k);
            img.asAttachment = rng_.chance(0.1);
            inlines.append(img);
            // The address in the tag has to equal the Content-ID of the picture's part. Tags are
            // put at the front, so the last picture made is shown first, and they go into the own
            // HTML too, which keeps the pictures when the quotation is trimmed.
            const QString tag = QStringLiteral("<img src=\"cid:") + img.cid + QStringLiteral("\" alt=\"")
                                + (img.filename.isEmpty() ? QStringLiteral("image") : img.filename)
                                + QStringLiteral("\" width=\"") + QString::number(w) + QStringLiteral("\" height=\"")
                                + QString::number(h) + QStringLiteral("\">");
            body.html.prepend(tag);
            body.ownHtml.prepend(tag);
        }
    }

    struct Attachment {
        QString mimeType, filename, attachmentId, cid;
        qint64 size;
    };
    QList<Attachment> attachments;
    // Newsletters, spam and unanswered sent mail carry no files, unless long letters are being
    // generated: then the chance is 0.1 for each kind.
    double attachmentChance = kind == Kind::Conversation   ? 0.15
                              : kind == Kind::Forum        ? 0.05
                              : kind == Kind::Draft        ? 0.1
                              : kind == Kind::Notification ? 0.08
                                                           : 0.0;
    if (text_ == Text::long6k)
        attachmentChance = 0.1;
    if (rng_.chance(attachmentChance)) {
        const int n = rng_.chance(0.75) ? 1 : int(rng_.between(2, 4));
        for (int k = 0; k < n; ++k) {
            Attachment a;
            // Of 100 files 30 are PDFs, 20 pictures, 12 plain texts, 12 CSV tables, 8 calendar
            // entries, 12 Word documents and 6 archives. The size chosen here is what the message
            // reports, and attachmentContent() later builds exactly that many bytes.
            const quint32 r = rng_.below(100);
            int kindCode;
            int w = 0, h = 0;
            if (r < 30) {
                kindCode = PdfDocument;
                a.mimeType = QStringLiteral("application/pdf");
                a.filename = QStringLiteral("Report %1.pdf").arg(rng_.below(100));
                a.size = rng_.chance(0.1) ? rng_.between(1'000'000, 3'000'000) : rng_.between(20'000, 400'000);
            } else if (r < 50) {
                kindCode = PngImage;
                a.mimeType = QStringLiteral("image/png");
                a.filename = QStringLiteral("photo_%1.png").arg(rng_.below(10000));
                w = int(rng_.between(80, 640));
                h = int(rng_.between(60, 480));
                // A picture's size follows from its dimensions and cannot be drawn; any other
                // value would make its ID undecodable.
                a.size = pngSize(w, h);
            } else if (r < 62) {
                kindCode = PlainText;
                a.mimeType = QStringLiteral("text/plain");
                a.filename = QStringLiteral("notes.txt");
                a.size = rng_.between(200, 20'000);
            } else if (r < 74) {
                kindCode = CsvTable;
                a.mimeType = QStringLiteral("text/csv");
                a.filename = QStringLiteral("expenses-%1.csv").arg(2024 + rng_.below(3));
                a.size = rng_.between(1'000, 100'000);
            } else if (r < 82) {
                kindCode = Calendar;
                a.mimeType = QStringLiteral("text/calendar");
                a.filename = QStringLiteral("invite.ics");
                a.size = rng_.between(400, 1'500);
            } else if (r < 94) {
                kindCode = WordDocument;
                a.mimeType = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
                a.filename = QStringLiteral("Proposal – draft %1.docx").arg(rng_.below(10));
                a.size = rng_.between(10'000, 500'000);
            } else {
                kindCode = ZipArchive;
                a.mimeType = QStringLiteral("application/zip");
                a.filename = QStringLiteral("archive.zip");
                a.size = rng_.between(50'000, 2'000'000);
            }
            // Half of the files have a content ID although no HTML refers to it, so a client
            // cannot conclude from the ID alone that a part is shown inline.
            if (rng_.chance(0.5))
                a.cid = QStringLiteral("f_%1").arg(rng_.next() & 0xffffffffffULL, 0, 16);
            a.attachmentId = attachmentIdFor(kindCode, w, h, a.size, serial, 16 + k);
            attachments.append(a);
        }
    }

    // MIME tree.
    auto boundary = [&] { return QStringLiteral("0000000000%1").arg(rng_.next() & 0xffffffffffffULL, 12, 16, QLatin1Char('0')); };
    // encode() gives bytes below 0x80 alone for ASCII, so "7bit" is true of it. The value is for
    // the header: the part's data is not written in quoted-printable.
    const QString cte = charset == QLatin1String("us-ascii") ? QStringLiteral("7bit") : QStringLiteral("quoted-printable");
    auto plainPart = [&] { return MimeJson::textPart(QStringLiteral("text/plain"), MimeJson::encode(body.plain, charset), charset, cte); };
    // Both helpers read body by reference when they are called, so they have to run after the
    // extra line and the image tags have been added.
    auto htmlPart = [&] {
        return MimeJson::textPart(QStringLiteral("text/html"), MimeJson::encode(body.html, charset), charset, cte);
    };
    QJsonObject htmlNode;
    if (wantHtml) {
        htmlNode = htmlPart();
        QList<QJsonObject> related;
        for (const auto &img : inlines)
            if (!img.asAttachment)
                related.append(MimeJson::attachmentPart(QStringLiteral("image/png"), img.filename, img.attachmentId,
                                                        img.size, QStringLiteral("inline"), img.cid));
        // The HTML comes first and the pictures it shows follow. Without such pictures the HTML
        // part stays as it is, with no container around it. Each call of boundary() draws anew, so
        // nested containers get different separators.
        if (!related.isEmpty()) {
            related.prepend(htmlNode);
            htmlNode = MimeJson::multipart(QStringLiteral("related"), related, boundary());
        }
    }
    // In an "alternative" container the simplest form comes first and the richest last, and mail
    // programs show the last one they can handle. A message with a single form needs no container.
    QJsonObject root;
    if (wantHtml && wantPlain)
        root = MimeJson::multipart(QStringLiteral("alternative"), {plainPart(), htmlNode}, boundary());
    else if (wantHtml)
        root = htmlNode;
    else
        root = plainPart();

    QList<QJsonObject> mixed;
    for (const auto &img : inlines)
        if (img.asAttachment)
            mixed.append(MimeJson::attachmentPart(QStringLiteral("image/png"),
                                                  img.filename.isEmpty() ? QStringLiteral("image.png") : img.filename,
                                                  img.attachmentId, img.size, QStringLiteral("attachment"), img.cid));
    for (const auto &a : attachments)
        mixed.append(MimeJson::attachmentPart(a.mimeType, a.filename, a.attachmentId, a.size,
                                              QStringLiteral("attachment"), a.cid));
    // Wraps the body and the files, the body first. A letter with both forms, one inline picture
    // and a PDF is then numbered 0 for the alternatives, 0.0 for the text, 0.1 for the related
    // group, 0.1.0 for the HTML, 0.1.1 for the picture and 1 for the PDF.
    if (!mixed.isEmpty()) {
        mixed.prepend(root);
        root = MimeJson::multipart(QStringLiteral("mixed"), mixed, boundary());
    }

    // Message headers go first on the root, ahead of its own content headers.
    const QString rfcId = QStringLiteral("<CA%1%2@mail.")
                              .arg(quint32(rng_.next()), 8, 16, QLatin1Char('0'))
                              .arg(quint32(serial), 8, 16, QLatin1Char('0'))
                          + from.email.mid(from.email.indexOf(u'@') + 1) + u'>';
    // subject comes without a prefix, so a long thread shows one "Re: " and not a pile of them.
    // One in five forum replies uses "RE: " instead, and an empty subject stays empty.
    QString fullSubject = subject;
    if (previous && !subject.isEmpty())
        fullSubject = (kind == Kind::Forum && indexInThread > 0 && rng_.chance(0.2) ? QStringLiteral("RE: ")
                                                                                    : QStringLiteral("Re: "))
                      + subject;
    QJsonArray headers;
    if (!fromMe)
        headers.append(MimeJson::header(QStringLiteral("Delivered-To"), meEmail_));
    headers.append(MimeJson::header(QStringLiteral("MIME-Version"), QStringLiteral("1.0")));
    headers.append(MimeJson::header(QStringLiteral("Date"), MimeJson::rfc2822Date(timeMs, from.offsetMinutes)));
    // The chain is the predecessor's own chain plus its ID, so the third message of a thread lists
    // the first and the second, oldest first, while In-Reply-To names the second alone.
    QString references;
    if (previous) {
        references = previous->references.isEmpty() ? previous->rfcId : previous->references + u' ' + previous->rfcId;
        headers.append(MimeJson::header(QStringLiteral("References"), references));
        headers.append(MimeJson::header(QStringLiteral("In-Reply-To"), previous->rfcId));
    }
    headers.append(MimeJson::header(QStringLiteral("Message-ID"), rfcId));
    headers.append(MimeJson::header(QStringLiteral("Subject"), fullSubject));
    headers.append(MimeJson::header(QStringLiteral("From"), formatAddress(from, rng_.chance(0.3))));
    if (!to.isEmpty())
        headers.append(MimeJson::header(QStringLiteral("To"), formatList(to)));
    if (!cc.isEmpty())
        headers.append(MimeJson::header(QStringLiteral("Cc"), formatList(cc)));
    // The root's content headers are copied behind the message's headers, and the insert below
    // then replaces the old array, so none is lost or listed twice.
    for (const auto &h : root.value(QStringLiteral("headers")).toArray())
        headers.append(h);
    root.insert(QStringLiteral("headers"), headers);
    // Done once all wrapping is over, because each container around the body moves the numbers
    // beneath it.
    MimeJson::numberParts(root);

    // The snippet is taken from the own text, so it does not show quoted mail. The history ID
    // rises by 3 per serial: 10 gives 100030. The size is estimated after the headers are in
    // place, so they are counted, and 200 is added on top. internalDate and historyId are strings,
    // as in Gmail's API.
    QJsonObject message{
        {QStringLiteral("id"), id},
        {QStringLiteral("threadId"), threadId.isEmpty() ? id : threadId},
        {QStringLiteral("labelIds"), QJsonArray::fromStringList(labels)},
        {QStringLiteral("snippet"), MimeJson::snippet(body.ownText)},
        {QStringLiteral("historyId"), QString::number(100000 + serial * 3)},
        {QStringLiteral("internalDate"), QString::number(timeMs)},
        {QStringLiteral("sizeEstimate"), MimeJson::estimateSize(root) + 200},
        {QStringLiteral("payload"), root},
    };
    // Most messages come back from the backend with its quote trimming done;
    // the rest are left for the client to ask about.
    if (rng_.chance(0.7)) {
        // The first message of a thread gets an empty object, which differs from having no
        // "quoteTrim" at all: there was nothing to trim. A reply gets its own text, in HTML if it
        // has that form.
        QJsonObject trim;
        if (previous)
            trim.insert(QStringLiteral("trimmed"), wantHtml ? body.ownHtml : body.ownText);
        message.insert(QStringLiteral("quoteTrim"), trim);
    }

    // Keeps what the next reply needs. The subject has no prefix, so it can be reused as it is,
    // and plain and html include the quotation, so the next reply quotes the whole history.
    asPrevious->id = id;
    asPrevious->rfcId = rfcId;
    asPrevious->references = references;
    asPrevious->subject = subject;
    asPrevious->from = from;
    asPrevious->plain = body.plain;
    asPrevious->html = body.html;
    asPrevious->timeMs = timeMs;
    return message;
}

// Builds one message outside the generated sequence, from a random contact and, if replyTo is not
// empty, as an answer to it. It draws from the same stream as next(), so a call in between changes
// the rest of the current segment; the queue and the counters stay as they are.
QJsonObject MessageGenerator::incoming(qint64 serial, qint64 internalDateMs, const QStringList &labelIds,
                                       const QJsonObject &replyTo)
{
    const Person from = contacts_[rng_.below(quint32(contacts_.size()))];
    const Person me{meName_, meEmail_, meOffset_};
    QString threadId;
    Previous previous;
    const Previous *prev = nullptr;
    QString subject = randomSubject(Kind::Conversation);
    if (!replyTo.isEmpty()) {
        const QJsonObject payload = replyTo.value(QStringLiteral("payload")).toObject();
        threadId = replyTo.value(QStringLiteral("threadId")).toString();
        previous.id = replyTo.value(QStringLiteral("id")).toString();
        previous.rfcId = MimeJson::headerOf(payload, QStringLiteral("Message-ID"));
        previous.references = MimeJson::headerOf(payload, QStringLiteral("References"));
        subject = MimeJson::headerOf(payload, QStringLiteral("Subject"));
        // Takes off one prefix in either spelling, since buildMessage() puts one in front again.
        if (subject.startsWith(QLatin1String("Re: "), Qt::CaseInsensitive))
            subject = subject.mid(4);
        previous.subject = subject;
        const QString fromHeader = MimeJson::headerOf(payload, QStringLiteral("From"));
        // Undoes formatAddress(): the text before the last opening bracket, without its quotes, is
        // the name, and what lies between the brackets is the address. A header without brackets
        // is an address alone.
        const qsizetype open = fromHeader.lastIndexOf(u'<');
        const qsizetype close = fromHeader.lastIndexOf(u'>');
        if (open >= 0 && close > open)
            previous.from = Person{fromHeader.left(open).trimmed().remove(u'"'), fromHeader.mid(open + 1, close - open - 1), 0};
        else
            previous.from = Person{QString(), fromHeader.trimmed(), 0};
        findText(payload, previous.plain, previous.html);
        previous.timeMs = replyTo.value(QStringLiteral("internalDate")).toString().toLongLong();
        prev = &previous;
    }
    // buildMessage() needs somewhere to write these two, and nothing here uses them afterwards.
    // With no message to answer, the thread ID is empty and the new message starts a thread under
    // its own ID.
    QString id;
    Previous next;
    return buildMessage(serial, internalDateMs, Kind::Conversation, from, {me}, {}, subject, prev, labelIds, threadId,
                        prev ? 1 : 0, &id, &next);
}
