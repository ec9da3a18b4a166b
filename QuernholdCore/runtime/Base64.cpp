#include "Base64.h"

#include "LargeBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both digits of each 12-bit value, so that three bytes take two look-ups.
constexpr auto digitPairs = [] {
    std::array<char, 4096 * 2> pairs{};
    for (int v = 0; v < 4096; ++v) {
        pairs[std::size_t(v) * 2] = alphabet[v >> 6];
        pairs[std::size_t(v) * 2 + 1] = alphabet[v & 63];
    }
    return pairs;
}();

// The value of each digit; `invalid` for every other byte, "=" included.
constexpr quint8 invalid = 0x80;
constexpr auto digitValues = [] {
    std::array<quint8, 256> values{};
    for (auto &v : values)
        v = invalid;
    for (int i = 0; i < 64; ++i)
        values[std::size_t(quint8(alphabet[i]))] = quint8(i);
    return values;
}();

// Writes the padded text of `n` bytes at `out`, which has room for it.
char *encode(char *out, const uchar *in, qsizetype n)
{
    const uchar *const wholeEnd = in + n / 3 * 3;
    for (; in != wholeEnd; in += 3, out += 4) {
        const quint32 v = quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
        std::memcpy(out, &digitPairs[std::size_t(v >> 12) * 2], 2);
        std::memcpy(out + 2, &digitPairs[std::size_t(v & 0xFFF) * 2], 2);
    }
    switch (n % 3) {
    case 1: {
        const quint32 v = quint32(in[0]) << 16;
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = '=';
        out[3] = '=';
        return out + 4;
    }
    case 2: {
        const quint32 v = quint32(in[0]) << 16 | quint32(in[1]) << 8;
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = '=';
        return out + 4;
    }
    default:
        return out;
    }
}

// Room for `extra` more bytes at the end of `out`; returns where they go.
char *grow(QByteArray &out, qsizetype extra)
{
    const qsizetype held = out.size();
    out.resize(held + extra);
    return out.data() + held;
}

} // namespace

namespace Base64 {

void append(QByteArray &out, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    encode(grow(out, encodedSize(bytes.size())), reinterpret_cast<const uchar *>(bytes.data()), bytes.size());
}

void appendLines(QByteArray &out, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    constexpr qsizetype lineBytes = 57; // 76 digits
    char *to = grow(out, linesSize(bytes.size()));
    const auto *from = reinterpret_cast<const uchar *>(bytes.data());
    for (qsizetype left = bytes.size(); left > 0; left -= lineBytes, from += lineBytes) {
        to = encode(to, from, std::min(lineBytes, left));
        *to++ = '\r';
        *to++ = '\n';
    }
}

std::optional<QByteArray> decode(QByteArrayView text)
{
    qsizetype length = text.size();
    // One or two "=" may end text whose length is a multiple of four; any
    // other "=" is outside the alphabet.
    if (length > 0 && length % 4 == 0 && text[length - 1] == '=')
        length -= length >= 2 && text[length - 2] == '=' ? 2 : 1;
    const auto *in = reinterpret_cast<const uchar *>(text.data());
    const uchar *const wholeEnd = in + length / 4 * 4;
    // Each digit is six bits; bits short of a whole byte at the end are dropped.
    const qsizetype size = length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
    QByteArray out;
    reserveLarge(out, size);
    out.resize(size);
    auto *to = reinterpret_cast<uchar *>(out.data());
    quint8 bad = 0;
    for (; in != wholeEnd; in += 4, to += 3) {
        const quint8 a = digitValues[in[0]], b = digitValues[in[1]], c = digitValues[in[2]], d = digitValues[in[3]];
        bad |= a | b | c | d;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | d;
        to[0] = uchar(v >> 16);
        to[1] = uchar(v >> 8);
        to[2] = uchar(v);
    }
    quint32 v = 0;
    const qsizetype rest = length % 4;
    for (qsizetype i = 0; i < rest; ++i) {
        const quint8 digit = digitValues[in[i]];
        bad |= digit;
        v = v << 6 | (digit & 63);
    }
    if (bad & invalid)
        return std::nullopt;
    if (rest == 2) {
        to[0] = uchar(v >> 4);
    } else if (rest == 3) {
        to[0] = uchar(v >> 10);
        to[1] = uchar(v >> 2);
    }
    return out;
}

} // namespace Base64
