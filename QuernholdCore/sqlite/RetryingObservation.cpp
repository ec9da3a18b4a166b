/*
 * Keeps one live query running across failed reads. The query's callbacks report to a Runner on
 * the heap: a value clears the failure count, an error stops the handle and arms a single-shot
 * timer, and the timer calls `begin` for a new handle. The Runner never moves, so the pointers
 * captured by those callbacks and by the timer stay valid when the observation itself is moved.
 */
#include "RetryingObservation.h"

#include "DatabaseError.h"

#include "runtime/Error.h"
#include "runtime/Log.h"

#include <algorithm>

std::chrono::milliseconds RetryPolicy::delayAfter(int failures) const
{
    // At least 1 ms, since zero would never grow by doubling. With the defaults the eighth failure
    // reaches 250 * 2^7 = 32000 and is cut to 30000. The loop ends at `longest`, so a high count
    // cannot overflow.
    std::chrono::milliseconds delay = std::max(first, std::chrono::milliseconds(1));
    for (int i = 1; i < failures && delay < longest; ++i)
        delay *= 2;
    return std::min(delay, std::max(longest, first));
}

RetryingObservation::Runner::Runner(QString what, RetryPolicy policy) : what(std::move(what)), policy(policy)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] { retry(); });
}

void RetryingObservation::Runner::succeeded()
{
    if (failures > 0)
        Log::notice(Log::database(), "Reading %{public}s works again after %d failed attempts", what, failures);
    failures = 0;
}

void RetryingObservation::Runner::failed(std::exception_ptr error)
{
    handle.stop();
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError &e) {
        if (e.kind() == DatabaseError::Kind::closed) {
            // Whoever closed the pool owns this query's end; retrying could
            // only fail again.
            Log::notice(Log::database(), "Stopped observing %{public}s: the database is closed", what);
            ended = true;
            return;
        }
    } catch (...) {
    }
    ++failures;
    const std::chrono::milliseconds delay = policy.delayAfter(failures);
    Log::error(Log::database(), "Reading %{public}s failed (attempt %d): %{public}s; trying again in %lld ms", what,
               failures, describeException(error), qint64(delay.count()));
    timer.start(delay);
}

void RetryingObservation::Runner::retry()
{
    if (!ended && begin)
        handle = begin();
}

RetryingObservation::RetryingObservation() = default;
RetryingObservation::~RetryingObservation()
{
    stop();
}
RetryingObservation::RetryingObservation(RetryingObservation &&) noexcept = default;

RetryingObservation &RetryingObservation::operator=(RetryingObservation &&other) noexcept
{
    if (this != &other) {
        stop();
        runner_ = std::move(other.runner_);
    }
    return *this;
}

RetryingObservation::RetryingObservation(QString what, RetryPolicy policy)
    : runner_(std::make_unique<Runner>(std::move(what), policy))
{
}

void RetryingObservation::stop()
{
    // Null after an earlier stop(), a move or default construction.
    if (!runner_)
        return;
    runner_->timer.stop();
    runner_->ended = true;
    runner_->handle.stop();
    runner_.reset();
}

bool RetryingObservation::isActive() const
{
    // Stays true while a back-off wait is running.
    return runner_ && !runner_->ended;
}

int RetryingObservation::failuresInARow() const
{
    return runner_ ? runner_->failures : 0;
}
