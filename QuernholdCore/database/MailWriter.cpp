#include "MailWriter.h"

#include "database/Records.h"

namespace {

// Runs `perChunk` for the ids in order, at most idsPerStatement at a time,
// with the "?,?,..." list and the bound values of that chunk.
template<typename F>
void inChunks(const QStringList &ids, F perChunk)
{
    for (qsizetype start = 0; start < ids.size(); start += MailWriter::idsPerStatement) {
        const qsizetype count = std::min(MailWriter::idsPerStatement, ids.size() - start);
        SqlArguments arguments;
        arguments.reserve(count);
        for (qsizetype i = start; i < start + count; ++i)
            arguments.append(ids.at(i));
        perChunk(sqlPlaceholders(count), arguments);
    }
}

void collectStrings(Database &db, const QString &sql, const SqlArguments &arguments, QSet<QString> &into)
{
    Cursor cursor = db.queryArguments(sql, arguments);
    while (cursor.next())
        into.insert(cursor.row().text(0));
}

} // namespace

namespace MailWriter {

QSet<QString> save(Database &db, const QList<ParsedMessage> &messages)
{
    QSet<QString> touched;
    for (const ParsedMessage &parsed : messages) {
        const MessageRecord &message = parsed.message;
        const auto stored = db.fetchOne<QString>(QStringLiteral("SELECT thread_id FROM messages WHERE id = ?"), message.id);
        if (stored && *stored != message.threadId)
            touched.insert(*stored);

        Record::upsert(db, message);

        db.execute(QStringLiteral("DELETE FROM message_labels WHERE message_id = ?"), message.id);
        QSet<QString> seen;
        for (const QString &labelId : parsed.labelIds) {
            if (seen.contains(labelId))
                continue;
            seen.insert(labelId);
            Record::insert(db, MessageLabelRecord{message.id, labelId});
        }

        db.execute(QStringLiteral("DELETE FROM attachments WHERE message_id = ?"), message.id);
        for (AttachmentRecord attachment : parsed.attachments) {
            // The database numbers attachment rows anew on every save.
            attachment.id = std::nullopt;
            Record::insert(db, attachment);
        }

        touched.insert(message.threadId);
    }
    return touched;
}

void modifyThreadLabels(Database &db, const QString &threadId, const QStringList &add, const QStringList &remove)
{
    const QList<QString> messageIds = db.fetchAll<QString>(QStringLiteral("SELECT id FROM messages WHERE thread_id = ?"), threadId);
    const QString removeSql = QStringLiteral("DELETE FROM message_labels WHERE message_id = ? AND label_id IN (")
        + sqlPlaceholders(remove.size()) + u')';
    for (const QString &messageId : messageIds) {
        if (!remove.isEmpty()) {
            SqlArguments arguments{messageId};
            for (const QString &labelId : remove)
                arguments.append(labelId);
            db.executeArguments(removeSql, arguments);
        }
        for (const QString &labelId : add) {
            db.execute(QStringLiteral("INSERT OR IGNORE INTO message_labels (message_id, label_id) VALUES (?, ?)"), messageId,
                       labelId);
        }
    }
}

QSet<QString> deleteMessages(Database &db, const QStringList &messageIds)
{
    QSet<QString> threads;
    inChunks(messageIds, [&](const QString &placeholders, const SqlArguments &arguments) {
        collectStrings(db, QStringLiteral("SELECT DISTINCT thread_id FROM messages WHERE id IN (") + placeholders + u')',
                       arguments, threads);
        db.executeArguments(QStringLiteral("DELETE FROM messages WHERE id IN (") + placeholders + u')', arguments);
    });
    return threads;
}

QSet<QString> existingMessageIds(Database &db, const QStringList &among)
{
    QSet<QString> existing;
    inChunks(among, [&](const QString &placeholders, const SqlArguments &arguments) {
        collectStrings(db, QStringLiteral("SELECT id FROM messages WHERE id IN (") + placeholders + u')', arguments, existing);
    });
    return existing;
}

QSet<QString> threadIds(Database &db, const QStringList &forMessages)
{
    QSet<QString> threads;
    inChunks(forMessages, [&](const QString &placeholders, const SqlArguments &arguments) {
        collectStrings(db, QStringLiteral("SELECT DISTINCT thread_id FROM messages WHERE id IN (") + placeholders + u')',
                       arguments, threads);
    });
    return threads;
}

} // namespace MailWriter
