/*
 * Checks the coroutine building blocks: completions, cancellation, worker threads, shared task
 * handles, task groups and detached tasks. Small coroutines wait on one of these and record what
 * they saw through pointers to the test's locals. The test then triggers the event, by setting a
 * value, cancelling a source or moving a virtual clock, and runs the event loop until the record
 * changes. Waiters have to be suspended before the trigger where the test is about waking them, so
 * the clock tests first wait for the expected number of sleepers.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "runtime/Clock.h"
#include "runtime/WorkerThread.h"

#include <QThread>

namespace {
// A distinct error type, so a test can tell its own failure from a cancellation; the text shows
// which task threw it.
struct Boom : Error {
    QString text;
    explicit Boom(QString t) : text(std::move(t)) {}
    QString message() const override { return text; }
};

QCoro::Task<void> failAfter(Clock &clock, double seconds, QString text, CancellationToken token)
{
    // If the token is cancelled during the sleep, the sleep throws CancelledError and the Boom
    // below is never thrown. The clock is held by reference and must outlive the task.
    co_await clock.sleep(seconds, token);
    throw Boom(text);
}

QCoro::Task<void> sleepLong(Clock &clock, bool *cancelled, CancellationToken token)
{
    try {
        co_await clock.sleep(3600, token);
    } catch (const CancelledError &) {
        *cancelled = true;
        // Thrown again so the task still ends as cancelled; swallowing it here would make the task
        // look successful.
        throw;
    }
}
} // namespace

class TaskTests : public QObject {
    Q_OBJECT
private slots:
    void completionWakesEveryWaiterWithTheValue()
    {
        Completion<int> completion;
        int sum = 0;
        // State is passed as arguments because the coroutine frame copies them, while captures
        // would stay in the lambda object. Copies of a Completion share one state, so setting the
        // original wakes them.
        auto waiter = [](Completion<int> c, int *out) -> QCoro::Task<void> { *out += co_await c.wait(); };
        // The returned tasks are dropped on purpose: a QCoro task starts running when called and
        // goes on after its Task object is destroyed. Each waiter adds 21, so both together give
        // 42.
        waiter(completion, &sum);
        waiter(completion, &sum);
        QCOMPARE(sum, 0);
        completion.set(21);
        QVERIFY(spinUntil([&] { return sum == 42; }));
        completion.set(99); // a second completion changes nothing
        QCOMPARE(completion.result(), 21);
    }

    void cancellingOneWaitLeavesTheOthers()
    {
        Completion<int> completion;
        CancellationSource first;
        int second = 0;
        bool firstCancelled = false;
        auto cancelled = [](Completion<int> c, CancellationToken t, bool *flag) -> QCoro::Task<void> {
            try {
                co_await c.wait(t);
            } catch (const CancelledError &) {
                *flag = true;
            }
        };
        auto plain = [](Completion<int> c, int *out) -> QCoro::Task<void> { *out = co_await c.wait(); };
        // Only this wait carries the token, so cancelling it must not touch the completion itself
        // or the plain waiter.
        cancelled(completion, first.token(), &firstCancelled);
        plain(completion, &second);
        first.cancel();
        QVERIFY(spinUntil([&] { return firstCancelled; }));
        completion.set(7);
        QVERIFY(spinUntil([&] { return second == 7; }));
    }

    void failureReachesEveryWaiter()
    {
        Completion<void> completion;
        // The failure is set before anyone waits, so a late waiter must still receive the stored
        // exception.
        completion.fail(std::make_exception_ptr(Boom(QStringLiteral("broken"))));
        auto waiter = [](Completion<void> c) -> QCoro::Task<QString> {
            try {
                co_await c.wait();
            } catch (const Boom &e) {
                co_return e.text;
            }
            co_return QString();
        };
        QCOMPARE(await(waiter(completion)), QStringLiteral("broken"));
    }

    void workerThreadRunsOffTheCallingThreadAndResumesOnIt()
    {
        WorkerThread worker(QStringLiteral("test worker"));
        QThread *const main = QThread::currentThread();
        auto task = [](WorkerThread *w, QThread *mainThread) -> QCoro::Task<bool> {
            // The function runs on the worker and returns the thread it ran on. The check after it
            // reads the current thread again, to show that the coroutine came back to the caller's
            // thread.
            QThread *ranOn = co_await w->run([] { return QThread::currentThread(); });
            co_return ranOn != mainThread && QThread::currentThread() == mainThread;
        };
        QVERIFY(await(task(&worker, main)));
    }

    void workerExceptionReachesTheAwaiter()
    {
        WorkerThread worker(QStringLiteral("test worker"));
        auto task = [](WorkerThread *w) -> QCoro::Task<QString> {
            try {
                // The return type is spelled out because the body only throws and would otherwise
                // be deduced as void.
                co_await w->run([]() -> int { throw Boom(QStringLiteral("on worker")); });
            } catch (const Boom &e) {
                co_return e.text;
            }
            co_return QString();
        };
        QCOMPARE(await(task(&worker)), QStringLiteral("on worker"));
    }

    void taskHandleIsAwaitedBySeveralCallers()
    {
        VirtualClock clock;
        auto compute = [](Clock *c) -> QCoro::Task<int> {
            co_await c->sleep(5, {});
            co_return 5;
        };
        // The work is started once here, and the copies of the handle given to the waiters share
        // its result, so one sleep of 5 seconds serves both.
        TaskHandle<int> handle(compute(&clock));
        int a = 0, b = 0;
        auto waiter = [](TaskHandle<int> h, int *out) -> QCoro::Task<void> { *out = co_await h.wait(); };
        waiter(handle, &a);
        waiter(handle, &b);
        QVERIFY(clock.waitForSleepers(1));
        QVERIFY(!handle.isFinished());
        clock.advance(5);
        QVERIFY(spinUntil([&] { return a == 5 && b == 5; }));
    }

    void taskGroupFirstFailureCancelsSiblingsAndIsReported()
    {
        VirtualClock clock;
        TaskGroup group;
        bool siblingCancelled = false;
        Clock *c = &clock;
        group.spawn([c](CancellationToken t) { return failAfter(*c, 10, QStringLiteral("first"), t); });
        group.spawn([c](CancellationToken t) { return failAfter(*c, 20, QStringLiteral("second"), t); });
        group.spawn([c, &siblingCancelled](CancellationToken t) { return sleepLong(*c, &siblingCancelled, t); });
        QString reported;
        bool finished = false;
        // Catches only Boom: if the group reported the siblings' cancellation instead, done would
        // never be set and the test would fail.
        auto waiter = [](TaskGroup *g, QString *out, bool *done) -> QCoro::Task<void> {
            try {
                co_await g->wait();
            } catch (const Boom &e) {
                *out = e.text;
            }
            *done = true;
        };
        waiter(&group, &reported, &finished);
        // All three have to be asleep before time moves, or a late one would count its delay from
        // 10 and not from 0.
        QVERIFY(clock.waitForSleepers(3));
        // Only the first deadline, 10, is reached. The others, at 20 and 3600, can end only by
        // cancellation.
        clock.advance(10);
        QVERIFY(spinUntil([&] { return finished; }));
        QCOMPARE(reported, QStringLiteral("first"));
        QVERIFY(siblingCancelled);
        QCOMPARE(clock.now(), 10.0); // nobody waited for the later deadlines
    }

    void taskGroupParentCancellationEndsWithCancellation()
    {
        VirtualClock clock;
        CancellationSource parent;
        // The group is tied to the parent's token, so cancelling the parent reaches the token that
        // each spawned task receives.
        TaskGroup group(parent.token());
        bool cancelled = false;
        Clock *c = &clock;
        group.spawn([c, &cancelled](CancellationToken t) { return sleepLong(*c, &cancelled, t); });
        QVERIFY(clock.waitForSleepers(1));
        parent.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(group.wait()));
        QVERIFY(cancelled);
    }

    void taskGroupWithoutFailureSucceeds()
    {
        VirtualClock clock;
        TaskGroup group;
        int done = 0;
        for (int i = 1; i <= 3; ++i) {
            group.spawn([&clock, &done, i](CancellationToken t) -> QCoro::Task<void> {
                // The outer lambda is not a coroutine; it only calls the inner one with everything
                // as arguments. The running task thus keeps its own copies and does not depend on
                // the captures of the outer lambda still existing.
                return [](Clock *c, int *d, double s, CancellationToken tok) -> QCoro::Task<void> {
                    co_await c->sleep(s, tok);
                    ++*d;
                }(&clock, &done, double(i), t);
            });
        }
        QVERIFY(clock.waitForSleepers(3));
        // The deadlines are 1, 2 and 3, so one step of 3 seconds passes them all.
        clock.advance(3);
        await(group.wait());
        QCOMPARE(done, 3);
    }

    void detachedFailureIsLoggedButCancellationIsNot()
    {
        // Static so the handler can use it without a capture; a lambda that captures cannot turn
        // into the function pointer Qt expects. It keeps its content between runs, hence the
        // clear.
        static QStringList messages;
        messages.clear();
        auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { messages << m; });
        const QLoggingCategory category("test.detached");
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is then stored in the task and does not escape from the call.
        auto failing = []() -> QCoro::Task<void> {
            throw Boom(QStringLiteral("kaput"));
            co_return;
        };
        auto cancelled = []() -> QCoro::Task<void> {
            throw CancelledError();
            co_return;
        };
        spawnDetached(failing(), category, QStringLiteral("failing job"));
        spawnDetached(cancelled(), category, QStringLiteral("cancelled job"));
        // Lets any pending work of the detached tasks finish while the capturing handler is still
        // installed.
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        // One message for two jobs: the failure is logged with its job name and error text, while
        // the cancellation counts as a normal end.
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().contains(QStringLiteral("failing job")));
        QVERIFY(messages.first().contains(QStringLiteral("kaput")));
    }
};

// The moc file is included last because the class is declared in this source file and the
// generated code needs its full definition.
QH_TEST(TaskTests)
#include "TaskTests.moc"
