#include "OutboxProcessor.h"

#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"
#include "database/MailAction.h"
#include "database/MailDatabase.h"
#include "runtime/Connectivity.h"
#include "runtime/Log.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// A row whose outcome could not be written stays due in the table; it waits
// here instead, so that a database that keeps failing does not make the loop
// send the same row again and again.
struct Hold {
    double notBefore = 0;
    qint64 failures = 0;
};

// The oldest queued row of each thread is the only one that may go; of those,
// the earliest due, and on a tie the oldest.
QString nextRowStatement(qsizetype held)
{
    QString sql = QStringLiteral("SELECT * FROM outbox o WHERE NOT EXISTS "
                                 "(SELECT 1 FROM outbox p WHERE p.thread_id = o.thread_id AND p.id < o.id)");
    if (held > 0)
        sql += QStringLiteral(" AND o.id NOT IN (") + sqlPlaceholders(held) + u')';
    sql += QStringLiteral(" ORDER BY o.next_attempt_at, o.id LIMIT 1");
    return sql;
}

enum class Failure { retry, signedOut, drop };

Failure classify(const std::exception_ptr &error, qint64 attempts)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        if (e.isTransient())
            return attempts + 1 <= OutboxProcessor::maxAttempts ? Failure::retry : Failure::drop;
        if (e.kind() == CloudError::Kind::NotSignedIn || e.kind() == CloudError::Kind::Unauthorized)
            return Failure::signedOut;
        return Failure::drop;
    } catch (...) {
        return Failure::drop;
    }
}

} // namespace

struct OutboxProcessor::State {
    MailDatabase *database;
    CloudClient *cloud;
    Connectivity *connectivity;
    Clock *clock;
    SyncRequester requestSync;
    QHash<qint64, Hold> held;

    // Records a failed outcome write: the row waits in memory with the same
    // back-off as a transient failure.
    void hold(qint64 id, double now)
    {
        Hold &h = held[id];
        ++h.failures;
        h.notBefore = now + retryDelay(h.failures);
    }
    // Runs an outcome write; a failure is not reported, the row is held.
    template<typename F>
    QCoro::Task<void> record(qint64 id, double now, F write)
    {
        try {
            co_await database->pool().write(std::move(write));
            held.remove(id);
        } catch (...) {
            hold(id, now);
        }
    }
};

OutboxProcessor::OutboxProcessor(MailDatabase &database, CloudClient &cloud, Connectivity &connectivity, Clock &clock)
    : state_(std::make_shared<State>(State{&database, &cloud, &connectivity, &clock, {}, {}})),
      loop_(clock, Log::outbox(), QStringLiteral("Outbox"),
            [state = state_](CancellationToken token) { return drain(state, std::move(token)); })
{
}

OutboxProcessor::~OutboxProcessor() = default;

void OutboxProcessor::setSyncRequester(SyncRequester requestSync)
{
    state_->requestSync = std::move(requestSync);
}

void OutboxProcessor::start()
{
    loop_.start();
}

QCoro::Task<void> OutboxProcessor::stop()
{
    return loop_.stop();
}

void OutboxProcessor::kick()
{
    loop_.kick();
}

std::function<void()> OutboxProcessor::kicker() const
{
    return loop_.kicker();
}

double OutboxProcessor::retryDelay(qint64 attempts)
{
    return std::min(std::pow(2.0, double(attempts + 1)), 300.0);
}

QCoro::Task<std::optional<double>> OutboxProcessor::drain(std::shared_ptr<State> state, CancellationToken token)
{
    for (;;) {
        if (token.isCancelled())
            co_return std::nullopt;
        if (!state->connectivity->isOnline())
            co_return QueueServiceLoop::offlineDelay;
        const double now = state->clock->wallTime();

        std::optional<double> heldUntil;
        SqlArguments heldIds;
        for (auto it = state->held.cbegin(); it != state->held.cend(); ++it) {
            if (it->notBefore > now) {
                heldIds.append(it.key());
                heldUntil = std::min(heldUntil.value_or(it->notBefore), it->notBefore);
            }
        }
        const QString sql = nextRowStatement(heldIds.size());
        std::optional<OutboxRecord> row;
        try {
            row = co_await state->database->pool().read([sql, heldIds](Database &db) {
                return db.fetchOneArguments<OutboxRecord>(sql, heldIds);
            });
        } catch (...) {
            co_return std::nullopt;
        }
        if (!row)
            co_return heldUntil ? std::optional<double>(*heldUntil - now) : std::nullopt;
        if (row->nextAttemptAt > now)
            co_return std::min(row->nextAttemptAt, heldUntil.value_or(row->nextAttemptAt)) - now;
        // The read takes a moment on another thread: a change queued after
        // the connection went away meanwhile waits for it to come back.
        if (!state->connectivity->isOnline())
            co_return QueueServiceLoop::offlineDelay;

        const qint64 id = *row->id;
        auto deleteRow = [id](Database &db) { db.execute(QStringLiteral("DELETE FROM outbox WHERE id = ?"), id); };
        const std::optional<MailAction> action = MailAction::fromOutbox(row->kind, row->payload);
        if (!action) {
            co_await state->record(id, now, deleteRow);
            continue;
        }

        std::exception_ptr failure;
        try {
            const QString thread = row->threadId;
            switch (action->which()) {
            case MailAction::Case::trash:
                co_await state->cloud->trashThread(thread, token);
                break;
            case MailAction::Case::untrash:
                co_await state->cloud->untrashThread(thread, token);
                break;
            case MailAction::Case::modifyLabels: {
                const QStringList add = action->add();
                const QStringList remove = action->remove();
                co_await state->cloud->modifyThread(thread, add, remove, token);
                break;
            }
            }
        } catch (...) {
            failure = std::current_exception();
        }

        if (!failure) {
            co_await state->record(id, now, deleteRow);
            continue;
        }
        // Stopped while the request was on its way: what Gmail did is not
        // known, so the row stays as it was and goes again after the next
        // start. Not a failure of the action.
        if (isCancellation(failure))
            co_return std::nullopt;

        const QString description = describeException(failure);
        switch (classify(failure, row->attempts)) {
        case Failure::retry: {
            const qint64 n = row->attempts + 1;
            Log::error(Log::outbox(), "Action %{public}s failed (attempt %ld): %{public}s", row->kind, n, description);
            const double next = now + retryDelay(n);
            co_await state->record(id, now, [id, n, next, description](Database &db) {
                db.execute(QStringLiteral("UPDATE outbox SET attempts = ?, next_attempt_at = ?, last_error = ? WHERE id = ?"),
                           n, next, description, id);
            });
            continue;
        }
        case Failure::signedOut:
            co_return QueueServiceLoop::signedOutDelay;
        case Failure::drop:
            Log::error(Log::outbox(), "Dropping action %{public}s on %{public}s: %{public}s", row->kind, row->threadId,
                       description);
            co_await state->record(id, now, deleteRow);
            if (const SyncRequester requestSync = state->requestSync) {
                try {
                    co_await requestSync();
                } catch (...) {
                    if (isCancellation(std::current_exception()))
                        co_return std::nullopt;
                }
            }
            continue;
        }
    }
}
