/*
 * Recomputes thread rows from stored messages in chunks. For each chunk, refreshChunk reads the
 * messages, their labels and the existing thread labels into memory, then threadRecord condenses
 * each thread into one record and the union of its labels. All reads come before the writes, which
 * run inside ThreadCounts::rewriteThreads so the counts move once per chunk.
 */
#include "ThreadIndexer.h"

#include "database/MailWriter.h"
#include "database/ThreadCounts.h"
#include "database/Records.h"
#include "message/EmailAddress.h"
#include "message/Mailbox.h"

#include <QHash>
#include <QList>

namespace {

// One message of the thread as the indexer reads it.
struct MessageRow {
    QString id;
    std::optional<QString> fromName;
    std::optional<QString> fromEmail;
    std::optional<QString> subject;
    std::optional<QString> snippet;
    qint64 internalDate = 0;
    bool hasAttachments = false;
};

const QString draftLabel = QStringLiteral("DRAFT");
const QString unreadLabel = QStringLiteral("UNREAD");
const QString starredLabel = QStringLiteral("STARRED");
const QString trashLabel = QStringLiteral("TRASH");
const QString spamLabel = QStringLiteral("SPAM");

// What the indexer reads of one thread: its messages in date order and the
// labels of each.
struct ThreadRows {
    QList<MessageRow> messages;
    // Keyed by message id; a message without labels has no entry.
    QHash<QString, QSet<QString>> labelsOf;
};

// Up to this many threads are read with one statement, and up to this many
// label rows written with one.
constexpr qsizetype idsPerStatement = MailWriter::idsPerStatement;

// Needs at least one message, in ascending date order, and an empty `threadLabels`, which it fills
// with the labels of all messages, drafts included.
ThreadRecord threadRecord(const QString &threadId, const ThreadRows &rows, QSet<QString> &threadLabels)
{
    const QList<MessageRow> &all = rows.messages;
    // Gives the lambda something lasting to refer to when a message has no labels.
    static const QSet<QString> none;
    auto labels = [&](const MessageRow &message) -> const QSet<QString> & {
        const auto it = rows.labelsOf.constFind(message.id);
        return it == rows.labelsOf.constEnd() ? none : *it;
    };
    for (const QSet<QString> &set : rows.labelsOf)
        threadLabels.unite(set);

    // Drafts stay out of the participants, the message count and the latest message, so an unsent
    // reply does not move the thread in a list ordered by date.
    QList<const MessageRow *> shown;
    for (const MessageRow &message : all) {
        if (!labels(message).contains(draftLabel))
            shown.append(&message);
    }
    // A thread of drafts alone shows them all, which also keeps `shown` from being empty below.
    if (shown.isEmpty()) {
        for (const MessageRow &message : all)
            shown.append(&message);
    }
    const MessageRow &latest = *shown.last();

    QList<EmailAddress> participants;
    QSet<QString> participantKeys;
    for (const MessageRow *message : shown) {
        // Addresses differing only in case count as one participant, under the name seen first.
        // Messages without an address share the empty key and so give one entry together.
        const QString key = message->fromEmail.value_or(QString()).toLower();
        if (participantKeys.contains(key))
            continue;
        participantKeys.insert(key);
        participants.append(EmailAddress{message->fromName, message->fromEmail.value_or(QString())});
    }

    // The oldest message with a non-empty subject decides, even if it is a draft.
    QString subject = QStringLiteral("(No subject)");
    for (const MessageRow &message : all) {
        if (message.subject && !message.subject->isEmpty()) {
            subject = *message.subject;
            break;
        }
    }

    qint64 unread = 0;
    bool attachments = false;
    // These start true and are narrowed by each message: with two of three messages in the trash,
    // the thread is not trashed. One unread message or attachment, by contrast, is enough to mark
    // the thread.
    bool trashed = true;
    bool spam = true;
    for (const MessageRow &message : all) {
        const QSet<QString> &set = labels(message);
        unread += set.contains(unreadLabel) ? 1 : 0;
        attachments = attachments || message.hasAttachments;
        trashed = trashed && set.contains(trashLabel);
        spam = spam && set.contains(spamLabel);
    }

    ThreadRecord thread;
    thread.id = threadId;
    thread.subject = subject;
    thread.snippet = latest.snippet.value_or(QString());
    thread.lastMessageAt = latest.internalDate;
    // Two sent messages and a draft count as 2, while the unread count covers all three.
    thread.messageCount = shown.size();
    thread.unreadCount = unread;
    thread.isStarred = threadLabels.contains(starredLabel);
    thread.hasAttachments = attachments;
    thread.hasDraft = threadLabels.contains(draftLabel);
    thread.isTrashed = trashed;
    thread.isSpam = spam;
    thread.participants = QString::fromUtf8(EmailAddress::encodeList(participants));
    thread.lastFromName = latest.fromName;
    thread.lastFromEmail = latest.fromEmail;
    thread.category = InboxCategory::from(threadLabels).rawValue();
    return thread;
}

// Rebuilds the rows of up to `idsPerStatement` threads with a fixed number of
// statements for the reads and the label rows: a sync page touches dozens of
// threads, and a handful of statements per thread dominated its write.
void refreshChunk(Database &db, const QStringList &threadIds)
{
    const QString ids = sqlJsonArray(threadIds);

    QHash<QString, ThreadRows> rowsOf;
    {
        // The date order matters: threadRecord takes the last message as the latest and the first
        // usable subject.
        Cursor cursor = db.query(
            QStringLiteral("SELECT thread_id, id, from_name, from_email, subject, snippet, internal_date, has_attachments\n"
                           "FROM messages WHERE thread_id IN (SELECT value FROM json_each(?)) ORDER BY thread_id, internal_date"),
            ids);
        while (cursor.next()) {
            const Row r = cursor.row();
            rowsOf[r.text(0)].messages.append({r.text(1), r.optionalText(2), r.optionalText(3), r.optionalText(4),
                                               r.optionalText(5), r.int64(6), r.boolean(7)});
        }
    }
    {
        Cursor cursor = db.query(QStringLiteral("SELECT m.thread_id, ml.message_id, ml.label_id FROM message_labels ml\n"
                                                "JOIN messages m ON m.id = ml.message_id WHERE m.thread_id IN (SELECT value "
                                                "FROM json_each(?))"),
                                 ids);
        while (cursor.next()) {
            const Row r = cursor.row();
            rowsOf[r.text(0)].labelsOf[r.text(1)].insert(r.text(2));
        }
    }

    // The label rows the threads have now: a refresh writes only the rows
    // that change, so that a thread that gains a message but keeps its labels
    // does not rewrite them (and the counts kept over them).
    QHash<QString, QHash<QString, qint64>> storedLabels;
    {
        // The rowid is kept so that a stale label row can be deleted directly.
        Cursor cursor = db.query(QStringLiteral("SELECT thread_id, label_id, rowid FROM thread_labels WHERE thread_id IN "
                                                "(SELECT value FROM json_each(?))"),
                                 ids);
        while (cursor.next()) {
            const Row r = cursor.row();
            storedLabels[r.text(0)].insert(r.text(1), r.int64(2));
        }
    }

    // The counts kept over the thread rows follow once for the chunk, not
    // row by row.
    ThreadCounts::rewriteThreads(db, threadIds, [&] {
        QStringList emptied;
        QString staleRows;
        SqlArguments labelRows;
        for (const QString &threadId : threadIds) {
            const auto it = rowsOf.constFind(threadId);
            // No messages were read for this id, so its thread row is to go.
            if (it == rowsOf.constEnd() || it->messages.isEmpty()) {
                emptied << threadId;
                continue;
            }
            QSet<QString> threadLabels;
            // This call also fills `threadLabels`, which the comparison below needs. The thread
            // row is written before the label rows that refer to it.
            Record::upsert(db, threadRecord(threadId, *it, threadLabels));
            // With INBOX (row 7) and UNREAD (row 9) stored and INBOX and SENT wanted, row 9 is
            // deleted, SENT is inserted and row 7 stays untouched.
            const QHash<QString, qint64> stored = storedLabels.value(threadId);
            for (auto row = stored.cbegin(); row != stored.cend(); ++row) {
                if (!threadLabels.contains(row.key()))
                    staleRows += (staleRows.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(row.value());
            }
            for (const QString &labelId : threadLabels) {
                if (!stored.contains(labelId))
                    labelRows << threadId << labelId;
            }
        }
        if (!emptied.isEmpty())
            db.execute(QStringLiteral("DELETE FROM threads WHERE id IN (SELECT value FROM json_each(?))"), sqlJsonArray(emptied));
        // Row ids are plain integers, so joining them with commas inside brackets makes a valid
        // JSON array.
        if (!staleRows.isEmpty())
            db.execute(QStringLiteral("DELETE FROM thread_labels WHERE rowid IN (SELECT value FROM json_each(?))"),
                       QLatin1Char('[') + staleRows + QLatin1Char(']'));
        qsizetype start = 0;
        // The list is flat, two values per row, hence the halved size here and the doubled offsets
        // below.
        for (const qsizetype count : statementChunks(labelRows.size() / 2, idsPerStatement)) {
            const QStringList rows(count, QStringLiteral("(?, ?)"));
            db.executeArguments(QStringLiteral("INSERT INTO thread_labels (thread_id, label_id) VALUES ") + rows.join(u','),
                                labelRows.mid(start, 2 * count));
            start += 2 * count;
        }
    });
}

} // namespace

namespace ThreadIndexer {

void refresh(Database &db, const QSet<QString> &threadIds)
{
    // The ids come from a set, so no thread lands in two chunks; an empty set runs no statement.
    const QStringList ids(threadIds.cbegin(), threadIds.cend());
    for (qsizetype start = 0; start < ids.size(); start += idsPerStatement)
        refreshChunk(db, ids.mid(start, idsPerStatement));
}

} // namespace ThreadIndexer
