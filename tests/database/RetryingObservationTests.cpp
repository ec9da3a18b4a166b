/*
 * Checks that an observed query which fails is read again after a growing delay instead of ending,
 * and that it stops when told to or when the database closes. The tests start a
 * RetryingObservation on a query that throws on demand, use delays of a few milliseconds, and run
 * the event loop with spinUntil until the expected state appears. Counters in the read function
 * show how often it was tried, and the captured log shows what was reported.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "DatabaseTestSupport.h"

#include "database/MailDatabase.h"
#include "sqlite/RetryingObservation.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// The caller picks the name, since the name decides whether labelNames can read the table.
void insertLabel(Database &db, const QString &id, const QString &name)
{
    Record::insert(db, LabelRecord{id, name, QStringLiteral("user")});
}

// The label names in order; a label named "broken" stands for a row that
// does not read back.
QStringList labelNames(Database &db)
{
    const QStringList names = db.fetchAll<QString>(QStringLiteral("SELECT name FROM labels ORDER BY name"));
    if (names.contains(QStringLiteral("broken")))
        throw DatabaseError::decoding(QStringLiteral("column `name`: expected text, found a blob"));
    return names;
}

} // namespace

class RetryingObservationTests : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<MailDatabase> db_;

private slots:
    void init()
    {
        // The counter keeps growing across tests and data rows, so no two runs share a file.
        static int n = 0;
        db_ = std::make_unique<MailDatabase>(dir_.filePath(QStringLiteral("retry-%1.sqlite").arg(++n)));
    }
    void cleanup() { db_.reset(); }

    // The delay is 250 ms doubled once per earlier failure: the fourth failure gives 250 * 2 * 2 *
    // 2 = 2000.
    void theDelayDoublesUpToTheLongest_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("first") << 1 << qint64(250);
        QTest::newRow("second") << 2 << qint64(500);
        QTest::newRow("fourth") << 4 << qint64(2000);
        // 250 * 2^7 would be 32000, so this is the first power of two that the limit of 30000 cuts
        // off.
        QTest::newRow("capped") << 8 << qint64(30'000);
        // Doubling 999 times does not fit into 64 bits, so the limit must take effect before the
        // multiplication can overflow.
        QTest::newRow("many, no overflow") << 1000 << qint64(30'000);
    }
    void theDelayDoublesUpToTheLongest()
    {
        QFETCH(int, failures);
        QFETCH(qint64, delay);
        QCOMPARE(RetryPolicy{}.delayAfter(failures).count(), delay);
    }

    // A row that breaks the read after values arrived ends a plain
    // observation; this one reads again on its own once the row is mended,
    // though no commit reaches it in between, then follows commits again.
    void aBrokenReadRecoversOnceTheDataIsMended()
    {
        LogCapture log("database");
        QList<QStringList> values;
        // The callback refers to values, which is declared earlier and therefore outlives the
        // observation.
        auto observation = RetryingObservation::start(
            db_->observe(&labelNames), this, [&](const QStringList &v) { values << v; }, QStringLiteral("the labels"),
            RetryPolicy{20ms, 100ms});
        // Waits for the first good value, so that the failure below hits an observation already
        // running.
        QVERIFY(spinUntil([&] { return values.size() == 1; }));

        db_->pool().writeBlocking(
            [](Database &db) { insertLabel(db, QStringLiteral("L1"), QStringLiteral("broken")); });
        // Only one commit was made since the last value, so a second failure in a row can only
        // come from a retry.
        QVERIFY(spinUntil([&] { return observation.failuresInARow() >= 2; }));
        QCOMPARE(values.size(), 1);
        QVERIFY(observation.isActive());
        const QStringList failures = log.linesStartingWith(QStringLiteral("Reading the labels failed (attempt 1)"));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QStringLiteral("expected text, found a blob")),
                 qPrintable(failures.first()));

        db_->pool().writeBlocking(
            [](Database &db) { db.execute(QStringLiteral("UPDATE labels SET name = 'Work' WHERE id = 'L1'")); });
        QVERIFY(spinUntil([&] { return values.size() == 2; }));
        QCOMPARE(values.last(), QStringList{QStringLiteral("Work")});
        // One successful read clears the count, so a later failure would start again with the
        // shortest delay.
        QCOMPARE(observation.failuresInARow(), 0);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Reading the labels works again")).size(), 1);

        // A new commit must arrive as a value of its own, which shows that the recovered
        // observation follows the database again and not just its retry timer.
        db_->pool().writeBlocking([](Database &db) { insertLabel(db, QStringLiteral("L2"), QStringLiteral("Home")); });
        QVERIFY(spinUntil([&] { return values.size() == 3; }));
        QCOMPARE(values.last(), (QStringList{QStringLiteral("Home"), QStringLiteral("Work")}));
    }

    // A read that never works is attempted once per back-off interval, not
    // as fast as the readers can fail it.
    void aReadThatKeepsFailingIsNotAStorm()
    {
        // Atomic because the read function can run on a reader's thread while the test polls the
        // count.
        std::atomic<int> attempts{0};
        auto observation = RetryingObservation::start(
            db_->observe([&](Database &) -> qint64 {
                ++attempts;
                throw DatabaseError::sqlite(5, QStringLiteral("database is locked"));
            }),
            this, [](const qint64 &) {}, QStringLiteral("a locked table"), RetryPolicy{10ms, 40ms});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(spinUntil([&] { return attempts.load() >= 4; }));
        // The condition is never true, so this simply keeps the event loop running for about 400
        // ms.
        spinUntil([] { return false; }, 400);
        // Measured rather than assumed, since a busy machine may take longer. At 480 ms, for
        // example, the limit below is 4 + 480 / 40 = 16 attempts.
        const qint64 elapsed = clock.elapsed();
        // 10 + 20 + 40 ms, then one every 40 ms at most.
        QVERIFY2(attempts.load() <= 4 + elapsed / 40,
                 qPrintable(QStringLiteral("%1 attempts in %2 ms").arg(attempts.load()).arg(elapsed)));
        QVERIFY(observation.isActive());
    }

    void stoppingCancelsTheNextAttempt()
    {
        std::atomic<int> attempts{0};
        bool delivered = false;
        auto observation = RetryingObservation::start(
            db_->observe([&](Database &) -> qint64 {
                // Only the first read fails. A retry that slipped through after stop would succeed
                // and show up twice, in the attempt count and in delivered.
                if (++attempts == 1)
                    throw DatabaseError::sqlite(5, QStringLiteral("database is locked"));
                return 1;
            }),
            this, [&](const qint64 &) { delivered = true; }, QStringLiteral("a locked table"), RetryPolicy{50ms, 50ms});
        QVERIFY(spinUntil([&] { return observation.failuresInARow() == 1; }));
        // Called while the next attempt is still waiting out its 50 ms.
        observation.stop();
        QVERIFY(!observation.isActive());
        // Six times the delay, long enough for a retry that was not cancelled to have run.
        spinUntil([] { return false; }, 300);
        settleReads(db_->pool());
        QCOMPARE(attempts.load(), 1);
        QVERIFY(!delivered);
    }

    // Closing the pool ends the observation for good: no attempt is left
    // waiting to meet a closed database again and again.
    void aClosedDatabaseEndsIt()
    {
        LogCapture log("database");
        int values = 0;
        auto observation = RetryingObservation::start(
            db_->observe(&labelNames), this, [&](const QStringList &) { ++values; }, QStringLiteral("the labels"),
            RetryPolicy{10ms, 10ms});
        QVERIFY(spinUntil([&] { return values == 1; }));
        // Closes the database while the observation still exists. The reset in cleanup then finds
        // an empty pointer and does nothing.
        db_.reset();
        QVERIFY(spinUntil([&] { return !observation.isActive(); }));
        spinUntil([] { return false; }, 200);
        // Closing is treated as an end and not as a failed read: the count stays at zero and the
        // log gets a single line about stopping.
        QCOMPARE(observation.failuresInARow(), 0);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Reading the labels failed")), QStringList());
        QCOMPARE(log.linesStartingWith(QStringLiteral("Stopped observing the labels")).size(), 1);
    }
};

QH_TEST(RetryingObservationTests)
#include "RetryingObservationTests.moc"
