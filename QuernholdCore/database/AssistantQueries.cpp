/*
 * Runs the assistant's mailbox reads on the pool's readers and turns a message into short plain
 * text. The asynchronous functions hand the pool a lambda and return its task; the lambda calls a
 * synchronous function, either in MailQueries or the overload below that takes a Database.
 * readableText() touches no database and works on a record already loaded. Both text paths share
 * one trimming helper, each with its own test for what counts as space.
 */
#include "AssistantQueries.h"

#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "message/HTMLText.h"

#include <QTextBoundaryFinder>

namespace AssistantQueries {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// White space and line breaks: every separator (space, line, paragraph),
// U+000A to U+000D and U+0085. The tab is not among them.
bool isSpaceOrLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

template<typename Predicate>
QString trimmed(const QString &text, Predicate trim)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trim(text.at(begin)))
        ++begin;
    while (end > begin && trim(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// These are plain functions returning the pool's task rather than coroutines
// of their own: the lambdas then capture ordinary parameters, never the
// parameter copies of a coroutine frame.
QCoro::Task<QList<ThreadSummary>> threads(const MailDatabase &database, ThreadFilter filter, int limit)
{
    // The function returns the task without waiting for the read, so the lambda owns the filter; a
    // reference to the parameter would dangle.
    return database.pool().read(
        [filter = std::move(filter), limit](Database &db) { return MailQueries::threads(db, filter, limit); });
}

QCoro::Task<std::optional<ThreadDetail>> thread(const MailDatabase &database, QString id)
{
    return database.pool().read([id = std::move(id)](Database &db) { return MailQueries::thread(db, id); });
}

QCoro::Task<std::optional<QString>> threadID(const MailDatabase &database, QString messageId)
{
    return database.pool().read(
        [messageId = std::move(messageId)](Database &db) { return threadID(db, messageId); });
}

QCoro::Task<QList<EmailAddress>> contacts(const MailDatabase &database, QString text, int limit)
{
    return database.pool().read(
        [text = std::move(text), limit](Database &db) { return contacts(db, text, limit); });
}

std::optional<QString> threadID(Database &db, const QString &messageId)
{
    return db.fetchOne<QString>(QStringLiteral("SELECT thread_id FROM messages WHERE id = ?"), messageId);
}

QList<EmailAddress> contacts(Database &db, const QString &text, int limit)
{
    // Not escaped on purpose: "%" and "_" keep their LIKE meaning.
    const QString pattern = QLatin1Char('%') + trimmed(text, isHorizontalSpace) + QLatin1Char('%');
    // Blank text gives the pattern "%%", which matches every sender with an address. Spellings of
    // an address that differ only in ASCII case count as one contact, and SQLite picks which row
    // of the group supplies the name and spelling.
    QList<EmailAddress> out;
    Cursor cursor = db.query(QStringLiteral("SELECT from_name, from_email, COUNT(*) AS count FROM messages\n"
                                            "WHERE from_email IS NOT NULL AND (from_name LIKE ? OR from_email LIKE ?)\n"
                                            "GROUP BY lower(from_email) ORDER BY count DESC LIMIT ?"),
                             pattern, pattern, qint64(limit));
    while (cursor.next()) {
        const Row row = cursor.row();
        out.append(EmailAddress{row.optionalText(0), row.text(1)});
    }
    return out;
}

QString readableText(const MessageRecord &message, int limit)
{
    // Presence decides, not content: a trimmed body that is present but empty is used as it is,
    // and the later choices are not tried.
    QString source;
    if (message.bodyTrimmed && message.bodyHtml)
        source = HTMLText::strip(*message.bodyTrimmed);
    else if (message.bodyTrimmed)
        source = *message.bodyTrimmed;
    else if (message.bodyPlain)
        source = *message.bodyPlain;
    else if (message.snippet)
        source = *message.snippet;

    const QString text = trimmed(source, isSpaceOrLineBreak);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype cut = 0;
    // Steps over whole graphemes so that a combined accent or emoji is not split. With limit 3,
    // "abc" meets its end at the third step and comes back whole, while "abcd" leaves cut at 3 and
    // becomes "abc…": the mark comes on top of the limit.
    while (characters < std::max(limit, 0)) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next >= text.size())
            return text;
        cut = next;
        ++characters;
    }
    // Holds only for empty text with a limit of zero or less, which stays empty instead of
    // becoming a lone "…".
    if (cut >= text.size())
        return text;
    return text.left(cut) + QChar(0x2026);
}

} // namespace AssistantQueries
