/*
 * Tests sleeping and cancellation on the virtual clock, which moves when a test advances it, and
 * on the system clock. The virtual tests start their sleepers, wait until the clock has them
 * registered, and then advance it, checking what woke and at what time. The cancellation tests
 * expect a CancelledError in place of a normal end. Real elapsed time is bounded separately,
 * scaled by an allowance for slow machines.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "runtime/Clock.h"

class ClockTests : public QObject {
    Q_OBJECT
private slots:
    void hourLongSleepRunsInstantlyOnVirtualClock()
    {
        VirtualClock clock;
        bool woke = false;
        auto sleeper = [&]() -> QCoro::Task<void> {
            co_await clock.sleep(3600, {});
            woke = true;
        };
        QElapsedTimer wall;
        wall.start();
        TaskHandle<void> handle(sleeper());
        // The sleeper must be registered before time moves, or the advance could pass without it.
        QVERIFY(clock.waitForSleepers(1));
        // Stops a tenth of a second short, so an early wake is caught; the next step brings the
        // total to 3600.
        clock.advance(3599.9);
        QVERIFY(!woke);
        clock.advance(0.1);
        QVERIFY(woke);
        QCOMPARE(clock.now(), 3600.0);
        QVERIFY(wall.elapsed() < 1000 * wallClockAllowance);
    }

    void sleepersWakeInDeadlineOrder()
    {
        VirtualClock clock;
        QStringList order;
        // The name is taken by value so that the coroutine keeps its own copy across the
        // suspension. The captures live in the lambda object, which therefore has to outlast the
        // handles below.
        auto sleeper = [&](double seconds, QString name) -> QCoro::Task<void> {
            co_await clock.sleep(seconds, {});
            order << QStringLiteral("%1@%2").arg(name).arg(clock.now());
        };
        TaskHandle<void> a(sleeper(30, QStringLiteral("a")));
        TaskHandle<void> b(sleeper(10, QStringLiteral("b")));
        TaskHandle<void> c(sleeper(20, QStringLiteral("c")));
        QVERIFY(clock.waitForSleepers(3));
        // One advance passes all three deadlines, yet each sleeper must read its own deadline as
        // the current time, not 100.
        clock.advance(100);
        QCOMPARE(order, (QStringList{"b@10", "c@20", "a@30"}));
    }

    void cancelledSleepEndsEarlyWithCancellation_data()
    {
        QTest::addColumn<bool>("virtualClock");
        QTest::newRow("virtual") << true;
        QTest::newRow("system") << false;
    }

    void cancelledSleepEndsEarlyWithCancellation()
    {
        QFETCH(bool, virtualClock);
        VirtualClock virt;
        Clock &clock = virtualClock ? static_cast<Clock &>(virt) : Clock::system();
        CancellationSource source;
        const double started = clock.now();
        // Nothing advances the virtual clock here, so on both clocks the cancellation is what ends
        // the hour-long sleep.
        auto task = clock.sleep(3600, source.token());
        QTimer::singleShot(20, [&] { source.cancel(); });
        QElapsedTimer wall;
        wall.start();
        try {
            await(std::move(task));
            QFAIL("sleep ended without the cancellation error");
        } catch (const CancelledError &) {
        }
        QVERIFY(wall.elapsed() < 2000 * wallClockAllowance);
        QVERIFY(clock.now() - started < 5);
    }

    void systemClockSleepsForItsDuration()
    {
        Clock &clock = Clock::system();
        const double start = clock.now();
        await(clock.sleep(0.05, {}));
        const double slept = clock.now() - start;
        // The lower bound allows the timer to fire a millisecond early; the upper one leaves room
        // for a busy machine.
        QVERIFY2(slept >= 0.049 && slept < 1.0, qPrintable(QString::number(slept)));
    }

    void alreadyCancelledTokenFailsAtOnce()
    {
        CancellationSource source;
        source.cancel();
        VirtualClock clock;
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(clock.sleep(1, source.token())));
        // The refused sleep must not stay behind as a registered sleeper.
        QCOMPARE(clock.sleepers(), 0);
    }
};

QH_TEST(ClockTests)
#include "ClockTests.moc"
