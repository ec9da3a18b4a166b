#include "QuoteMatcher.h"

#include "Records.h"

#include "message/HTMLText.h"
#include "message/TextCategories.h"

#include <QTextBoundaryFinder>

size_t qHash(const QuotedReply &reply, size_t seed)
{
    return qHashMulti(seed, int(reply.kind()), reply.ids());
}

namespace {

// A message whose own text is shorter than this is too generic to be
// recognised reliably inside a quote.
constexpr int minimumOwnKeyLength = 16;
// Only the beginning of an earlier message is looked for, which keeps each
// test short and survives a quote that was cut off further down.
constexpr int probeLength = 60;

// Code-unit position after the first `count` user-perceived characters (the
// whole text when it has fewer), and how many were passed.
std::pair<qsizetype, int> afterCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int passed = 0;
    qsizetype position = 0;
    while (passed < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        position = next;
        ++passed;
    }
    return {position, passed};
}

bool isCharacterBoundary(const QString &text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

struct Probe {
    QString id;
    QString text;
};

} // namespace

namespace QuoteMatcher {

QString key(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower.at(i);
        if (c.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, lower.at(i + 1));
            if (isLetterMarkOrNumber(QChar::category(point))) {
                out.append(c);
                out.append(lower.at(i + 1));
            }
            ++i;
        } else if (!c.isSurrogate() && isLetterMarkOrNumber(c.category())) {
            out.append(c);
        }
    }
    // Composed form, so that canonically equivalent spellings compare equal.
    return out.normalized(QString::NormalizationForm_C);
}

QHash<QString, QuotedReply> quotedReplies(const QList<MessageRecord> &messages)
{
    QHash<QString, QuotedReply> replies;
    QList<Probe> probes;
    for (const MessageRecord &message : messages) {
        const bool isHtml = message.bodyHtml && !message.bodyHtml->isEmpty();
        const QString fullText = isHtml ? *message.bodyHtml : message.bodyPlain.value_or(QString());
        const auto keyOf = [isHtml](const QString &text) { return key(isHtml ? HTMLText::strip(text) : text); };

        const QString fullKey = keyOf(fullText);
        QString ownKey = fullKey;
        if (message.bodyTrimmed) {
            const QString trimmedKey = keyOf(*message.bodyTrimmed);
            ownKey = trimmedKey;
            const bool isPrefix = fullKey.startsWith(trimmedKey) && isCharacterBoundary(fullKey, trimmedKey.size());
            const QString quoteKey = isPrefix ? fullKey.mid(trimmedKey.size()) : fullKey;
            QStringList found;
            for (auto probe = probes.crbegin(); probe != probes.crend(); ++probe) {
                if (quoteKey.contains(probe->text))
                    found.append(probe->id);
            }
            replies.insert(message.id, found.isEmpty() ? QuotedReply::unmatched() : QuotedReply::earlier(found));
        }
        const auto [probeEnd, length] = afterCharacters(ownKey, probeLength);
        if (length >= minimumOwnKeyLength)
            probes.append({message.id, ownKey.left(probeEnd)});
    }
    return replies;
}

} // namespace QuoteMatcher
