#include "BodyText.h"

#include <QStringDecoder>

#include <array>

namespace {

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard base64 (after the url alphabet is mapped), characters outside the
// alphabet skipped. Padding may only end the text, at most two "=", and the
// kept characters must come in groups of four.
std::optional<QByteArray> decodeBase64Slowly(const QString &text);

// Value of a character of either base64 alphabet, -1 for any other.
constexpr std::array<qint8, 128> base64Values = [] {
    std::array<qint8, 128> table{};
    for (auto &v : table)
        v = -1;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = qint8(i);
        table['a' + i] = qint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table['0' + i] = qint8(52 + i);
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    return table;
}();

std::optional<QByteArray> decodeBase64(const QString &text)
{
    // The usual case, alphabet characters and then at most the padding, is
    // decoded in one pass here; anything else takes the careful way, which
    // skips characters.
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype end = n;
    while (end > 0 && s[end - 1] == u'=')
        --end;
    // The text is padded by its length in characters.
    const qsizetype padding = (n - end) + (4 - n % 4) % 4;
    if (padding > 2)
        return std::nullopt;

    QByteArray out(end / 4 * 3 + 2, Qt::Uninitialized);
    char *o = out.data();
    quint32 group = 0;
    int inGroup = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = s[i];
        const int value = c < 128 ? base64Values[c] : -1;
        if (value < 0)
            return decodeBase64Slowly(text);
        group = (group << 6) | quint32(value);
        if (++inGroup == 4) {
            *o++ = char(group >> 16);
            *o++ = char(group >> 8);
            *o++ = char(group);
            group = 0;
            inGroup = 0;
        }
    }
    if (inGroup == 2) {
        *o++ = char(group >> 4);
    } else if (inGroup == 3) {
        *o++ = char(group >> 10);
        *o++ = char(group >> 2);
    }
    out.truncate(o - out.constData());
    return out;
}

std::optional<QByteArray> decodeBase64Slowly(const QString &text)
{
    QByteArray kept;
    kept.reserve(text.size() + 3);
    qsizetype padding = 0;
    for (QChar qc : text) {
        const char16_t u = qc.unicode();
        if (u >= 128)
            continue;
        char c = char(u);
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        if (c == '=') {
            ++padding;
            kept.append(c);
        } else if (isBase64Character(c)) {
            if (padding > 0)
                return std::nullopt;
            kept.append(c);
        }
    }
    // The text is padded by its length in characters, skipped ones included.
    const qsizetype remainder = text.size() % 4;
    if (remainder != 0) {
        padding += 4 - remainder;
        kept.append(4 - remainder, '=');
    }
    if (padding > 2 || kept.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(kept, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

} // namespace

namespace BodyText {

std::optional<QString> charset(const GmailPart &part)
{
    const auto contentType = part.header(u"Content-Type");
    if (!contentType)
        return std::nullopt;
    static const QString key = QStringLiteral("charset=");
    const qsizetype at = contentType->indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + key.size();
    qsizetype end = contentType->indexOf(u';', start);
    if (end < 0)
        end = contentType->size();
    auto trimmable = [](QChar c) { return c == u'"' || c == u'\'' || c == u' '; };
    qsizetype begin = start;
    while (begin < end && trimmable(contentType->at(begin)))
        ++begin;
    while (end > begin && trimmable(contentType->at(end - 1)))
        --end;
    return contentType->mid(begin, end - begin);
}

std::optional<QString> decode(const QString &data, const std::optional<QString> &charset)
{
    const auto bytes = decodeBase64(data);
    if (!bytes)
        return std::nullopt;
    return text(*bytes, charset);
}

QString text(const QByteArray &bytes, const std::optional<QString> &charset)
{
    // Qt reaches ICU's converters by IANA name for everything beyond its own
    // few encodings.
    auto named = [&]() -> std::optional<QString> {
        if (!charset || charset->isEmpty())
            return std::nullopt;
        QStringDecoder decoder(charset->toLatin1().constData(), QStringDecoder::Flag::Stateless);
        if (!decoder.isValid())
            return std::nullopt;
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    };

    // The ISO-2022 encodings (Japanese, Korean and Chinese mail) are 7-bit
    // and switch character sets with escape sequences: their bytes are always
    // valid UTF-8, and reading them as UTF-8 would show the escapes and
    // ASCII-coded kana. They go to their own converter first.
    if (charset && charset->startsWith(u"iso-2022", Qt::CaseInsensitive) && bytes.contains('\x1b')) {
        if (auto text = named())
            return *text;
    }

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    if (auto text = named())
        return *text;
    return QString::fromLatin1(bytes);
}

} // namespace BodyText
