/*
 * Turns encoded words into text in two stages and splices the result into an output string.
 * wordAt() checks the syntax at each "=?" and undoes base64 or Q into raw bytes; decode() gathers
 * the bytes of neighbouring words and has BodyText::text() convert them. A candidate that fails
 * yields nothing, and its characters are copied verbatim with the plain text around it.
 */
#include "EncodedWords.h"

#include "BodyText.h"

#include <QByteArray>

#include <algorithm>

#include <optional>

namespace {

struct Word {
    qsizetype begin = 0;
    qsizetype end = 0; // one past the closing "?="
    QString charset;
    QByteArray bytes;
};

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Undoes Q encoding: "_" is a space, "=XX" a byte in hex, other characters up to 0x7E stand for
// themselves. "Caf=C3=A9" gives the bytes 43 61 66 C3 A9.
std::optional<QByteArray> qDecoded(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() > 0x7E)
            return std::nullopt;
        if (c == u'_') {
            out.append(' ');
        } else if (c == u'=') {
            if (i + 2 >= text.size())
                return std::nullopt;
            bool ok = false;
            const int byte = text.mid(i + 1, 2).toInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            out.append(char(byte));
            i += 2;
        } else {
            out.append(char(c.unicode()));
        }
    }
    return out;
}

// The encoded word starting at `at` ("=?"), or nothing when none starts there.
std::optional<Word> wordAt(const QString &text, qsizetype at)
{
    // In "=?utf-8?Q?Hi?=" with `at` 0, charsetEnd is 7, the encoding letter sits at 8, the payload
    // begins at 10 and close is 12, so the word ends at 14.
    const qsizetype charsetEnd = text.indexOf(u'?', at + 2);
    if (charsetEnd < 0 || charsetEnd == at + 2 || charsetEnd + 2 >= text.size() || text.at(charsetEnd + 2) != u'?')
        return std::nullopt;
    const QChar encoding = text.at(charsetEnd + 1).toUpper();
    if (encoding != u'B' && encoding != u'Q')
        return std::nullopt;
    const qsizetype payloadBegin = charsetEnd + 3;
    // The search must start at the payload: in "=?utf-8?Q?=41?=" the separator before it and the
    // payload's first "=" also form "?=".
    const qsizetype close = text.indexOf(QStringLiteral("?="), payloadBegin);
    if (close < 0)
        return std::nullopt;
    QStringView charset = QStringView(text).mid(at + 2, charsetEnd - at - 2);
    const QStringView payload = QStringView(text).mid(payloadBegin, close - payloadBegin);
    for (QChar c : charset)
        if (isSpace(c))
            return std::nullopt;
    for (QChar c : payload)
        if (isSpace(c))
            return std::nullopt;
    // A language after "*" ("utf-8*en") is not part of the charset's name.
    if (const qsizetype star = charset.indexOf(u'*'); star >= 0)
        charset = charset.left(star);

    Word word;
    word.begin = at;
    word.end = close + 2;
    word.charset = charset.toString().toLower();
    if (encoding == u'B') {
        const auto decoded =
            QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        word.bytes = *decoded;
    } else {
        const auto decoded = qDecoded(payload);
        if (!decoded)
            return std::nullopt;
        word.bytes = *decoded;
    }
    return word;
}

} // namespace

QString EncodedWords::decode(const QString &text)
{
    if (!text.contains(QStringLiteral("=?")))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0; // text before this index is in `out` or decoded
    std::optional<Word> run; // adjacent words of one charset, not yet converted
    auto flush = [&] {
        if (run) {
            out.append(BodyText::text(run->bytes, run->charset));
            run.reset();
        }
    };
    qsizetype at = text.indexOf(QStringLiteral("=?"));
    while (at >= 0) {
        std::optional<Word> word = wordAt(text, at);
        if (!word) {
            // `copied` stays where it is, so the rejected characters become part of the next
            // `between` or of the tail.
            at = text.indexOf(QStringLiteral("=?"), at + 1);
            continue;
        }
        const QStringView between = QStringView(text).mid(copied, at - copied);
        const bool onlySpace = std::all_of(between.begin(), between.end(), isSpace);
        const bool follows = run && onlySpace;
        // "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=" collects C3 A9 in one run and becomes "é"; converted
        // separately, neither byte is valid UTF-8.
        if (follows && run->charset == word->charset) {
            run->bytes.append(word->bytes);
            run->end = word->end;
        } else {
            // The pending run precedes `between` in the text, so it has to be written first.
            flush();
            if (!follows)
                out.append(between);
            run = std::move(word);
        }
        copied = run->end;
        at = text.indexOf(QStringLiteral("=?"), copied);
    }
    flush();
    out.append(QStringView(text).mid(copied));
    return out;
}
