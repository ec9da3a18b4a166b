#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Standard Base64 (RFC 4648 alphabet, "=" padding) for large bodies: an
// attachment is written straight into the room set aside for it, without a
// temporary copy per block, and read back the same way. The text is the same
// as QByteArray::toBase64 and fromBase64Encoding give; Qt's codec goes a
// character at a time, which made it the largest cost of uploading a large
// attachment.
namespace Base64 {

// Length of the padded Base64 text of `bytes` bytes.
constexpr qsizetype encodedSize(qsizetype bytes)
{
    return (bytes + 2) / 3 * 4;
}

// Length of the same text cut into lines of 76 digits, each ending in CRLF
// (the last line may be shorter).
constexpr qsizetype linesSize(qsizetype bytes)
{
    const qsizetype digits = encodedSize(bytes);
    return digits + (digits + 75) / 76 * 2;
}

// Appends the padded Base64 text of `bytes` to `out`. Chunks of one stream
// may be appended one after another when all but the last are a multiple of
// three bytes long.
void append(QByteArray &out, QByteArrayView bytes);

// Appends the text as MIME writes it: lines of 76 digits, each ending in CRLF.
void appendLines(QByteArray &out, QByteArrayView bytes);

// The bytes of padded or unpadded Base64 text, or nothing when it holds a
// character outside the alphabet or misplaced padding. Accepts and refuses
// exactly what fromBase64Encoding does with AbortOnBase64DecodingErrors.
std::optional<QByteArray> decode(QByteArrayView text);

} // namespace Base64
