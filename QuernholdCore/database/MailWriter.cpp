#include "MailWriter.h"

#include "MailAction.h"
#include "Records.h"

namespace {

// Runs `perChunk` for the ids in order, at most idsPerStatement at a time,
// with the chunk bound as one JSON array (read with json_each in the SQL).
template<typename F>
void inChunks(const QStringList &ids, F perChunk)
{
    for (qsizetype start = 0; start < ids.size(); start += MailWriter::idsPerStatement)
        perChunk(sqlJsonArray(ids.mid(start, MailWriter::idsPerStatement)));
}

void collectStrings(Database &db, const QString &sql, const QString &ids, QSet<QString> &into)
{
    Cursor cursor = db.query(sql, ids);
    while (cursor.next())
        into.insert(cursor.row().text(0));
}

// How insertRows splits its rows over statements.
enum class Chunks {
    // As many rows as fit, then the rest: the fewest statements, for rows
    // whose statements have a cost of their own (the search index's flush).
    Fewest,
    // Power-of-two counts (statementChunks), for rows whose number varies
    // from call to call.
    Cached,
};

// Runs one INSERT of the given head ("INSERT INTO t (a, b) VALUES ") and
// tail (a conflict clause or nothing) for the rows in order, several rows per
// statement; `values` gives the bound values of one row.
template<typename Item, typename Values>
void insertRows(Database &db, const QString &head, const QString &tail, qsizetype columns, const QList<Item> &items,
                Chunks chunking, Values values)
{
    // SQLite binds at most 32766 values per statement; stay well below.
    const qsizetype rowsPerStatement = std::max<qsizetype>(1, 2000 / columns);
    QList<qsizetype> counts;
    if (chunking == Chunks::Cached) {
        counts = statementChunks(items.size(), rowsPerStatement);
    } else {
        for (qsizetype left = items.size(); left > 0; left -= rowsPerStatement)
            counts.append(std::min(rowsPerStatement, left));
    }
    const QString rowPlaceholders = u'(' + sqlPlaceholders(columns) + u')';
    qsizetype start = 0;
    for (const qsizetype count : counts) {
        QStringList rows;
        SqlArguments arguments;
        arguments.reserve(count * columns);
        for (qsizetype i = start; i < start + count; ++i) {
            rows << rowPlaceholders;
            arguments += values(items.at(i));
        }
        db.executeArguments(head + rows.join(u',') + tail, arguments);
        start += count;
    }
}

template<typename R>
QString insertHead()
{
    return QStringLiteral("INSERT INTO ") + QString::fromLatin1(R::databaseTableName) + QStringLiteral(" (")
        + Record::columnNames<R>().join(QStringLiteral(", ")) + QStringLiteral(") VALUES ");
}

// Inserts each message row, or updates every column of the stored row in
// place: never delete and insert, so that rows referring to it by cascading
// keys (its classifications) survive.
//
// Many rows go in one statement because of the full-text index: every
// statement that writes it (through the triggers) makes it flush what it
// holds into a new segment when the statement ends, and segments are merged
// as they pile up. A statement per message would cost a flush and its merges
// per message.
void upsertMessages(Database &db, const QList<ParsedMessage> &messages)
{
    static const QString head = insertHead<MessageRecord>();
    static const QString conflictClause = [] {
        QStringList assignments;
        for (const QString &column : Record::columnNames<MessageRecord>()) {
            if (column != u"id")
                assignments << column + QStringLiteral(" = excluded.") + column;
        }
        return QStringLiteral(" ON CONFLICT (id) DO UPDATE SET ") + assignments.join(QStringLiteral(", "));
    }();
    static const qsizetype columns = Record::columnNames<MessageRecord>().size();
    insertRows(db, head, conflictClause, columns, messages, Chunks::Fewest,
               [](const ParsedMessage &parsed) { return Record::databaseValues(parsed.message); });
}

const QString threadsOfMessages =
    QStringLiteral("SELECT DISTINCT thread_id FROM messages WHERE id IN (SELECT value FROM json_each(?))");

} // namespace

namespace MailWriter {

QSet<QString> save(Database &db, const QList<ParsedMessage> &messages)
{
    QSet<QString> touched;
    if (messages.isEmpty())
        return touched;

    // Where each message stands before anything is written.
    QStringList ids;
    ids.reserve(messages.size());
    for (const ParsedMessage &parsed : messages)
        ids.append(parsed.message.id);
    QHash<QString, QString> threadOf;
    inChunks(ids, [&](const QString &chunk) {
        Cursor cursor = db.query(QStringLiteral("SELECT id, thread_id FROM messages WHERE id IN (SELECT value FROM json_each(?))"),
                                 chunk);
        while (cursor.next())
            threadOf.insert(cursor.row().text(0), cursor.row().text(1));
    });
    QStringList stored;
    for (auto it = threadOf.cbegin(); it != threadOf.cend(); ++it)
        stored.append(it.key());

    // A message that moved names its old thread too; one that comes twice in
    // the list moves from where its earlier copy put it, and its last copy is
    // what stays.
    QHash<QString, qsizetype> lastCopy;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MessageRecord &message = messages.at(i).message;
        if (const auto it = threadOf.constFind(message.id); it != threadOf.constEnd() && *it != message.threadId)
            touched.insert(*it);
        threadOf.insert(message.id, message.threadId);
        touched.insert(message.threadId);
        lastCopy.insert(message.id, i);
    }

    upsertMessages(db, messages);

    // Replace labels and attachments. Only messages stored before can have
    // rows to clear: the foreign keys allow none for a message not stored.
    inChunks(stored, [&](const QString &chunk) {
        db.execute(QStringLiteral("DELETE FROM message_labels WHERE message_id IN (SELECT value FROM json_each(?))"), chunk);
        db.execute(QStringLiteral("DELETE FROM attachments WHERE message_id IN (SELECT value FROM json_each(?))"), chunk);
    });

    QList<MessageLabelRecord> labels;
    QList<AttachmentRecord> attachments;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ParsedMessage &parsed = messages.at(i);
        if (lastCopy.value(parsed.message.id) != i)
            continue;
        QSet<QString> seen;
        for (const QString &labelId : parsed.labelIds) {
            if (seen.contains(labelId))
                continue;
            seen.insert(labelId);
            labels.append({parsed.message.id, labelId});
        }
        for (AttachmentRecord attachment : parsed.attachments) {
            // The database numbers attachment rows anew on every save.
            attachment.id = std::nullopt;
            attachments.append(std::move(attachment));
        }
    }
    static const QString labelHead = insertHead<MessageLabelRecord>();
    static const QString attachmentHead = insertHead<AttachmentRecord>();
    insertRows(db, labelHead, QString(), Record::columnNames<MessageLabelRecord>().size(), labels, Chunks::Cached,
               [](const MessageLabelRecord &r) { return Record::databaseValues(r); });
    insertRows(db, attachmentHead, QString(), Record::columnNames<AttachmentRecord>().size(), attachments, Chunks::Cached,
               [](const AttachmentRecord &r) { return Record::databaseValues(r); });
    return touched;
}

void modifyThreadLabels(Database &db, const QString &threadId, const QStringList &add, const QStringList &remove)
{
    const QList<QString> messageIds = db.fetchAll<QString>(QStringLiteral("SELECT id FROM messages WHERE thread_id = ?"), threadId);
    const QString removed = sqlJsonArray(remove);
    for (const QString &messageId : messageIds) {
        if (!remove.isEmpty()) {
            db.execute(QStringLiteral("DELETE FROM message_labels WHERE message_id = ? AND label_id IN (SELECT value FROM "
                                      "json_each(?))"),
                       messageId, removed);
        }
        for (const QString &labelId : add) {
            db.execute(QStringLiteral("INSERT OR IGNORE INTO message_labels (message_id, label_id) VALUES (?, ?)"), messageId,
                       labelId);
        }
    }
}

QSet<QString> setMessageLabels(Database &db, const QList<QPair<QString, QStringList>> &labelLists)
{
    QStringList ids;
    ids.reserve(labelLists.size());
    for (const auto &[id, labels] : labelLists)
        ids.append(id);
    const QSet<QString> present = existingMessageIds(db, ids);
    QStringList changed;
    for (const auto &[id, labels] : labelLists) {
        if (!present.contains(id))
            continue;
        changed.append(id);
        db.execute(QStringLiteral("DELETE FROM message_labels WHERE message_id = ?"), id);
        QSet<QString> seen;
        for (const QString &label : labels) {
            if (seen.contains(label))
                continue;
            seen.insert(label);
            db.execute(QStringLiteral("INSERT INTO message_labels (message_id, label_id) VALUES (?, ?)"), id, label);
        }
    }
    return threadIds(db, changed);
}

QSet<QString> removeLabel(Database &db, const QString &labelId)
{
    const QList<QString> threads = db.fetchAll<QString>(
        QStringLiteral("SELECT DISTINCT m.thread_id FROM message_labels l JOIN messages m ON m.id = l.message_id "
                       "WHERE l.label_id = ?"),
        labelId);
    db.execute(QStringLiteral("DELETE FROM message_labels WHERE label_id = ?"), labelId);
    return QSet<QString>(threads.cbegin(), threads.cend());
}

void reapplyPending(Database &db, const QSet<QString> &threadIds)
{
    if (threadIds.isEmpty())
        return;
    const QList<OutboxRecord> rows = db.fetchAll<OutboxRecord>(QStringLiteral("SELECT * FROM outbox ORDER BY id"));
    for (const OutboxRecord &row : rows) {
        if (!threadIds.contains(row.threadId))
            continue;
        const std::optional<MailAction> action = MailAction::fromOutbox(row.kind, row.payload);
        if (!action)
            continue;
        const MailAction::Delta delta = action->localDelta();
        modifyThreadLabels(db, row.threadId, delta.add, delta.remove);
    }
}

QSet<QString> deleteMessages(Database &db, const QStringList &messageIds)
{
    QSet<QString> threads;
    inChunks(messageIds, [&](const QString &chunk) {
        collectStrings(db, threadsOfMessages, chunk, threads);
        db.execute(QStringLiteral("DELETE FROM messages WHERE id IN (SELECT value FROM json_each(?))"), chunk);
    });
    return threads;
}

QSet<QString> existingMessageIds(Database &db, const QStringList &among)
{
    QSet<QString> existing;
    inChunks(among, [&](const QString &chunk) {
        collectStrings(db, QStringLiteral("SELECT id FROM messages WHERE id IN (SELECT value FROM json_each(?))"), chunk,
                       existing);
    });
    return existing;
}

QSet<QString> threadIds(Database &db, const QStringList &forMessages)
{
    QSet<QString> threads;
    inChunks(forMessages, [&](const QString &chunk) { collectStrings(db, threadsOfMessages, chunk, threads); });
    return threads;
}

} // namespace MailWriter
