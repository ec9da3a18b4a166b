#pragma once

#include "database/MailAction.h"
#include "message/Mailbox.h"
#include "runtime/Clock.h"
#include "sqlite/Database.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MailDatabase;
class OutboxProcessor;
class ReminderSync;

// Where the user's changes to threads enter the system. An action is applied
// to the local copy and queued for Gmail in one write transaction; the outbox
// processor is kicked after the commit. It also owns the local reminders
// (setting, cancelling, and the pass that fires due reminders and drops
// answered and stale ones) and answers the inbox's age questions.
//
// A copyable value without mutable state; copies share the services. Its
// operations hold the repository's shared fields, never the repository: the
// fields share ownership of the database, so an operation under way keeps it
// open, and reach the outbox processor and reminder sync through kickers,
// which do nothing once those services are gone. Times are seconds since 1970.
class MailRepository {
public:
    // What a reminder pass did: reminders fired (actions were queued), and
    // cancellations for the cloud were recorded.
    struct ReminderPass {
        bool fired = false;
        bool cancelsRecorded = false;
        bool operator==(const ReminderPass &) const = default;
    };

    MailRepository(std::shared_ptr<MailDatabase> database, OutboxProcessor &outbox, ReminderSync &reminderSync,
                   Clock &clock = Clock::system());

    // Applies and queues one action on each thread; nothing at all for none.
    QCoro::Task<void> perform(MailAction action, QSet<QString> threadIds);

    // The effective time of every inbox thread (of the category when given):
    // the later of its last message and its reminder's firing.
    QCoro::Task<QList<double>> inboxDates(std::optional<InboxCategory> category = std::nullopt);
    // Inbox threads whose effective time is before `before`, to the millisecond.
    QCoro::Task<QSet<QString>> inboxThreadIds(double before, std::optional<InboxCategory> category = std::nullopt);

    // Sets or replaces the reminders of these threads; a snooze also
    // archives those in the inbox.
    QCoro::Task<void> remind(QSet<QString> threadIds, double at, ReminderKind kind);
    // Deletes the reminders of these threads, recording the cloud-held ones
    // for cancellation; with `restoringToInbox` the threads that exist go
    // back to the inbox.
    QCoro::Task<void> cancelReminders(QSet<QString> threadIds, bool restoringToInbox);
    // One reminder pass at `now`, then the kicks its flags ask for.
    QCoro::Task<ReminderPass> processReminders(double now);

    // The reminder pass inside the caller's write transaction; `queuedAt` is
    // the time the actions it queues carry.
    static ReminderPass reminderPass(Database &db, double now, double queuedAt);

private:
    static void enqueue(Database &db, const MailAction &action, const QSet<QString> &threadIds, double queuedAt);
    static QSet<QString> inboxThreads(Database &db, const QSet<QString> &among);
    static void deleteReminders(Database &db, const QString &clause, const SqlArguments &arguments);

    struct Fields;
    using FieldsPtr = std::shared_ptr<const Fields>;
    static QCoro::Task<void> performIn(FieldsPtr f, MailAction action, QSet<QString> threadIds);
    static QCoro::Task<void> remindIn(FieldsPtr f, QSet<QString> threadIds, double at, ReminderKind kind);
    static QCoro::Task<void> cancelRemindersIn(FieldsPtr f, QSet<QString> threadIds, bool restoringToInbox);
    static QCoro::Task<ReminderPass> processRemindersIn(FieldsPtr f, double now);

    FieldsPtr fields_;
};
