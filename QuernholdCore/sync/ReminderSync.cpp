/*
 * Sends local reminder changes to the cloud and merges the cloud's view back into the reminders
 * table. Each pass of the loop runs drain, which pushes first and then reconciles if that was
 * asked for. The loop and handle() work on one shared State, so neither needs the service object
 * itself. The cloud_synced flag decides who wins: an unsynced row is a local change still to be
 * sent, and nothing from the cloud overwrites it.
 */
#include "ReminderSync.h"

#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "runtime/Connectivity.h"
#include "runtime/Log.h"

#include <QHash>
#include <QSet>

#include <cmath>

// Held by shared pointer by the loop and by each handle() call. The pointers inside are not owned,
// so what they point to must live until that work has ended.
struct ReminderSync::State {
    MailDatabase *database;
    CloudClient *cloud;
    Connectivity *connectivity;
    Clock *clock;
    // Set by requestReconcile and by a reconcile that failed; cleared only by drain.
    bool needsReconcile = false;
};

namespace {

// The count must be the size of the list passed to arguments() for the same statement, so that
// each placeholder gets a value.
QString inList(qsizetype count)
{
    return QStringLiteral("(") + sqlPlaceholders(count) + u')';
}

SqlArguments arguments(const QStringList &ids)
{
    SqlArguments out;
    out.reserve(ids.size());
    for (const QString &id : ids)
        out.append(id);
    return out;
}

// The cloud counts in milliseconds and the table in seconds, so 1500 becomes 1.5. The row is
// marked synced because the cloud already holds it; otherwise the next push would send it back.
ReminderRecord fromCloud(const CloudReminder &r)
{
    ReminderRecord row;
    row.threadId = r.threadId;
    row.kind = r.kind;
    row.remindAt = r.remindAt / 1000;
    row.createdAt = r.createdAt / 1000;
    if (r.firedAt)
        row.firedAt = *r.firedAt / 1000;
    row.cloudSynced = true;
    return row;
}

} // namespace

// The loop's function captures the state and not this, so a pass may outlive the service. state_
// is declared before loop_ and is therefore ready when the lambda copies it.
ReminderSync::ReminderSync(MailDatabase &database, CloudClient &cloud, Connectivity &connectivity, Clock &clock)
    : state_(std::make_shared<State>(State{&database, &cloud, &connectivity, &clock})),
      loop_(clock, Log::outbox(), QStringLiteral("Reminder sync"),
            [state = state_](CancellationToken token) { return drain(state, std::move(token)); })
{
}

ReminderSync::~ReminderSync() = default;

void ReminderSync::start()
{
    loop_.start();
}

QCoro::Task<void> ReminderSync::stop()
{
    return loop_.stop();
}

void ReminderSync::kick()
{
    loop_.kick();
}

std::function<void()> ReminderSync::kicker() const
{
    return loop_.kicker();
}

// The flag is set before the kick, so the pass the kick leads to finds it.
void ReminderSync::requestReconcile()
{
    state_->needsReconcile = true;
    loop_.kick();
}

double ReminderSync::toCloudTime(double seconds)
{
    return std::round(seconds * 1000);
}

// Returns the delay the loop is given after an offline or failed pass, or nothing when the pass
// succeeded or was cancelled. Push comes first so that the list fetched by reconcile already
// reflects the local changes.
QCoro::Task<std::optional<double>> ReminderSync::drain(std::shared_ptr<State> state, CancellationToken token)
{
    if (!state->connectivity->isOnline())
        co_return QueueServiceLoop::offlineDelay;
    std::exception_ptr failure;
    try {
        co_await push(state, token);
        if (state->needsReconcile) {
            // Cleared before the request goes out: a requestReconcile that arrives during the wait
            // sets it again and is not lost. A failure or cancellation puts it back.
            state->needsReconcile = false;
            try {
                co_await reconcile(state, token);
            } catch (...) {
                state->needsReconcile = true;
                throw;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return std::nullopt;
    if (isCancellation(failure))
        co_return std::nullopt;
    Log::error(Log::outbox(), "Reminders not synced with the cloud: %{public}s", describeException(failure));
    co_return failureDelay;
}

QCoro::Task<void> ReminderSync::push(std::shared_ptr<State> state, CancellationToken token)
{
    MailDatabase &database = *state->database;
    // Cancellations go first because they name only a thread. If a thread is in both tables,
    // sending its cancellation last would remove the reminder just set.
    const QStringList cancels = co_await database.pool().read([](Database &db) {
        return db.fetchAll<QString>(QStringLiteral("SELECT thread_id FROM reminder_cancels"));
    });
    // 1200 cancellations go out as 500, 500 and 200. Each chunk's rows are deleted only after the
    // cloud took it, so a failure at the second chunk leaves 700 for the next push.
    for (qsizetype start = 0; start < cancels.size(); start += chunkSize) {
        const QStringList chunk = cancels.mid(start, chunkSize);
        co_await state->cloud->cancelReminders(chunk, token);
        co_await database.pool().write([chunk](Database &db) {
            db.executeArguments(QStringLiteral("DELETE FROM reminder_cancels WHERE thread_id IN ") + inList(chunk.size()),
                                arguments(chunk));
        });
    }

    // A reminder that has fired is left out, since there is nothing left for the cloud to do.
    const QList<ReminderRecord> pending = co_await database.pool().read([](Database &db) {
        return db.fetchAll<ReminderRecord>(
            QStringLiteral("SELECT * FROM reminders WHERE NOT cloud_synced AND fired_at IS NULL"));
    });
    for (qsizetype start = 0; start < pending.size(); start += chunkSize) {
        const QList<ReminderRecord> chunk = pending.mid(start, chunkSize);
        QList<CloudReminder> wire;
        wire.reserve(chunk.size());
        for (const ReminderRecord &r : chunk)
            wire.append(CloudReminder{r.threadId, r.kind, toCloudTime(r.remindAt), toCloudTime(r.createdAt), {}});
        co_await state->cloud->setReminders(wire, token);
        // Only a row still exactly as it was sent is marked: one changed in
        // the meantime stays unsynced and goes out with the next push.
        co_await database.pool().write([chunk](Database &db) {
            for (const ReminderRecord &r : chunk)
                db.execute(QStringLiteral("UPDATE reminders SET cloud_synced = 1 WHERE thread_id = ? AND kind = ? AND "
                                          "remind_at = ? AND created_at = ? AND fired_at IS NULL"),
                           r.threadId, r.kind, r.remindAt, r.createdAt);
        });
    }

    if (!cancels.isEmpty() || !pending.isEmpty())
        Log::info(Log::outbox(), "Reminders synced with the cloud: %ld set, %ld removed", qint64(pending.size()),
                  qint64(cancels.size()));
}

QCoro::Task<void> ReminderSync::handle(ReminderStatus status)
{
    // This copy keeps the state alive in the coroutine should the service be destroyed during the
    // write.
    const std::shared_ptr<State> state = state_;
    const double now = state->clock->wallTime();
    try {
        co_await state->database->pool().write([status, now](Database &db) {
            // The cloud_synced condition protects a reminder changed locally since its last push:
            // the status is about the older one. Any other status leaves the table as it is.
            if (status.status == QLatin1String("fired")) {
                // Without a time from the cloud, the local clock stands in.
                const double firedAt = status.firedAt ? *status.firedAt / 1000 : now;
                db.execute(QStringLiteral("UPDATE reminders SET fired_at = ? WHERE thread_id = ? AND cloud_synced AND "
                                          "fired_at IS NULL"),
                           firedAt, status.threadId);
            } else if (status.status == QLatin1String("cancelled") || status.status == QLatin1String("failed")) {
                db.execute(QStringLiteral("DELETE FROM reminders WHERE thread_id = ? AND cloud_synced AND fired_at IS NULL"),
                           status.threadId);
            }
        });
    } catch (...) {
        // The next reconcile merges the cloud's list again.
    }
}

QCoro::Task<void> ReminderSync::reconcile(std::shared_ptr<State> state, CancellationToken token)
{
    // Fetched before the write starts, so the database is not held during the request. The merge
    // then reads the tables and changes them within one write.
    const QList<CloudReminder> cloud = co_await state->cloud->reminders(token);
    co_await state->database->pool().write([cloud](Database &db) {
        QHash<QString, ReminderRecord> local;
        for (ReminderRecord &r : db.fetchAll<ReminderRecord>(QStringLiteral("SELECT * FROM reminders")))
            local.insert(r.threadId, std::move(r));
        const QStringList cancelList = db.fetchAll<QString>(QStringLiteral("SELECT thread_id FROM reminder_cancels"));
        const QSet<QString> cancels(cancelList.begin(), cancelList.end());
        QSet<QString> listed;
        for (const CloudReminder &r : cloud)
            listed.insert(r.threadId);

        for (const CloudReminder &reminder : cloud) {
            // A cancellation recorded but not yet sent; the cloud's entry must not bring the
            // reminder back.
            if (cancels.contains(reminder.threadId))
                continue;
            const ReminderRecord candidate = fromCloud(reminder);
            const auto it = local.constFind(reminder.threadId);
            if (it == local.cend()) {
                Record::insert(db, candidate);
                // A thread the cloud lists twice is compared with what was
                // just written rather than inserted again.
                local.insert(candidate.threadId, candidate);
                continue;
            }
            const ReminderRecord &row = *it;
            // The local change has yet to be pushed and wins over the cloud's version.
            if (!row.cloudSynced)
                continue;
            // Rounding to milliseconds moves a time by up to 0.0005 s, so an exact comparison
            // would see changes that are not there. 1000.0004 is sent as 1000000 and comes back as
            // 1000.0; the difference of 0.0004 is within the tolerance of 0.002.
            if (row.kind != candidate.kind || std::abs(row.remindAt - candidate.remindAt) > tolerance
                || std::abs(row.createdAt - candidate.createdAt) > tolerance) {
                Record::upsert(db, candidate);
                local.insert(candidate.threadId, candidate);
            } else if (!row.firedAt && candidate.firedAt) {
                db.execute(QStringLiteral("UPDATE reminders SET fired_at = ? WHERE thread_id = ?"), *candidate.firedAt,
                           candidate.threadId);
            }
        }

        // A synced, unfired reminder the cloud no longer lists has ended there and goes here too.
        // Fired rows and unsynced rows stay.
        QStringList gone;
        for (const ReminderRecord &row : std::as_const(local))
            if (row.cloudSynced && !row.firedAt && !listed.contains(row.threadId))
                gone.append(row.threadId);
        for (qsizetype start = 0; start < gone.size(); start += chunkSize) {
            const QStringList chunk = gone.mid(start, chunkSize);
            db.executeArguments(QStringLiteral("DELETE FROM reminders WHERE thread_id IN ") + inList(chunk.size()),
                                arguments(chunk));
        }
    });
}
