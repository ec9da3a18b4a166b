/*
 * Keeps the drafts table in step with what the user does: saving, queueing, scheduling, taking
 * back and discarding. Each change is made inside one database write that first looks at the
 * stored status, because the draft sender works on the same rows and a row in "sending" must not
 * be touched. Once the write is done, the sender is woken or asked to sync or delete, so it finds
 * the new state in the table. Gmail ids and sync times are carried over from the stored row, since
 * the caller's copy may be older.
 */
#include "DraftRepository.h"

#include "DraftError.h"

#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "database/ThreadIndexer.h"
#include "runtime/WorkerThread.h"
#include "sqlite/Record.h"

#include <QUuid>

namespace {

// Newest first matters to the searches by thread, which take the first row that fits.
const QString savedStatement =
    QStringLiteral("SELECT * FROM drafts WHERE status != 'discarded' ORDER BY updated_at DESC");

QList<qint64> sizes(const QList<OutgoingAttachment> &attachments)
{
    QList<qint64> out;
    for (const OutgoingAttachment &a : attachments)
        out.append(a.sizeBytes);
    return out;
}

QStringList filenames(const QList<OutgoingAttachment> &attachments)
{
    QStringList out;
    for (const OutgoingAttachment &a : attachments)
        out.append(a.filename);
    return out;
}

// Either id is enough: a row made to discard a message found in Gmail has only the message id.
bool knownToGmail(const DraftRecord &row)
{
    return row.gmailDraftId || row.gmailMessageId;
}

} // namespace

// Each coroutine holds its own shared pointer to these fields, so they stay alive if the
// repository is destroyed while one is suspended. The clock is a plain pointer and must outlive
// them all.
struct DraftRepository::Fields {
    std::shared_ptr<MailDatabase> database;
    DraftSender::Link sender;
    OutboxFolder outbox;
    Clock *clock;

    double now() const { return clock->wallTime(); }
};

DraftRepository::DraftRepository(std::shared_ptr<MailDatabase> database, DraftSender &sender, OutboxFolder outbox,
                                 Clock &clock)
    : fields_(std::make_shared<const Fields>(Fields{std::move(database), sender.link(), std::move(outbox), &clock}))
{
}

bool DraftRepository::sameContent(const DraftRecord &a, const DraftRecord &b)
{
    // Attachments are compared by name and size, in order, and not by the rest of their data,
    // because send() replaces the list with the one copyFiles() returns. Status, compose data and
    // reminder days do not count as content.
    return a.toRecipients == b.toRecipients && a.ccRecipients == b.ccRecipients && a.bccRecipients == b.bccRecipients
           && a.subject == b.subject && a.body == b.body && a.isHtml == b.isHtml
           && filenames(a.attachments) == filenames(b.attachments) && sizes(a.attachments) == sizes(b.attachments)
           && a.threadId == b.threadId && a.inReplyToMessageId == b.inReplyToMessageId;
}

// Gives the row to write for the caller's draft, or nothing when the stored row must stay as it
// is. It has to run in the same write as the upsert, or the sender could change the row in
// between.
std::optional<DraftRecord> DraftRepository::merge(const DraftRecord &draft, Database &db, bool editableOnly, double now)
{
    const std::optional<DraftRecord> stored = Record::fetchOne<DraftRecord>(db, draft.id);
    if (!stored)
        return draft;
    if (stored->status == DraftRecord::Status::sending)
        return std::nullopt;
    // With editableOnly, a queued or scheduled row is left alone, so a late save from a compose
    // form cannot pull a message back out of the outbox.
    if (editableOnly && stored->status != DraftRecord::Status::editing && stored->status != DraftRecord::Status::failed
        && stored->status != DraftRecord::Status::discarded)
        return std::nullopt;
    DraftRecord row = draft;
    // The ids, sync state and creation time come from the stored row. Without them a save from an
    // older copy would cut the draft off from its Gmail copy or wipe the record of an unconfirmed
    // send.
    row.gmailDraftId = stored->gmailDraftId;
    row.gmailMessageId = stored->gmailMessageId;
    row.unconfirmedGmailDraftId = stored->unconfirmedGmailDraftId;
    row.unconfirmedRfcMessageId = stored->unconfirmedRfcMessageId;
    row.cloudScheduled = stored->cloudScheduled;
    row.syncedAt = stored->syncedAt;
    row.nextAttemptAt = stored->nextAttemptAt;
    row.createdAt = stored->createdAt;
    // This comes before the comparison below, so a thread the caller merely lacks is not taken for
    // a change.
    if (!row.threadId)
        row.threadId = stored->threadId;
    // The time moves only when the content does, which keeps needsSync() quiet after an idle save.
    // With an update at 100 and a sync at 120, saving at 200 leaves 100 if nothing changed, else
    // sets 200 and the draft is due again.
    row.updatedAt = sameContent(*stored, row) ? stored->updatedAt : now;
    return row;
}

void DraftRepository::removeSyncedCopies(Database &db, const QList<std::optional<QString>> &ids)
{
    // Absent ids are dropped and repeated ones kept once, as the row's own id and the caller's are
    // often the same.
    QStringList present;
    for (const std::optional<QString> &id : ids)
        if (id && !present.contains(*id))
            present.append(*id);
    if (present.isEmpty())
        return;
    // The messages are deleted first, and the result tells the indexer what to refresh. Both
    // happen in the caller's write, so the thread list never shows one without the other.
    ThreadIndexer::refresh(db, MailWriter::deleteMessages(db, present));
}

// Marks a row discarded and returns its id for the later Gmail delete, or nothing if it is being
// sent. The row may be stored or new, hence the upsert.
std::optional<QString> DraftRepository::discardGmailCopy(Database &db, DraftRecord row, const QString &gmailMessageId)
{
    if (row.status == DraftRecord::Status::sending)
        return std::nullopt;
    removeSyncedCopies(db, {row.gmailMessageId, gmailMessageId});
    // A row that already has a Gmail id keeps it; only one with neither takes the message id, so
    // that the delete has something to go by.
    if (!knownToGmail(row))
        row.gmailMessageId = gmailMessageId;
    row.status = DraftRecord::Status::discarded;
    // An old error left on a discarded row would show up as a sync problem and be listed by
    // unsent().
    row.error.reset();
    Record::upsert(db, row);
    return row.id;
}

DraftRecord DraftRepository::newDiscardedRow(const QString &threadId, double now)
{
    DraftRecord row;
    // Upper case without braces is the form of the other draft ids, which lookups compare exactly.
    row.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    row.status = DraftRecord::Status::discarded;
    row.threadId = threadId;
    row.nextAttemptAt = now;
    row.createdAt = now;
    row.updatedAt = now;
    return row;
}

// ---------------------------------------------------------------------------
// Saving and reading

QCoro::Task<void> DraftRepository::save(DraftRecord draft)
{
    return saveIn(fields_, std::move(draft));
}

QCoro::Task<void> DraftRepository::saveIn(FieldsPtr f, DraftRecord draft)
{
    const double now = f->now();
    co_await f->database->pool().write([draft, now](Database &db) {
        std::optional<DraftRecord> row = merge(draft, db, true, now);
        if (!row)
            return;
        // A failed or discarded row that is saved again becomes an open draft.
        row->status = DraftRecord::Status::editing;
        Record::upsert(db, *row);
    });
}

QCoro::Task<void> DraftRepository::saveAndSync(DraftRecord draft)
{
    return saveAndSyncIn(fields_, std::move(draft));
}

QCoro::Task<void> DraftRepository::saveAndSyncIn(FieldsPtr f, DraftRecord draft)
{
    // The id is copied before the draft is moved away; the sync below still needs it.
    const QString id = draft.id;
    co_await saveIn(f, std::move(draft));
    co_await f->sender.sync(id);
}

QCoro::Task<void> DraftRepository::sync(QString id)
{
    return fields_->sender.sync(std::move(id));
}

QCoro::Task<std::optional<DraftRecord>> DraftRepository::draft(QString id)
{
    return fields_->database->pool().read([id](Database &db) { return Record::fetchOne<DraftRecord>(db, id); });
}

QCoro::Task<std::optional<DraftRecord>> DraftRepository::draftByGmailMessage(QString gmailMessageId)
{
    return fields_->database->pool().read([gmailMessageId](Database &db) {
        // There is no status filter, so a discarded row is found too.
        return db.fetchOne<DraftRecord>(QStringLiteral("SELECT * FROM drafts WHERE gmail_message_id = ? LIMIT 1"),
                                        gmailMessageId);
    });
}

QCoro::Task<std::optional<DraftRecord>> DraftRepository::draftFor(QString messageId, QString threadId)
{
    return fields_->database->pool().read([messageId, threadId](Database &db) -> std::optional<DraftRecord> {
        if (auto row = db.fetchOne<DraftRecord>(QStringLiteral("SELECT * FROM drafts WHERE gmail_message_id = ? LIMIT 1"),
                                                messageId))
            return row;
        // Gmail gives a draft a new message when it is updated, so the id may be out of date. The
        // fallback is the newest row of the thread that is not discarded and has a Gmail id.
        for (const DraftRecord &row : saved(db))
            if (row.threadId == threadId && knownToGmail(row))
                return row;
        return std::nullopt;
    });
}

QList<DraftRecord> DraftRepository::saved(Database &db)
{
    return db.fetchAll<DraftRecord>(savedStatement);
}

QList<DraftRecord> DraftRepository::unsent(Database &db)
{
    // The two halves repeat isUnsent() and hasSyncProblem() in SQL and must change along with
    // them.
    return db.fetchAll<DraftRecord>(QStringLiteral(
        "SELECT * FROM drafts WHERE status IN ('queued', 'sending', 'scheduled', 'failed') "
        "OR (error IS NOT NULL AND status IN ('editing', 'discarded')) ORDER BY updated_at DESC"));
}

// ---------------------------------------------------------------------------
// Sending and scheduling

QCoro::Task<void> DraftRepository::queue(DraftRecord draft, double delay, std::optional<QString> syncedMessageId)
{
    return send(fields_, std::move(draft), DraftRecord::Status::queued, std::nullopt, delay, std::move(syncedMessageId));
}

QCoro::Task<void> DraftRepository::schedule(DraftRecord draft, double at)
{
    return send(fields_, std::move(draft), DraftRecord::Status::scheduled, at, 0, std::nullopt);
}

QCoro::Task<void> DraftRepository::send(FieldsPtr f, DraftRecord draft, DraftRecord::Status status,
                                        std::optional<double> sendAt, double delay, std::optional<QString> removing)
{
    if (!draft.attachments.isEmpty()) {
        // The limit is checked before any file is copied or row written, so a refusal leaves
        // everything as it was.
        if (!OutgoingAttachment::withinLimit(draft.attachments))
            throw SendError::attachmentsTooLarge();
        // Copied off the main thread: the files may be large.
        const OutboxFolder outbox = f->outbox;
        const QList<OutgoingAttachment> attachments = draft.attachments;
        const QString id = draft.id;
        draft.attachments =
            co_await runInPool([outbox, attachments, id] { return outbox.copyFiles(attachments, id); });
    }
    // The clock is read after the copying, so slow files do not eat into the undo time: copied by
    // 1000 with a delay of 10, the draft is due at 1010.
    const double now = f->now();
    co_await f->database->pool().write([draft, status, sendAt, delay, removing, now](Database &db) {
        // Here a queued or scheduled row may be replaced; only one being sent is refused.
        std::optional<DraftRecord> row = merge(draft, db, false, now);
        if (!row)
            return;
        row->status = status;
        row->sendAt = sendAt;
        row->attempts = 0;
        row->error.reset();
        row->nextAttemptAt = now + delay;
        Record::upsert(db, *row);
        // A scheduled draft keeps its synced copy in the local mail; a queued one loses it at
        // once.
        if (status == DraftRecord::Status::queued)
            removeSyncedCopies(db, {row->gmailMessageId, removing});
    });
    f->sender.kick();
}

QCoro::Task<std::optional<DraftRecord>> DraftRepository::undoSend(QString id)
{
    return fields_->database->pool().write([id](Database &db) -> std::optional<DraftRecord> {
        // Test and change are one statement, so the sender cannot start in between. Once an
        // attempt has been counted, the send can no longer be undone.
        db.execute(QStringLiteral("UPDATE drafts SET status = 'editing' WHERE id = ? AND status = 'queued' AND attempts = 0"),
                   id);
        // No changed row means the undo came too late, and the caller gets nothing.
        if (db.changes() != 1)
            return std::nullopt;
        return Record::fetchOne<DraftRecord>(db, id);
    });
}

QCoro::Task<std::optional<DraftRecord>> DraftRepository::reopen(QString id)
{
    return reopenIn(fields_, std::move(id));
}

QCoro::Task<std::optional<DraftRecord>> DraftRepository::reopenIn(FieldsPtr f, QString id)
{
    const std::optional<DraftRecord> row = co_await f->database->pool().write([id](Database &db) {
        db.execute(QStringLiteral("UPDATE drafts SET status = 'editing', send_at = NULL, error = NULL WHERE id = ? AND "
                                  "status IN ('failed', 'scheduled')"),
                   id);
        // The row is returned whatever its status, even when the update matched nothing, so the
        // caller must look at the status.
        return Record::fetchOne<DraftRecord>(db, id);
    });
    f->sender.kick();
    co_return row;
}

QCoro::Task<void> DraftRepository::retry(QString id)
{
    return updateAndKick(fields_,
                         QStringLiteral("UPDATE drafts SET status = 'queued', attempts = 0, error = NULL, next_attempt_at = ? "
                                        "WHERE id = ? AND status = 'failed'"),
                         std::move(id));
}

QCoro::Task<void> DraftRepository::sendNow(QString id)
{
    // Unlike retry(), this also takes scheduled rows and clears their send time.
    return updateAndKick(fields_,
                         QStringLiteral("UPDATE drafts SET status = 'queued', send_at = NULL, attempts = 0, error = NULL, "
                                        "next_attempt_at = ? WHERE id = ? AND status IN ('scheduled', 'failed')"),
                         std::move(id));
}

QCoro::Task<void> DraftRepository::updateAndKick(FieldsPtr f, QString sql, QString id)
{
    const double now = f->now();
    // The statement must have exactly two placeholders, the time first and the id second.
    co_await f->database->pool().write([sql, now, id](Database &db) { db.execute(sql, now, id); });
    f->sender.kick();
}

// ---------------------------------------------------------------------------
// Discarding

QCoro::Task<void> DraftRepository::discard(QString id, std::optional<QString> syncedMessageId)
{
    return discardIn(fields_, std::move(id), std::move(syncedMessageId));
}

QCoro::Task<void> DraftRepository::discardIn(FieldsPtr f, QString id, std::optional<QString> syncedMessageId)
{
    enum class Outcome { nothing, discarded, deleted };
    const Outcome outcome = co_await f->database->pool().write([id, syncedMessageId](Database &db) {
        const std::optional<DraftRecord> row = Record::fetchOne<DraftRecord>(db, id);
        // A missing row and one being sent both end here, before any synced copy is removed.
        if (!row || row->status == DraftRecord::Status::sending)
            return Outcome::nothing;
        removeSyncedCopies(db, {row->gmailMessageId, syncedMessageId});
        // While Gmail or the cloud may still hold something, the row stays as a discarded marker
        // that the sender needs for its delete. A purely local draft is deleted outright.
        if (knownToGmail(*row) || row->cloudScheduled) {
            db.execute(QStringLiteral("UPDATE drafts SET status = 'discarded', error = NULL WHERE id = ?"), id);
            return Outcome::discarded;
        }
        Record::deleteOne<DraftRecord>(db, id);
        return Outcome::deleted;
    });
    // The files go only after the row is gone; if the write fails, the draft still has them.
    if (outcome == Outcome::deleted)
        f->outbox.removeDraft(id);
    if (outcome == Outcome::discarded)
        co_await f->sender.deleteFromGmail(id);
}

QCoro::Task<void> DraftRepository::discardGmailDraft(QString gmailMessageId, QString threadId,
                                                     std::optional<QString> rowId)
{
    return discardGmailDraftIn(fields_, std::move(gmailMessageId), std::move(threadId), std::move(rowId));
}

QCoro::Task<void> DraftRepository::discardGmailDraftIn(FieldsPtr f, QString gmailMessageId, QString threadId,
                                                       std::optional<QString> rowId)
{
    const double now = f->now();
    const std::optional<QString> id =
        co_await f->database->pool().write([gmailMessageId, threadId, rowId, now](Database &db) -> std::optional<QString> {
            std::optional<DraftRecord> stored;
            // A row id that finds nothing is treated like none: a new discarded row stands in for
            // the message.
            if (rowId)
                stored = Record::fetchOne<DraftRecord>(db, *rowId);
            return discardGmailCopy(db, stored ? *stored : newDiscardedRow(threadId, now), gmailMessageId);
        });
    if (id)
        co_await f->sender.deleteFromGmail(*id);
}

QCoro::Task<void> DraftRepository::discardDrafts(QSet<QString> threadIds)
{
    return discardDraftsIn(fields_, std::move(threadIds));
}

QCoro::Task<void> DraftRepository::discardDraftsIn(FieldsPtr f, QSet<QString> threadIds)
{
    // Without threads the IN list below would be empty.
    if (threadIds.isEmpty())
        co_return;
    const double now = f->now();
    const QStringList ids = co_await f->database->pool().write([threadIds, now](Database &db) {
        SqlArguments arguments;
        for (const QString &thread : threadIds)
            arguments.append(thread);
        Cursor cursor = db.queryArguments(
            QStringLiteral("SELECT m.id, m.thread_id FROM messages m JOIN message_labels l ON l.message_id = m.id AND "
                           "l.label_id = 'DRAFT'\nWHERE m.thread_id IN (")
                + sqlPlaceholders(arguments.size()) + u')',
            arguments);
        // The results are read out in full first, because the loop below deletes from the tables
        // the cursor reads.
        QList<std::pair<QString, QString>> messages;
        while (cursor.next())
            messages.append({cursor.row().get<QString>(0), cursor.row().get<QString>(1)});
        const QList<DraftRecord> drafts = saved(db);
        QStringList out;
        for (const auto &[messageId, threadId] : messages) {
            std::optional<DraftRecord> found;
            // An exact message match wins over one by thread, so with several drafts in a thread
            // each message finds its own row where the ids agree.
            for (const DraftRecord &d : drafts)
                if (d.gmailMessageId == messageId) {
                    found = d;
                    break;
                }
            if (!found)
                for (const DraftRecord &d : drafts)
                    if (d.threadId == threadId && knownToGmail(d)) {
                        found = d;
                        break;
                    }
            // Rows being sent give no id and are left out of the Gmail deletes.
            if (const auto id = discardGmailCopy(db, found ? *found : newDiscardedRow(threadId, now), messageId))
                out.append(*id);
        }
        return out;
    });
    // The deletes run one after another, outside the write, so the database is not held during
    // network calls.
    for (const QString &id : ids)
        co_await f->sender.deleteFromGmail(id);
}
