// Quote matching over any conversation: the comparison key is stable and
// holds only letters, marks and numbers, and the matcher answers exactly for
// the messages whose trimmed body is present, naming only earlier messages.
#include "FuzzSupport.h"

#include "database/Records.h"
#include "database/QuoteMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    Fuzz::Input input(data, size);

    // Up to six messages: a flag byte, then the body, then the trimmed body.
    QList<MessageRecord> messages;
    while (!input.empty() && messages.size() < 6) {
        MessageRecord m;
        m.id = QStringLiteral("m%1").arg(messages.size());
        m.threadId = QStringLiteral("t");
        const uint8_t flags = input.byte();
        const QString body = QString::fromUtf8(input.chunk());
        if (flags & 1)
            m.bodyHtml = body;
        else
            m.bodyPlain = body;
        if (flags & 2)
            m.bodyTrimmed = QString::fromUtf8(input.chunk());
        messages.append(m);
    }

    for (const MessageRecord &m : messages) {
        const QString text = m.bodyHtml.value_or(m.bodyPlain.value_or(QString()));
        const QString key = QuoteMatcher::key(text);
        FUZZ_CHECK(key == QuoteMatcher::key(text));
        for (qsizetype k = 0; k < key.size(); ++k) {
            const char32_t c = key[k].isHighSurrogate() && k + 1 < key.size()
                ? QChar::surrogateToUcs4(key[k], key[k + 1]) : key[k].unicode();
            if (QChar::requiresSurrogates(c))
                ++k;
            FUZZ_CHECK(QChar::isLetterOrNumber(c) || QChar::isMark(c));
        }
    }

    const QHash<QString, QuotedReply> replies = QuoteMatcher::quotedReplies(messages);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MessageRecord &m = messages[i];
        FUZZ_CHECK(replies.contains(m.id) == m.bodyTrimmed.has_value());
        if (!replies.contains(m.id))
            continue;
        const QuotedReply reply = replies.value(m.id);
        for (const QString &earlier : reply.ids()) {
            bool before = false;
            for (qsizetype j = 0; j < i; ++j)
                before = before || messages[j].id == earlier;
            FUZZ_CHECK(before);
        }
    }
    return 0;
}
