/*
 * Rebuilds the stored summary of each given thread from its messages and their labels. For one
 * thread it reads the message rows in date order, then the labels, derives the summary fields in
 * memory, upserts the thread row and finally rewrites the thread's label rows. A thread with no
 * messages left loses its row instead. Nothing is carried over from the old summary, so the
 * messages and their labels must be up to date before a refresh.
 */
#include "ThreadIndexer.h"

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

void refreshThread(Database &db, const QString &threadId)
{
    QList<MessageRow> all;
    {
        // The ascending date order matters further down: the last row shown supplies the snippet,
        // date and sender, and the first usable subject is the oldest one. The enclosing block
        // destroys the cursor before the next statement runs.
        Cursor cursor = db.query(QStringLiteral("SELECT id, from_name, from_email, subject, snippet, internal_date, has_attachments\n"
                                                "FROM messages WHERE thread_id = ? ORDER BY internal_date"),
                                 threadId);
        while (cursor.next()) {
            const Row r = cursor.row();
            all.append({r.text(0), r.optionalText(1), r.optionalText(2), r.optionalText(3), r.optionalText(4), r.int64(5),
                        r.boolean(6)});
        }
    }
    if (all.isEmpty()) {
        db.execute(QStringLiteral("DELETE FROM threads WHERE id = ?"), threadId);
        return;
    }

    // One pass fills both views of the labels: per message, for the tests that look at single
    // messages, and their union, for the flags, category and label rows of the thread.
    QHash<QString, QSet<QString>> labelsOf;
    QSet<QString> threadLabels;
    {
        Cursor cursor = db.query(QStringLiteral("SELECT ml.message_id, ml.label_id FROM message_labels ml\n"
                                                "JOIN messages m ON m.id = ml.message_id WHERE m.thread_id = ?"),
                                 threadId);
        while (cursor.next()) {
            const Row r = cursor.row();
            const QString labelId = r.text(1);
            labelsOf[r.text(0)].insert(labelId);
            threadLabels.insert(labelId);
        }
    }
    // Messages without labels have no entry in labelsOf. The shared empty set lets the lambda
    // return a reference for them too, without inserting into the hash.
    static const QSet<QString> none;
    auto labels = [&](const MessageRow &message) -> const QSet<QString> & {
        const auto it = labelsOf.constFind(message.id);
        return it == labelsOf.constEnd() ? none : *it;
    };

    // These pointers refer to elements of `all`, so that list must not change from here on.
    QList<const MessageRow *> shown;
    for (const MessageRow &message : all) {
        if (!labels(message).contains(draftLabel))
            shown.append(&message);
    }
    // A thread made up of drafts alone shows its drafts. This also keeps `shown` from being empty,
    // which last() below requires.
    if (shown.isEmpty()) {
        for (const MessageRow &message : all)
            shown.append(&message);
    }
    const MessageRow &latest = *shown.last();

    QList<EmailAddress> participants;
    QSet<QString> participantKeys;
    for (const MessageRow *message : shown) {
        // Addresses differing only in letter case count as one participant, under the name and
        // spelling of the earliest message. Messages without an address share the empty key, so at
        // most one such entry is added.
        const QString key = message->fromEmail.value_or(QString()).toLower();
        if (participantKeys.contains(key))
            continue;
        participantKeys.insert(key);
        participants.append(EmailAddress{message->fromName, message->fromEmail.value_or(QString())});
    }

    QString subject = QStringLiteral("(No subject)");
    for (const MessageRow &message : all) {
        if (message.subject && !message.subject->isEmpty()) {
            subject = *message.subject;
            break;
        }
    }

    qint64 unread = 0;
    bool attachments = false;
    // Both flags start true and are cleared by the first message lacking the label, so a thread is
    // trashed or spam only when all its messages are. With three messages of which two are in the
    // trash, it is not trashed.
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
    // Counts only the messages shown, while the unread count and the attachment flag above also
    // take in drafts. Two received messages and one draft give 2.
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
    Record::upsert(db, thread);

    // Clearing the old rows first drops labels that no message of the thread carries any more.
    db.execute(QStringLiteral("DELETE FROM thread_labels WHERE thread_id = ?"), threadId);
    // The thread's label rows, several per statement.
    const QStringList labelIds(threadLabels.cbegin(), threadLabels.cend());
    // Each row binds two values, so a full statement has 1000 placeholders. A thread with 1200
    // labels takes three statements of 500, 500 and 200 rows; one without labels takes none.
    constexpr qsizetype rowsPerStatement = 500;
    for (qsizetype start = 0; start < labelIds.size(); start += rowsPerStatement) {
        const qsizetype count = std::min(rowsPerStatement, labelIds.size() - start);
        SqlArguments arguments;
        arguments.reserve(count * 2);
        for (qsizetype i = start; i < start + count; ++i)
            arguments << threadId << labelIds.at(i);
        const QStringList rows(count, QStringLiteral("(?, ?)"));
        db.executeArguments(QStringLiteral("INSERT INTO thread_labels (thread_id, label_id) VALUES ") + rows.join(u','), arguments);
    }
}

} // namespace

namespace ThreadIndexer {

void refresh(Database &db, const QSet<QString> &threadIds)
{
    for (const QString &threadId : threadIds)
        refreshThread(db, threadId);
}

} // namespace ThreadIndexer
