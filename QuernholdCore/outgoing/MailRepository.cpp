/*
 * Applies label changes and thread reminders to the local database first and leaves the remote
 * side to queued rows. A public call forwards to a static coroutine holding the shared fields,
 * which makes its changes in one database write and then kicks the workers that have something to
 * pick up. Label changes go through one routine that edits the local labels, inserts outbox rows
 * and refreshes the thread index. Reminder removal goes through another that first notes which
 * cloud-registered reminders need cancelling. Kicks come after the awaited write, so a woken
 * worker can find the new rows.
 */
#include "MailRepository.h"

#include "OutboxProcessor.h"

#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/MailWriter.h"
#include "database/ThreadIndexer.h"
#include "runtime/Log.h"
#include "sync/ReminderSync.h"

namespace {

// The caller must bind exactly `count` values for this list, in the position where it appears in
// the statement.
QString inList(qsizetype count)
{
    return QStringLiteral("(") + sqlPlaceholders(count) + u')';
}

SqlArguments arguments(const QSet<QString> &ids)
{
    SqlArguments out;
    out.reserve(ids.size());
    for (const QString &id : ids)
        out.append(id);
    return out;
}

QSet<QString> toSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

// A pending reminder is answered by a message dated after it was set from
// anyone but the account itself. While the account's own address is not
// known, no message can be told apart from the user's own, so none counts.
const QString answeredClause = QStringLiteral(
    "fired_at IS NULL AND IFNULL((SELECT email FROM account WHERE id = 1), '') != '' AND EXISTS (\n"
    "    SELECT 1 FROM messages m WHERE m.thread_id = reminders.thread_id\n"
    "    AND m.internal_date > CAST(reminders.created_at * 1000 AS INTEGER)\n"
    "    AND lower(IFNULL(m.from_email, '')) != lower(IFNULL((SELECT email FROM account WHERE id = 1), '')))");

// Takes one bound value, the cutoff time. A fired reminder stays while its thread is in the inbox,
// however old it is.
const QString staleClause = QStringLiteral(
    "fired_at IS NOT NULL AND fired_at < ? AND NOT EXISTS (\n"
    "    SELECT 1 FROM thread_labels x WHERE x.thread_id = reminders.thread_id AND x.label_id = 'INBOX')");

// Seconds since firing. With now = 1000 the cutoff is 700: a reminder fired at 650 whose thread
// has left the inbox is deleted, one fired at 800 is kept.
constexpr double staleAfter = 300;

} // namespace

// Held through a shared pointer that the static coroutines take by value, so an operation under
// way keeps the database and kickers alive without the repository. The clock is a plain pointer
// and must outlive them all.
struct MailRepository::Fields {
    std::shared_ptr<MailDatabase> database;
    std::function<void()> kickOutbox;
    std::function<void()> kickReminderSync;
    Clock *clock;
};

MailRepository::MailRepository(std::shared_ptr<MailDatabase> database, OutboxProcessor &outbox,
                               ReminderSync &reminderSync, Clock &clock)
    : fields_(std::make_shared<const Fields>(
          Fields{std::move(database), outbox.kicker(), reminderSync.kicker(), &clock}))
{
}

QCoro::Task<void> MailRepository::perform(MailAction action, QSet<QString> threadIds)
{
    return performIn(fields_, std::move(action), std::move(threadIds));
}

QCoro::Task<void> MailRepository::performIn(FieldsPtr f, MailAction action, QSet<QString> threadIds)
{
    if (threadIds.isEmpty())
        co_return;
    const double now = f->clock->wallTime();
    co_await f->database->pool().write([action, threadIds, now](Database &db) { enqueue(db, action, threadIds, now); });
    f->kickOutbox();
}

QCoro::Task<QList<double>> MailRepository::inboxDates(std::optional<InboxCategory> category)
{
    return fields_->database->pool().read([category](Database &db) { return MailQueries::inboxDates(db, category); });
}

QCoro::Task<QSet<QString>> MailRepository::inboxThreadIds(double before, std::optional<InboxCategory> category)
{
    // The local copy keeps the fields alive across the await; after a suspension `this` may no
    // longer exist.
    const FieldsPtr f = fields_;
    const QStringList ids = co_await f->database->pool().read(
        [before, category](Database &db) { return MailQueries::inboxThreadIds(db, before, category); });
    co_return toSet(ids);
}

// Must run inside a database write. Each thread gets its own outbox row with the same kind and
// payload, and next_attempt_at equal to queuedAt makes it due at once. An empty set does nothing,
// which callers rely on after filtering their threads.
void MailRepository::enqueue(Database &db, const MailAction &action, const QSet<QString> &threadIds, double queuedAt)
{
    if (threadIds.isEmpty())
        return;
    const MailAction::Delta delta = action.localDelta();
    const QString kind = action.kind();
    const QString payload = action.payload();
    for (const QString &thread : threadIds) {
        MailWriter::modifyThreadLabels(db, thread, delta.add, delta.remove);
        db.execute(QStringLiteral("INSERT INTO outbox (kind, thread_id, payload, attempts, next_attempt_at, created_at, "
                                  "last_error) VALUES (?, ?, ?, 0, ?, ?, NULL)"),
                   kind, thread, payload, queuedAt, queuedAt);
    }
    // Runs after the loop so that the index is rebuilt from the labels as changed, once for the
    // whole set.
    ThreadIndexer::refresh(db, threadIds);
}

QSet<QString> MailRepository::inboxThreads(Database &db, const QSet<QString> &among)
{
    return toSet(db.fetchAllArguments<QString>(
        QStringLiteral("SELECT thread_id FROM thread_labels WHERE label_id = 'INBOX' AND thread_id IN ") + inList(among.size()),
        arguments(among)));
}

// The clause is used in both statements with the same arguments, so its placeholders must be the
// only ones. The cancels are recorded first because they are read from the rows the second
// statement removes. Reminders that were never synced leave no cancel behind.
void MailRepository::deleteReminders(Database &db, const QString &clause, const SqlArguments &arguments)
{
    db.executeArguments(QStringLiteral("INSERT OR IGNORE INTO reminder_cancels (thread_id) SELECT thread_id FROM reminders "
                                       "WHERE cloud_synced AND (")
                            + clause + u')',
                        arguments);
    db.executeArguments(QStringLiteral("DELETE FROM reminders WHERE ") + clause, arguments);
}

QCoro::Task<void> MailRepository::remind(QSet<QString> threadIds, double at, ReminderKind kind)
{
    return remindIn(fields_, std::move(threadIds), at, kind);
}

QCoro::Task<void> MailRepository::remindIn(FieldsPtr f, QSet<QString> threadIds, double at, ReminderKind kind)
{
    if (threadIds.isEmpty())
        co_return;
    const double now = f->clock->wallTime();
    co_await f->database->pool().write([threadIds, at, kind, now](Database &db) {
        // Setting a reminder again drops a cancel still noted for the thread, which would
        // otherwise stand beside the new reminder.
        db.executeArguments(QStringLiteral("DELETE FROM reminder_cancels WHERE thread_id IN ") + inList(threadIds.size()),
                            arguments(threadIds));
        for (const QString &thread : threadIds) {
            ReminderRecord row;
            row.threadId = thread;
            row.kind = kind.rawValue();
            row.remindAt = at;
            // In seconds; the answered check multiplies it by 1000 to compare with message dates,
            // so 1700000000.5 becomes 1700000000500. Messages dated up to then do not count as
            // answers.
            row.createdAt = now;
            // Until this turns true, the reminder can be fired locally by reminderPass.
            row.cloudSynced = false;
            Record::upsert(db, row);
        }
        // Snoozing archives just the threads now in the inbox, so the others get no needless
        // outbox row.
        if (kind == ReminderKind::snooze)
            enqueue(db, MailAction::archive, inboxThreads(db, threadIds), now);
    });
    f->kickOutbox();
    f->kickReminderSync();
}

QCoro::Task<void> MailRepository::cancelReminders(QSet<QString> threadIds, bool restoringToInbox)
{
    return cancelRemindersIn(fields_, std::move(threadIds), restoringToInbox);
}

QCoro::Task<void> MailRepository::cancelRemindersIn(FieldsPtr f, QSet<QString> threadIds, bool restoringToInbox)
{
    if (threadIds.isEmpty())
        co_return;
    const double now = f->clock->wallTime();
    co_await f->database->pool().write([threadIds, restoringToInbox, now](Database &db) {
        const QString ids = inList(threadIds.size());
        deleteReminders(db, QStringLiteral("thread_id IN ") + ids, arguments(threadIds));
        if (restoringToInbox) {
            // Reminders may name threads that have no row in the threads table; those lose their
            // reminder but queue no label change.
            const QSet<QString> existing =
                toSet(db.fetchAllArguments<QString>(QStringLiteral("SELECT id FROM threads WHERE id IN ") + ids,
                                                    arguments(threadIds)));
            enqueue(db, MailAction::moveToInbox, existing, now);
        }
    });
    f->kickOutbox();
    f->kickReminderSync();
}

// Answered and stale reminders go before the due ones are read, so a reminder that is both due and
// answered is dropped instead of fired. `now` decides what is due or stale, while `queuedAt` only
// stamps the outbox rows.
MailRepository::ReminderPass MailRepository::reminderPass(Database &db, double now, double queuedAt)
{
    const QString countCancels = QStringLiteral("SELECT COUNT(*) FROM reminder_cancels");
    const qint64 before = db.fetchOne<qint64>(countCancels).value_or(0);
    deleteReminders(db, answeredClause, {});
    deleteReminders(db, staleClause, {now - staleAfter});
    const qint64 after = db.fetchOne<qint64>(countCancels).value_or(0);
    // Only newly noted threads raise the count: 3 before and 4 after gives true, while a cancel
    // for a thread already listed is ignored and gives false.
    const bool cancelsRecorded = before < after;

    const QStringList dueList = db.fetchAll<QString>(
        QStringLiteral("SELECT thread_id FROM reminders WHERE fired_at IS NULL AND NOT cloud_synced AND remind_at <= ?"), now);
    if (dueList.isEmpty())
        return {false, cancelsRecorded};
    const QSet<QString> due = toSet(dueList);
    const QString ids = inList(due.size());
    const QSet<QString> existing =
        toSet(db.fetchAllArguments<QString>(QStringLiteral("SELECT id FROM threads WHERE id IN ") + ids, arguments(due)));
    // Due reminders without a thread are deleted directly; the due query took only unsynced rows,
    // so there is no cloud cancel to note.
    db.executeArguments(QStringLiteral("DELETE FROM reminders WHERE thread_id IN ") + ids
                            + QStringLiteral(" AND thread_id NOT IN (SELECT id FROM threads)"),
                        arguments(due));
    if (existing.isEmpty())
        return {false, cancelsRecorded};

    enqueue(db, MailAction::modifyLabels({QStringLiteral("INBOX"), QStringLiteral("UNREAD")}, {}), existing, queuedAt);
    // The firing time comes first, matching the placeholder in SET, followed by the thread ids. A
    // set fired_at keeps the row out of later due queries, so it does not fire again.
    SqlArguments fire{now};
    fire += arguments(existing);
    db.executeArguments(QStringLiteral("UPDATE reminders SET fired_at = ? WHERE thread_id IN ") + inList(existing.size()),
                        fire);
    Log::info(Log::outbox(), "%ld reminder(s) due", qint64(existing.size()));
    return {true, cancelsRecorded};
}

QCoro::Task<MailRepository::ReminderPass> MailRepository::processReminders(double now)
{
    return processRemindersIn(fields_, now);
}

QCoro::Task<MailRepository::ReminderPass> MailRepository::processRemindersIn(FieldsPtr f, double now)
{
    const double queuedAt = f->clock->wallTime();
    const ReminderPass pass =
        co_await f->database->pool().write([now, queuedAt](Database &db) { return reminderPass(db, now, queuedAt); });
    if (pass.fired)
        f->kickOutbox();
    if (pass.cancelsRecorded)
        f->kickReminderSync();
    co_return pass;
}
