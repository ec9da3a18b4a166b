/*
 * Exercises the loop that drains a queue, sleeps for the delay the drain returned and drains again
 * when the time is up or a kick arrives. A fake drain counts its calls and can be held open, while
 * a virtual clock lets the tests move time by hand and count who is asleep. Most tests wait for a
 * sleeper before they act, since that shows the loop has finished its drain and settled. The rest
 * hold a drain open to see what kicks, stops and restarts do in the middle of one.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "runtime/Log.h"
#include "runtime/QueueServiceLoop.h"

namespace {
// A drain that records each call and can be held open until released.
struct Drains {
    int count = 0;
    // Holds one drain only: the drain that sees it clears it, so later drains run through unless a
    // test sets it again.
    bool hold = false;
    // A held drain that does not give way to a cancellation.
    bool ignoreCancel = false;
    // Setting this lets a held drain go on. It stays set, so it opens the gate for good.
    Completion<void> release;
    // Returned by every drain as the time until the next one; empty means nothing is due and the
    // loop picks its own sleep.
    std::optional<double> delay;
    QList<double> startedAt;
    // Has to be set before the loop starts, as each drain reads the time through it without a null
    // check.
    Clock *clock = nullptr;
};

QCoro::Task<std::optional<double>> drain(Drains *d, CancellationToken token)
{
    ++d->count;
    d->startedAt << d->clock->now();
    if (d->hold) {
        // Cleared before the wait, not after it, so a second drain that starts while this one is
        // suspended does not block as well. The restart test depends on that.
        d->hold = false;
        if (d->ignoreCancel)
            co_await d->release.wait();
        else
            co_await d->release.wait(token);
    }
    co_return d->delay;
}

QueueServiceLoop::Drain drainOf(Drains *d)
{
    // Only the pointer is captured, so the Drains must outlive the loop. The tests declare it
    // before the loop, which makes it be destroyed after.
    return [d](CancellationToken token) { return drain(d, token); };
}
} // namespace

class QueueServiceLoopTests : public QObject {
    Q_OBJECT
private slots:
    void sleepsForTheReturnedDelayOrAnHour_data()
    {
        QTest::addColumn<std::optional<double>>("delay");
        QTest::addColumn<double>("expectedSleep");
        // An empty delay falls back to an hour, 3600 seconds; the other rows expect their own
        // value back.
        QTest::newRow("nothing due") << std::optional<double>() << 3600.0;
        QTest::newRow("offline") << std::optional<double>(30) << 30.0;
        QTest::newRow("signed out") << std::optional<double>(60) << 60.0;
    }

    void sleepsForTheReturnedDelayOrAnHour()
    {
        QFETCH(std::optional<double>, delay);
        QFETCH(double, expectedSleep);
        VirtualClock clock;
        Drains d;
        d.clock = &clock;
        d.delay = delay;
        QueueServiceLoop loop(clock, Log::outbox(), QStringLiteral("test"), drainOf(&d));
        loop.start();
        QVERIFY(clock.waitForSleepers(1));
        QCOMPARE(d.count, 1);
        // The virtual clock starts at 0, so the deadline equals the length of the sleep.
        QCOMPARE(clock.nextDeadline(), expectedSleep);
        // Stops half a second short of the deadline, for example at 29.5 of 30, to show that the
        // loop does not wake early; the next half second reaches it exactly.
        clock.advance(expectedSleep - 0.5);
        QCOMPARE(d.count, 1);
        clock.advance(0.5);
        QVERIFY(clock.waitForSleepers(1));
        QCOMPARE(d.count, 2);
    }

    void kickDuringSleepWakesAtOnce()
    {
        VirtualClock clock;
        Drains d;
        d.clock = &clock;
        QueueServiceLoop loop(clock, Log::outbox(), QStringLiteral("test"), drainOf(&d));
        loop.start();
        QVERIFY(clock.waitForSleepers(1));
        loop.kick();
        QVERIFY(spinUntil([&] { return d.count == 2; }));
        // Time has not moved, so the second drain came from the kick and not from the deadline.
        QCOMPARE(clock.now(), 0.0);
        QVERIFY(clock.waitForSleepers(1));
    }

    void kickDuringDrainCausesExactlyOneMoreDrain()
    {
        VirtualClock clock;
        Drains d;
        d.clock = &clock;
        d.hold = true;
        QueueServiceLoop loop(clock, Log::outbox(), QStringLiteral("test"), drainOf(&d));
        loop.start();
        QVERIFY(spinUntil([&] { return d.count == 1; }));
        // Both kicks land inside the held drain and merge into one request: one held drain plus
        // one more makes 2, not 3.
        loop.kick();
        loop.kick();
        d.release.set();
        QVERIFY(clock.waitForSleepers(1));
        QCOMPARE(d.count, 2);
        // Gives a wrongly queued third drain the chance to run before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(d.count, 2);
    }

    void stopThenStartLosesNoKick()
    {
        VirtualClock clock;
        Drains d;
        d.clock = &clock;
        QueueServiceLoop loop(clock, Log::outbox(), QStringLiteral("test"), drainOf(&d));
        loop.start();
        QVERIFY(clock.waitForSleepers(1));
        // Waiting for the stop lets the run wind down, so its sleeper is gone from the clock
        // before the next check.
        await(loop.stop());
        QCOMPARE(clock.sleepers(), 0);
        // A kick on a stopped loop runs nothing by itself, so the count stays at 1; the start that
        // follows does the drain.
        loop.kick();
        QCOMPARE(d.count, 1);
        loop.start();
        QVERIFY(clock.waitForSleepers(1));
        QCOMPARE(d.count, 2);
        QVERIFY(loop.isRunning());
    }

    void stoppedLoopNeverTakesOverTheNewSleeper()
    {
        VirtualClock clock;
        Drains d;
        d.clock = &clock;
        d.hold = true;
        QueueServiceLoop loop(clock, Log::outbox(), QStringLiteral("test"), drainOf(&d));
        loop.start();
        QVERIFY(spinUntil([&] { return d.count == 1; }));
        // Restart while the old run is still inside its drain.
        loop.stop();
        // The stop above is not awaited on purpose, so the two runs overlap. The hold flag is
        // already cleared, so the new run's drain passes straight through to its sleep.
        loop.start();
        QVERIFY(clock.waitForSleepers(1));
        // Later checks count from here, so they measure only what happens after the old run is
        // released.
        const int afterRestart = d.count;
        // The old run winds down now; the new run must keep sleeping, and a
        // kick must still reach the new run's sleeper.
        d.release.set();
        QCoreApplication::processEvents();
        // A second sleeper would mean the old run had gone on to sleep beside the new one.
        QCOMPARE(clock.sleepers(), 1);
        loop.kick();
        QVERIFY(spinUntil([&] { return d.count == afterRestart + 1; }));
        QVERIFY(clock.waitForSleepers(1));
        QCOMPARE(clock.sleepers(), 1);
    }

    void stopEndsWhenTheDrainHasEnded()
    {
        VirtualClock clock;
        Drains d;
        d.clock = &clock;
        d.hold = true;
        d.ignoreCancel = true;
        QueueServiceLoop loop(clock, Log::outbox(), QStringLiteral("test"), drainOf(&d));
        loop.start();
        QVERIFY(spinUntil([&] { return d.count == 1; }));
        // The handle lets the test ask whether the stop has finished without blocking on it, which
        // would never return while the drain is held.
        TaskHandle<void> stopped(loop.stop());
        // The loop counts as not running as soon as stop is called, even though its drain is still
        // open.
        QVERIFY(!loop.isRunning());
        QCoreApplication::processEvents();
        QVERIFY(!stopped.isFinished());
        d.release.set();
        QVERIFY(spinUntil([&] { return stopped.isFinished(); }));
        // The loop ended without another drain or a sleep.
        QCOMPARE(d.count, 1);
        QCOMPARE(clock.sleepers(), 0);
    }

    // A kicker kept by work that outlives the loop wakes the loop while it
    // exists and does nothing once it is gone.
    void kickerReachesTheLoopOnlyWhileItExists()
    {
        VirtualClock clock;
        Drains d;
        d.clock = &clock;
        std::function<void()> kick;
        {
            QueueServiceLoop loop(clock, Log::outbox(), QStringLiteral("test"), drainOf(&d));
            // Taken before the start and kept in a variable outside the block, so it can be called
            // after the loop has been destroyed.
            kick = loop.kicker();
            loop.start();
            QVERIFY(clock.waitForSleepers(1));
            kick();
            QVERIFY(spinUntil([&] { return d.count == 2; }));
            QVERIFY(clock.waitForSleepers(1));
            await(loop.stop());
        }
        // The loop is gone by now. The clock and the drain record live outside the block, so they
        // can still show that nothing ran.
        kick();
        QCoreApplication::processEvents();
        QCOMPARE(d.count, 2);
        QCOMPARE(clock.sleepers(), 0);
    }

    void startWhileRunningDoesNothing()
    {
        VirtualClock clock;
        Drains d;
        d.clock = &clock;
        QueueServiceLoop loop(clock, Log::outbox(), QStringLiteral("test"), drainOf(&d));
        loop.start();
        // A second run would add a drain and a sleeper of its own, so both counts must stay at 1.
        loop.start();
        QVERIFY(clock.waitForSleepers(1));
        QCoreApplication::processEvents();
        QCOMPARE(d.count, 1);
        QCOMPARE(clock.sleepers(), 1);
    }
};

QH_TEST(QueueServiceLoopTests)
#include "QueueServiceLoopTests.moc"
