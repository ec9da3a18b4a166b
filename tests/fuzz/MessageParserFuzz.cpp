// The message parser over any MIME tree, built straight from the input so
// that the fuzzer spends its time in the parser rather than in JSON syntax:
// part types, charsets, dispositions, Content-IDs, base64 that is valid,
// cut or wrong, and bodies of any bytes. Parsing gives the same result twice
// and keeps the message's ids on every record it makes.
#include "FuzzSupport.h"

#include "message/GmailDTO.h"
#include "database/GmailParser.h"

namespace {

// Indexed by the shape byte modulo the table size, so changing the length remaps what stored
// inputs build. Shape 0x42 is 66, and 66 % 12 = 6 picks application/pdf.
const char *const mimeTypes[] = {"text/plain", "text/html", "multipart/alternative", "multipart/related",
                                 "multipart/mixed", "image/png", "application/pdf", "message/rfc822",
                                 "TEXT/HTML", "multipart/x-unknown", "", "image/svg+xml"};
const char *const charsets[] = {"utf-8", "iso-8859-1", "windows-1252", "us-ascii", "iso-2022-jp", "shift_jis",
                                "x-unknown", "", "UTF-16", "koi8-r"};
const char *const headerNames[] = {"Subject", "From", "To", "Cc", "Content-ID", "Content-Disposition",
                                   "Message-ID", "In-Reply-To", "References", "Reply-To", "Date", "X-Other"};

// Bit 0 of the style drops the padding and bit 1 puts "=*" in the middle. The bytes "hi" encode to
// "aGk="; style 3 trims that to "aGk" and inserts at 3 / 2 = 1, giving "a=*Gk".
QString base64Url(const QByteArray &raw, uint8_t style)
{
    QByteArray encoded = raw.toBase64(QByteArray::Base64UrlEncoding
                                      | (style & 1 ? QByteArray::OmitTrailingEquals : QByteArray::Base64Option{}));
    if (style & 2) // damaged on purpose
        encoded.insert(encoded.size() / 2, "=*");
    return QString::fromLatin1(encoded);
}

// Consumes the input depth first, so adding or moving a read here shifts the meaning of the bytes
// after it. Once the input runs out, byte() yields 0 and chunk() yields nothing, which makes the
// part an empty text/plain leaf.
GmailPart part(Fuzz::Input &input, int depth)
{
    GmailPart p;
    const uint8_t shape = input.byte();
    p.partId = QString::number(depth) + u'.' + QString::number(shape);
    p.mimeType = QString::fromLatin1(mimeTypes[shape % std::size(mimeTypes)]);
    QList<GmailHeader> headers;
    const uint8_t charset = input.byte();
    headers.append({QStringLiteral("Content-Type"), *p.mimeType + QStringLiteral("; charset=\"")
                                                        + QString::fromLatin1(charsets[charset % std::size(charsets)])
                                                        + u'"'});
    const int extra = input.byte() % 4;
    for (int i = 0; i < extra; ++i) {
        const uint8_t name = input.byte();
        headers.append({QString::fromLatin1(headerNames[name % std::size(headerNames)]),
                        QString::fromUtf8(input.chunk())});
    }
    p.headers = headers;
    if (shape & 0x40)
        p.filename = QString::fromUtf8(input.chunk());

    // At depth 6 a multipart type falls through and gets a body like a leaf, which bounds the
    // recursion.
    if (p.mimeType->startsWith(QStringLiteral("multipart/")) && depth < 6) {
        QList<GmailPart> children;
        const int count = 1 + input.byte() % 4;
        // Input that ends right after the count leaves a multipart with an empty child list.
        for (int i = 0; i < count && !input.empty(); ++i)
            children.append(part(input, depth + 1));
        p.parts = children;
        return p;
    }
    GmailBody body;
    const uint8_t bodyStyle = input.byte();
    // Read before the style is examined, so an attachment part, which keeps only the byte count,
    // still moves the cursor past its body for the next sibling.
    const QByteArray raw = input.chunk();
    body.size = raw.size();
    // 0x10 wins over 0x20: style 0x30 gives an attachment id and no data.
    if (bodyStyle & 0x10)
        body.attachmentId = QStringLiteral("att-") + QString::number(bodyStyle);
    else if (bodyStyle & 0x20)
        body.data = QString::fromUtf8(raw); // not base64 at all
    else
        body.data = base64Url(raw, bodyStyle);
    p.body = body;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    Fuzz::Input input(data, size);
    GmailMessage message;
    message.id = QStringLiteral("msg1");
    message.threadId = QStringLiteral("thr1");
    message.labelIds = QStringList{QStringLiteral("INBOX")};
    // Takes any Latin-1 text up to the first zero byte, so the date need not be a number.
    message.internalDate = QString::fromLatin1(input.chunk());
    message.payload = part(input, 0);

    const ParsedMessage parsed = GmailParser::parse(message);
    FUZZ_CHECK(parsed == GmailParser::parse(message));
    FUZZ_CHECK(parsed.message.id == message.id && parsed.message.threadId == message.threadId);
    for (const AttachmentRecord &a : parsed.attachments)
        FUZZ_CHECK(a.messageId == message.id);

    return 0;
}
