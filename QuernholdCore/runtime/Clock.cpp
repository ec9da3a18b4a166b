/*
 * Implements waiting on real and on simulated time, both by suspending on a Completion that
 * something else sets. The system clock sets it from a kernel timer watched by the event loop, or
 * from a QTimer when that timer cannot be had. The virtual clock keeps its waits in a list, and
 * advance() completes those that fall due while pumping the event loop, so that woken coroutines
 * run in between.
 */
#include "Clock.h"

#include "Tasks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

QCoro::Task<void> Clock::sleep(double seconds, CancellationToken token)
{
    return sleepUntil(now() + seconds, std::move(token));
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

double SystemClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double SystemClock::wallTime() const
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

namespace {
// Closes the descriptor however the coroutine ends, including by a CancelledError thrown from the
// wait.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

QCoro::Task<void> SystemClock::sleepUntil(double deadline, CancellationToken token)
{
    token.throwIfCancelled();
    // Written as a negation so that a NaN deadline also returns at once.
    if (!(deadline > now()))
        co_return;

    Completion<void> done;
    FileDescriptor timer{timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)};
    if (timer.fd >= 0) {
        itimerspec timerValue{};
        double whole = 0;
        // Splits the deadline into seconds and nanoseconds: 12.25 gives 12 s and 250000000 ns.
        const double fraction = std::modf(deadline, &whole);
        timerValue.it_value.tv_sec = time_t(whole);
        timerValue.it_value.tv_nsec = long(fraction * 1e9);
        // An all-zero it_value would disarm the timer instead of firing it, so a deadline below
        // one nanosecond is raised to 1 ns.
        if (timerValue.it_value.tv_sec == 0 && timerValue.it_value.tv_nsec == 0)
            timerValue.it_value.tv_nsec = 1;
        // The deadline is absolute on the same clock that now() reads, so time spent getting here
        // does not lengthen the wait.
        if (timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &timerValue, nullptr) == 0) {
            // Declared after the descriptor's owner, so it is destroyed before the descriptor is
            // closed.
            QSocketNotifier notifier(qintptr(timer.fd), QSocketNotifier::Read);
            QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [done, &notifier]() mutable {
                // The expiry is not read from the descriptor, which therefore stays readable;
                // without this the notifier would keep firing.
                notifier.setEnabled(false);
                done.set();
            });
            co_await done.wait(token);
            co_return;
        }
    }
    // No boot-time timer on this system: a plain monotonic timer is the best we can do.
    QTimer fallback;
    fallback.setSingleShot(true);
    fallback.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fallback, &QTimer::timeout, &fallback, [done]() mutable { done.set(); });
    // Rounds up so as not to wake before the deadline (1.2 ms becomes 2 ms), and caps the value so
    // that it fits an int.
    fallback.start(int(std::min(std::ceil((deadline - now()) * 1000.0), 2'000'000'000.0)));
    co_await done.wait(token);
}

VirtualClock::VirtualClock(double wallStart) : wallStart_(wallStart) {}

QCoro::Task<void> VirtualClock::sleepUntil(double deadline, CancellationToken token)
{
    token.throwIfCancelled();
    if (!(deadline > now_))
        co_return;
    // The running number breaks ties: of two equal deadlines, the wait begun first wakes first.
    auto sleeper = std::make_shared<Sleeper>(Sleeper{deadline, nextOrder_++, {}});
    sleepers_->push_back(sleeper);
    // Takes the sleeper off the list when the wait completes, is cancelled or is destroyed with
    // its coroutine. The weak pointer covers a clock that is already gone.
    struct Remove {
        std::weak_ptr<Sleepers> sleepers;
        std::shared_ptr<Sleeper> sleeper;
        ~Remove()
        {
            if (auto list = sleepers.lock())
                list->remove(sleeper);
        }
    } remove{sleepers_, sleeper};
    co_await sleeper->done.wait(token);
}

double VirtualClock::nextDeadline() const
{
    double best = -1;
    for (const auto &s : *sleepers_) {
        // A completed sleeper stays listed until its coroutine resumes, so it has to be skipped
        // here.
        if (!s->done.isDone() && (best < 0 || s->deadline < best))
            best = s->deadline;
    }
    return best;
}

bool VirtualClock::hasDeadline(double deadline) const
{
    for (const auto &s : *sleepers_) {
        if (!s->done.isDone() && s->deadline == deadline)
            return true;
    }
    return false;
}

static void drainEvents()
{
    // Handling one event may post another, as when a woken coroutine wakes the next, so several
    // passes are made. The fixed count keeps this finite.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void VirtualClock::advance(double seconds)
{
    const double target = now_ + seconds;
    // Lets code that is about to sleep register its deadline before the first search.
    drainEvents();
    for (;;) {
        // Searches afresh each round, because woken code may add or remove sleepers. With
        // deadlines 5 and 3 at time 0, advance(10) steps now_ through 3, 5 and 10; a new wait
        // until 4, begun at 3, would still get its turn before 5.
        std::shared_ptr<Sleeper> due;
        for (const auto &s : *sleepers_) {
            if (s->done.isDone() || s->deadline > target)
                continue;
            if (!due || s->deadline < due->deadline || (s->deadline == due->deadline && s->order < due->order))
                due = s;
        }
        if (!due)
            break;
        // Keeps time from running backwards if a nested advance() has already moved it past this
        // deadline.
        now_ = std::max(now_, due->deadline);
        due->done.set();
        drainEvents();
    }
    now_ = target;
    drainEvents();
}

bool VirtualClock::waitForSleepers(int count, int timeoutMs)
{
    return detail::spinUntil([&] {
        int pending = 0;
        for (const auto &s : *sleepers_)
            pending += s->done.isDone() ? 0 : 1;
        return pending >= count;
    }, timeoutMs);
}
