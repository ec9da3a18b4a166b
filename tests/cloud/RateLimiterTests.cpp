/*
 * Checks the token arithmetic of RateLimiter on a virtual clock, so waits can be compared to
 * within 1e-9 of a second. timedConsume() runs one consumer to its end and reports the virtual
 * time it took. The last two tests hold TaskHandles instead, because they need consumers that are
 * still waiting.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "cloud/RateLimiter.h"

class RateLimiterTests : public QObject {
    Q_OBJECT

    // Starts `consume(cost)` and returns how long it waited on the clock.
    static double timedConsume(RateLimiter &limiter, VirtualClock &clock, double cost)
    {
        // Returns -1 if the task neither finishes nor goes to sleep in time; the callers' checks
        // reject that value.
        const double start = clock.now();
        TaskHandle<void> task(limiter.consume(cost));
        while (!task.isFinished()) {
            if (!clock.waitForSleepers(1, 2000))
                return -1;
            clock.advance(clock.nextDeadline() - clock.now());
            // Gives the woken task time to finish or sleep again before the loop looks at it.
            spinUntil([&] { return task.isFinished() || clock.sleepers() > 0; }, 2000);
        }
        return clock.now() - start;
    }

private slots:
    void consume_data()
    {
        QTest::addColumn<double>("capacity");
        QTest::addColumn<double>("refill");
        QTest::addColumn<double>("spentBefore");
        QTest::addColumn<double>("idle");
        QTest::addColumn<double>("cost");
        QTest::addColumn<double>("wait");
        QTest::addColumn<double>("tokensAfter");

        QTest::newRow("full burst") << 250.0 << 250.0 << 0.0 << 0.0 << 250.0 << 0.0 << 0.0;
        QTest::newRow("one more after the burst") << 250.0 << 250.0 << 250.0 << 0.0 << 1.0 << 0.004 << 0.0;
        QTest::newRow("exactly what is left") << 250.0 << 250.0 << 150.0 << 0.0 << 100.0 << 0.0 << 0.0;
        // 20 tokens are left and 80 are missing: 80 / 250 = 0.32 seconds.
        QTest::newRow("partial refill") << 250.0 << 250.0 << 230.0 << 0.0 << 100.0 << 0.32 << 0.0;
        // The wait covers the missing 250, but the bucket holds no more than 250, so paying 500
        // leaves -250.
        QTest::newRow("over capacity goes into debt") << 250.0 << 250.0 << 0.0 << 0.0 << 500.0 << 1.0 << -250.0;
        // Starting from -250, one token needs 251 / 250 = 1.004 seconds.
        QTest::newRow("debt delays the next") << 250.0 << 250.0 << 500.0 << 0.0 << 1.0 << 1.004 << 0.0;
        QTest::newRow("refill stops at capacity") << 250.0 << 250.0 << 250.0 << 1000.0 << 1.0 << 0.0 << 249.0;
        QTest::newRow("half refilled") << 250.0 << 250.0 << 250.0 << 0.5 << 125.0 << 0.0 << 0.0;
        QTest::newRow("classifier bucket") << 1.0 << 50.0 << 1.0 << 0.0 << 1.0 << 0.02 << 0.0;
    }

    void consume()
    {
        QFETCH(double, capacity);
        QFETCH(double, refill);
        QFETCH(double, spentBefore);
        QFETCH(double, idle);
        QFETCH(double, cost);
        QFETCH(double, wait);
        QFETCH(double, tokensAfter);

        VirtualClock clock;
        RateLimiter limiter(capacity, refill, clock);
        QCOMPARE(limiter.tokens(), capacity);
        if (spentBefore > 0)
            QVERIFY(timedConsume(limiter, clock, spentBefore) >= 0);
        // Idle time refills the bucket only up to its capacity: after 1000 seconds it holds 250,
        // so a cost of 1 leaves 249.
        clock.advance(idle);

        const double waited = timedConsume(limiter, clock, cost);
        QVERIFY2(std::fabs(waited - wait) < 1e-9, qPrintable(QString::number(waited)));
        QVERIFY2(std::fabs(limiter.tokens() - tokensAfter) < 1e-9, qPrintable(QString::number(limiter.tokens())));
        QVERIFY(limiter.tokens() <= capacity);
    }

    void waitingConsumersBothChargeIntoDebt()
    {
        VirtualClock clock;
        RateLimiter limiter(250, 250, clock);
        QVERIFY(timedConsume(limiter, clock, 250) == 0);

        // Both start on an empty bucket, and each works out a wait of 100 / 250 = 0.4 seconds
        // without counting the other.
        TaskHandle<void> a(limiter.consume(100));
        TaskHandle<void> b(limiter.consume(100));
        QVERIFY(clock.waitForSleepers(2));
        clock.advance(0.4);
        QVERIFY(spinUntil([&] { return a.isFinished() && b.isFinished(); }));
        // Each waited for its own 100; together they spent 200 of the 100 the
        // bucket gained.
        QCOMPARE(limiter.tokens(), -100.0);
        QCOMPARE(limiter.charged(), 450.0);
    }

    void cancelledWaitReturnsEarlyAndStillCharges()
    {
        VirtualClock clock;
        RateLimiter limiter(250, 250, clock);
        QVERIFY(timedConsume(limiter, clock, 250) == 0);

        CancellationSource source;
        TaskHandle<void> task(limiter.consume(125, source.token()));
        QVERIFY(clock.waitForSleepers(1));
        source.cancel();
        QVERIFY(spinUntil([&] { return task.isFinished(); })); // ends without an error
        QCOMPARE(clock.now(), 0.0);
        // The clock has not moved, so nothing was refilled and the full 125 becomes debt.
        QCOMPARE(limiter.tokens(), -125.0);
        QCOMPARE(limiter.charged(), 375.0);
    }
};

QH_TEST(RateLimiterTests)
#include "RateLimiterTests.moc"
