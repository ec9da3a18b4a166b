/*
 * Turns a draft into the bytes of an Internet mail message. Header text goes out unchanged where
 * plain ASCII allows it and is otherwise quoted or encoded, by rules that differ for free text,
 * display names and parameters. Bodies and attachments are written as base64. build() appends the
 * pieces in order to one buffer reserved in advance, and the helpers that write headers or parts
 * add to that same buffer. Without attachments the body is the message itself; with them it
 * becomes the first part of a multipart one.
 */
#include "MimeMessage.h"

#include "runtime/Base64.h"
#include "runtime/LargeBuffer.h"

#include <algorithm>

namespace MimeMessage {

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

// Control characters fail as well, so a line break in a subject or name is encoded instead of
// ending the header line.
bool isPrintableAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// Encoded words of at most 75 characters ("=?UTF-8?B?" + 60 base64 digits +
// "?="), each holding whole characters, joined by a fold.
QByteArray encodedWords(const QString &text)
{
    // A full word takes 10 + 60 + 2 = 72 characters. As 45 is a multiple of 3, a full chunk needs
    // no base64 padding.
    constexpr qsizetype maxBytes = 45; // 60 base64 digits
    QList<QByteArray> words;
    QByteArray chunk;
    // Works on code points because splitting UTF-16 could part a surrogate pair between two words.
    const QList<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints) {
        const QByteArray bytes = QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1).toUtf8();
        // With two-byte characters a word closes at 22 of them, 44 bytes, since a 23rd would make
        // 46.
        if (chunk.size() + bytes.size() > maxBytes) {
            words.append(chunk);
            chunk.clear();
        }
        chunk.append(bytes);
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words.append(chunk);
    QByteArray out;
    for (const QByteArray &word : std::as_const(words)) {
        // Decoders drop the white space between adjacent encoded words, so the fold adds no space
        // to the text.
        if (!out.isEmpty())
            out.append(crlf + ' ');
        out.append("=?UTF-8?B?" + word.toBase64() + "?=");
    }
    return out;
}

// Characters an RFC 5322 atom may hold, besides letters and digits.
bool isAtomText(QChar c)
{
    if (c.isLetterOrNumber() && c.unicode() < 0x80)
        return true;
    // The set includes the space, so a name of several plain words such as "Support Desk" needs no
    // quotes. The full stop is not in it, so "Example Ltd." is quoted.
    return QStringView(u"!#$%&'*+-/=?^_`{|}~ ").contains(c);
}

QByteArray phrase(const QString &name)
{
    // A literal "=?" is encoded too, since a reader could take it for the start of an encoded
    // word.
    if (!isPrintableAscii(name) || name.contains(QLatin1String("=?")))
        return encodedWords(name);
    if (std::all_of(name.cbegin(), name.cend(), isAtomText))
        return name.toLatin1();
    QByteArray quoted = "\"";
    for (QChar c : name) {
        if (c == u'"' || c == u'\\')
            quoted.append('\\');
        quoted.append(char(c.unicode()));
    }
    return quoted + '"';
}

QByteArray address(const QString &entry)
{
    const QString text = entry.trimmed();
    // The last "<" is the one that opens the address, so an earlier one stays in the display name.
    // An entry without a closing ">" is passed on as a bare address.
    const qsizetype open = text.lastIndexOf(u'<');
    if (open < 0 || !text.endsWith(u'>'))
        return text.toUtf8();
    const QString name = text.left(open).trimmed();
    const QByteArray angleAddress = text.mid(open).toUtf8();
    return name.isEmpty() ? angleAddress : phrase(name) + ' ' + angleAddress;
}

// A parameter value: quoted when it is plain ASCII, else in RFC 2231's
// extended form with its UTF-8 bytes percent-encoded.
QByteArray parameter(const char *name, const QString &value)
{
    if (isPrintableAscii(value)) {
        QByteArray quoted;
        for (QChar c : value) {
            if (c == u'"' || c == u'\\')
                quoted.append('\\');
            quoted.append(char(c.unicode()));
        }
        return QByteArray(name) + "=\"" + quoted + '"';
    }
    // "é.txt" as filename becomes filename*=UTF-8''%C3%A9.txt; the empty place between the quotes
    // is the optional language tag.
    return QByteArray(name) + "*=UTF-8''" + value.toUtf8().toPercentEncoding();
}

// Writes the value as given, without encoding or folding, so callers have to pass it ready for a
// header line.
void header(QByteArray &out, const char *name, const QByteArray &value)
{
    out.append(name).append(": ").append(value).append(crlf);
}

// Starts with header lines, so it can either continue the message's own headers or open a part
// after a delimiter. The empty line it writes ends them.
void appendBodyPart(QByteArray &out, const Draft &draft)
{
    header(out, "Content-Type", (draft.isHtml ? "text/html" : "text/plain") + QByteArray("; charset=\"UTF-8\""));
    header(out, "Content-Transfer-Encoding", "base64");
    out.append(crlf);
    Base64::appendLines(out, draft.body.toUtf8());
}

void appendAttachmentPart(QByteArray &out, const Attachment &attachment)
{
    const QByteArray type = attachment.mimeType.isEmpty() ? QByteArray("application/octet-stream")
                                                          : attachment.mimeType.toLatin1();
    header(out, "Content-Type", type + "; " + parameter("name", attachment.filename));
    header(out, "Content-Disposition", "attachment; " + parameter("filename", attachment.filename));
    header(out, "Content-Transfer-Encoding", "base64");
    out.append(crlf);
    Base64::appendLines(out, attachment.data);
}

} // namespace

QByteArray unstructured(const QString &text)
{
    if (isPrintableAscii(text) && !text.contains(QLatin1String("=?")))
        return text.toLatin1();
    return encodedWords(text);
}

QByteArray addressList(const QStringList &addresses)
{
    QByteArray out;
    for (const QString &entry : addresses) {
        if (!out.isEmpty())
            out.append(',' + crlf + ' ');
        out.append(address(entry));
    }
    return out;
}

QByteArray build(const Draft &draft, const QString &boundary)
{
    QByteArray out;
    // Three bytes per UTF-16 unit is the most UTF-8 needs, as a surrogate pair takes 4 bytes for 2
    // units. The fixed amounts are allowances for headers, not limits.
    qsizetype room = 4096 + Base64::linesSize(draft.body.size() * 3);
    for (const Attachment &attachment : draft.attachments)
        room += 1024 + Base64::linesSize(attachment.data.size());
    reserveLarge(out, room);
    header(out, "MIME-Version", "1.0");
    header(out, "Date", draft.date.toLatin1());
    header(out, "Message-ID", draft.messageId.toLatin1());
    if (draft.references)
        header(out, "References", unstructured(*draft.references));
    if (draft.inReplyTo)
        header(out, "In-Reply-To", unstructured(*draft.inReplyTo));
    header(out, "Subject", unstructured(draft.subject));
    header(out, "From", addressList({draft.from}));
    if (!draft.to.isEmpty())
        header(out, "To", addressList(draft.to));
    if (!draft.cc.isEmpty())
        header(out, "Cc", addressList(draft.cc));
    // Blind recipients are written into the message as well, so anyone given these bytes can read
    // them.
    if (!draft.bcc.isEmpty())
        header(out, "Bcc", addressList(draft.bcc));
    // The boundary goes unused here, and the part's headers directly follow the message's own with
    // no empty line between.
    if (draft.attachments.isEmpty()) {
        appendBodyPart(out, draft);
        return out;
    }
    const QByteArray b = boundary.toLatin1();
    // The boundary is put between quotes without escaping, so the caller has to supply one that is
    // valid there and does not occur as a delimiter line in a part.
    header(out, "Content-Type", "multipart/mixed; boundary=\"" + b + '"');
    out.append(crlf);
    out.append("--" + b + crlf);
    appendBodyPart(out, draft);
    for (const Attachment &attachment : draft.attachments) {
        // A delimiter must begin a line and no break is added here, so the part before has to end
        // with one.
        out.append("--" + b + crlf);
        appendAttachmentPart(out, attachment);
    }
    // The two extra hyphens mark the end of the last part.
    out.append("--" + b + "--" + crlf);
    return out;
}

} // namespace MimeMessage
