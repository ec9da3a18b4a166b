#pragma once

#include "Cancellation.h"
#include "Completion.h"

#include <QCoroTask>

#include <list>
#include <memory>

// Time for every wait of the core. `now()` is a monotonic clock in seconds that
// keeps counting while the computer is suspended; `wallTime()` is seconds since
// 1970. Waits end early with CancelledError when their token is cancelled.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual double wallTime() const = 0;
    virtual QCoro::Task<void> sleepUntil(double deadline, CancellationToken token) = 0;
    QCoro::Task<void> sleep(double seconds, CancellationToken token);

    // The process-wide real clock.
    static Clock &system();
};

// CLOCK_BOOTTIME with timerfd waits, so that a long sleep ends on time after
// the machine wakes.
class SystemClock final : public Clock {
public:
    double now() const override;
    double wallTime() const override;
    QCoro::Task<void> sleepUntil(double deadline, CancellationToken token) override;
};

// A clock that moves only when told to, for tests: an hour-long wait ends as
// soon as advance() passes its deadline, in deadline order.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double wallStart = 1'790'000'000.0);
    double now() const override { return now_; }
    double wallTime() const override { return wallStart_ + now_; }
    QCoro::Task<void> sleepUntil(double deadline, CancellationToken token) override;

    // Moves time forward by `seconds`, waking each sleeper whose deadline is
    // passed in deadline order and letting the woken code run before the next.
    void advance(double seconds);
    // Number of waits in progress.
    int sleepers() const { return int(sleepers_->size()); }
    // The earliest deadline of the waits in progress, or a negative value.
    double nextDeadline() const;
    // Whether a wait in progress ends exactly at `deadline`.
    bool hasDeadline(double deadline) const;
    // Runs the event loop until at least `count` waits are in progress.
    bool waitForSleepers(int count, int timeoutMs = 5000);

private:
    struct Sleeper {
        double deadline;
        quint64 order;
        Completion<void> done;
    };
    // Held by the waits too, so that a wait ending after the clock is gone
    // (a cancelled sleeper resumed late) touches nothing that was freed.
    using Sleepers = std::list<std::shared_ptr<Sleeper>>;
    double now_ = 0;
    double wallStart_;
    quint64 nextOrder_ = 0;
    std::shared_ptr<Sleepers> sleepers_ = std::make_shared<Sleepers>();
};
