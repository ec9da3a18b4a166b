/*
 * Checks how reminders travel between the local database and the cloud. The tests write reminder
 * and cancel rows, start the service on a virtual clock and then compare the requests that reached
 * the fake cloud, the rows left behind and the deadline the service sleeps towards. Held requests
 * let a test change a row while an answer is still on its way. Local times are in seconds and
 * cloud times in milliseconds, so many of the expected values are conversions between the two.
 * Time moves only when a test advances the clock, which is why the tests wait for a sleeper before
 * they look at a deadline.
 */
#include "TestMain.h"

#include "OutgoingTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Serves both directions: PUT sends reminders and GET fetches the list, so requests on it must be
// told apart by method.
const QString setRoute = QStringLiteral("api/reminders");
const QString cancelRoute = QStringLiteral("api/reminders/cancel");

QList<FakeCloud::RecordedRequest> withMethod(const QList<FakeCloud::RecordedRequest> &requests, const char *method)
{
    QList<FakeCloud::RecordedRequest> out;
    for (const auto &r : requests)
        if (r.method == QLatin1String(method))
            out << r;
    return out;
}

// Writes the row directly instead of going through the repository, so a test can set up states
// such as fired but not yet synced.
void insertReminder(Database &tx, const QString &thread, double remindAt, double createdAt, bool synced,
                    std::optional<double> firedAt = std::nullopt, const QString &kind = QStringLiteral("snooze"))
{
    tx.execute(QStringLiteral("INSERT INTO reminders (thread_id, kind, remind_at, created_at, fired_at, cloud_synced) "
                              "VALUES (?, ?, ?, ?, ?, ?)"),
               thread, kind, remindAt, createdAt, firedAt, synced);
}

} // namespace

class ReminderSyncTests : public QObject {
    Q_OBJECT

    static bool idle(OutgoingFixture &f)
    {
        // A sleeper on the virtual clock means the service has finished its round and waits. Only
        // advancing the clock or waking the service gets it going again.
        return spinUntil([&] { return f.clock.sleepers() > 0; }, 30000);
    }

private slots:
    // 1001 pending rows are one more than two full chunks of 500, so the reminders must go out as
    // 500, 500 and 1, after a single request with the three cancels.
    void pushSendsCancelsThenRemindersInChunks()
    {
        OutgoingFixture f(10);
        LogCapture log(QStringLiteral("outbox"));
        const double base = 1'800'000'000.0004; // 0.4 ms past a whole millisecond
        f.write([&](Database &tx) {
            for (int i = 0; i < 1001; ++i)
                insertReminder(tx, QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0')), base + i, base - 10, false);
            // Neither of these two rows may be sent: the first is unsynced but has already fired,
            // the second is already synced.
            insertReminder(tx, QStringLiteral("fired"), base, base, false, base);
            insertReminder(tx, QStringLiteral("held"), base, base, true);
            tx.execute(QStringLiteral("INSERT INTO reminder_cancels (thread_id) VALUES ('c1'), ('c2'), ('c3')"));
        });
        f.reminderSync->start();
        QVERIFY(idle(f));
        QCOMPARE(f.clock.nextDeadline() - f.clock.now(), QueueServiceLoop::idleDelay);

        const auto requests = f.fake.requests();
        QStringList order;
        for (const auto &r : requests)
            order << r.route;
        // The order matters as well as the number: cancels go before reminders.
        QCOMPARE(order, (QStringList{cancelRoute, setRoute, setRoute, setRoute}));
        QCOMPARE(JsonReader::parse(requests[0].body).stringList(QStringLiteral("threadIds")),
                 (QStringList{"c1", "c2", "c3"}));
        const QJsonArray first = JsonReader::parse(requests[1].body).array(QStringLiteral("reminders"));
        QCOMPARE(first.size(), 500);
        QCOMPARE(JsonReader::parse(requests[2].body).array(QStringLiteral("reminders")).size(), 500);
        QCOMPARE(JsonReader::parse(requests[3].body).array(QStringLiteral("reminders")).size(), 1);
        const QJsonObject one = first.at(0).toObject();
        // The cloud gets whole milliseconds: 1800000000.0004 s is 1800000000000.4 ms and is sent
        // as 1800000000000. The creation time, 10 s earlier, loses its 0.4 ms in the same way.
        QCOMPARE(one.value(QStringLiteral("remindAt")).toDouble(), 1'800'000'000'000.0);
        QCOMPARE(one.value(QStringLiteral("createdAt")).toDouble(), 1'799'999'990'000.0);
        // A reminder that has not fired leaves the key out instead of sending null.
        QVERIFY(!one.contains(QStringLiteral("firedAt")));

        QCOMPARE(f.reminderCancels(), QStringList{});
        const qint64 unsynced = f.read([](Database &tx) {
            return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM reminders WHERE NOT cloud_synced"));
        });
        QCOMPARE(unsynced, 1); // the fired one
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Reminders synced with the cloud: 1001 set, 3 removed")});

        // Nothing pending: no request and no log line.
        // A second ahead, the sleep after the kick's drain is told from the
        // one before by its deadline.
        f.fake.clearRequests();
        f.clock.advance(1);
        f.reminderSync->kick();
        QVERIFY(spinUntil([&] { return f.clock.hasDeadline(f.clock.now() + QueueServiceLoop::idleDelay); }, 30000));
        QVERIFY(f.fake.requests().isEmpty());
        QCOMPARE(log.lines().size(), 1);
    }

    // The answer to an older version of a reminder must not mark a newer version as synced, or the
    // change would never reach the cloud.
    void reminderChangedInFlightIsSentAgain()
    {
        OutgoingFixture f(10);
        const QString thread = f.threadsNotInInbox().first();
        FakeCloud::Fault hold;
        hold.route = setRoute;
        hold.method = QStringLiteral("PUT");
        hold.hold = true;
        f.fake.addFault(hold);
        const double at = f.clock.wallTime() + 3600;
        await(f.repository->remind({thread}, at, ReminderKind::snooze));
        f.reminderSync->start();
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        // Changes the row while the first version is in flight. The time is now a minute later
        // than the one the cloud is being told.
        await(f.repository->remind({thread}, at + 60, ReminderKind::snooze));
        f.fake.releaseHeld();
        // Two PUTs prove the resend; the row may count as synced only after the second.
        QVERIFY(spinUntil([&] { return withMethod(f.fake.requests(setRoute), "PUT").size() == 2; }));
        QVERIFY(spinUntil([&] { return f.reminder(thread)->cloudSynced; }));
        QCOMPARE(f.reminder(thread)->remindAt, at + 60);
        // The second PUT replaces the first for the same thread. The clock started on a whole
        // second, so the time in milliseconds compares exactly.
        QCOMPARE(f.fake.reminders().size(), 1);
        QCOMPARE(f.fake.reminders().first().value(QStringLiteral("remindAt")).toDouble(), (at + 60) * 1000);
    }

    // The rows combine the local state with the pushed status. A row that is not synced holds a
    // local change, so a pushed "fired" or "cancelled" must leave it alone. A synced row is marked
    // as fired, or deleted on "failed" and "cancelled".
    void handleAppliesPushedStatuses_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("fired");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("withFiredAt");
        QTest::addColumn<bool>("rowRemains");
        QTest::addColumn<QString>("firedAt"); // "" null, "given", "now", "old"
        QTest::newRow("fired with time") << true << false << "fired" << true << true << "given";
        QTest::newRow("fired without time") << true << false << "fired" << false << true << "now";
        QTest::newRow("fired, row not synced") << false << false << "fired" << true << true << "";
        // The first firing time wins: the row keeps its 70 although the push brings another time.
        QTest::newRow("fired, already fired") << true << true << "fired" << true << true << "old";
        QTest::newRow("failed") << true << false << "failed" << false << false << "";
        QTest::newRow("cancelled") << true << false << "cancelled" << false << false << "";
        QTest::newRow("cancelled, row not synced") << false << false << "cancelled" << false << true << "";
        // A status the service doesn't know changes nothing, not even on a synced row.
        QTest::newRow("unknown status") << true << false << "snoozed" << false << true << "";
    }
    void handleAppliesPushedStatuses()
    {
        QFETCH(bool, synced);
        QFETCH(bool, fired);
        QFETCH(QString, status);
        QFETCH(bool, withFiredAt);
        QFETCH(bool, rowRemains);
        QFETCH(QString, firedAt);
        OutgoingFixture f(10);
        f.write([&](Database &tx) {
            insertReminder(tx, QStringLiteral("t"), 100, 50, synced, fired ? std::optional<double>(70) : std::nullopt);
        });
        // The service is not started; handle() does its work on its own and is awaited, so the row
        // can be read right after.
        await(f.reminderSync->handle(
            ReminderStatus{QStringLiteral("t"), status, withFiredAt ? std::optional<double>(123456.5) : std::nullopt}));
        const std::optional<ReminderRecord> row = f.reminder(QStringLiteral("t"));
        QCOMPARE(bool(row), rowRemains);
        if (!row)
            return;
        // Pushed times are milliseconds, so 123456.5 is stored as 123.4565 s. Without a pushed
        // time the virtual clock supplies it, and that clock stands still during the test.
        const std::optional<double> expected = firedAt == QLatin1String("given") ? std::optional<double>(123.4565)
                                               : firedAt == QLatin1String("now") ? std::optional<double>(f.clock.wallTime())
                                               : firedAt == QLatin1String("old") ? std::optional<double>(70)
                                                                                 : std::nullopt;
        QCOMPARE(row->firedAt, expected);
    }

    // Each local row stands for one way in which it can differ from the cloud's list. The list
    // also brings a thread that is new here and one whose reminder is being cancelled.
    void reconcileMergesTheCloudList()
    {
        OutgoingFixture f(10);
        const double t = 1'800'000'000.0004;
        f.write([&](Database &tx) {
            insertReminder(tx, QStringLiteral("within"), t, t, true);        // cloud has it rounded: kept
            insertReminder(tx, QStringLiteral("moved"), t, t, true);         // cloud 3 ms later: rewritten
            insertReminder(tx, QStringLiteral("firedThere"), t, t, true);    // cloud fired it
            // Already fired, so although it is unsynced it is not pending and causes no PUT that
            // would upset the request count below.
            insertReminder(tx, QStringLiteral("localChange"), t + 5, t, false, t); // local, never synced: kept
            insertReminder(tx, QStringLiteral("goneThere"), t, t, true);     // cloud dropped it: deleted
            insertReminder(tx, QStringLiteral("firedHere"), t, t, true, t);  // fired and unlisted: kept
        });
        // The cloud's rounded time lies 0.4 ms from the local one, which counts as equal. The
        // "moved" entry, 3 ms later, is 2.6 ms away and counts as changed.
        const double ms = std::round(t * 1000);
        const QList<CloudReminder> cloudList{
            {QStringLiteral("within"), QStringLiteral("snooze"), ms, ms, std::nullopt},
            {QStringLiteral("moved"), QStringLiteral("snooze"), ms + 3, ms, std::nullopt},
            {QStringLiteral("firedThere"), QStringLiteral("snooze"), ms, ms, ms + 500},
            {QStringLiteral("localChange"), QStringLiteral("noReply"), ms, ms, std::nullopt},
            {QStringLiteral("cancelling"), QStringLiteral("snooze"), ms, ms, std::nullopt},
            {QStringLiteral("newThere"), QStringLiteral("noReply"), ms, ms, std::nullopt},
            {QStringLiteral("newThere"), QStringLiteral("noReply"), ms, ms, std::nullopt},
        };
        await(f.cloud->setReminders(cloudList));
        f.fake.clearRequests();
        // A cancel recorded while the list is on its way keeps its thread out.
        FakeCloud::Fault hold;
        hold.route = setRoute;
        hold.method = QStringLiteral("GET");
        hold.hold = true;
        f.fake.addFault(hold);
        // Asked for before the start, so the first round already fetches the list.
        f.reminderSync->requestReconcile();
        f.reminderSync->start();
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        f.write([](Database &tx) { tx.execute(QStringLiteral("INSERT INTO reminder_cancels (thread_id) VALUES ('cancelling')")); });
        f.fake.releaseHeld();
        // The new row shows that the merge was written, and the wait for idle after it that the
        // round is over and no further request will follow.
        QVERIFY(spinUntil([&] { return f.reminder(QStringLiteral("newThere")).has_value(); }));
        QVERIFY(idle(f));

        // The local value keeps its fraction of a millisecond; rewriting it from the cloud would
        // have rounded it.
        QCOMPARE(f.reminder(QStringLiteral("within"))->remindAt, t);
        QCOMPARE(f.reminder(QStringLiteral("moved"))->remindAt, (ms + 3) / 1000);
        QCOMPARE(f.reminder(QStringLiteral("firedThere"))->firedAt, std::optional<double>((ms + 500) / 1000));
        QCOMPARE(f.reminder(QStringLiteral("localChange"))->kind, QStringLiteral("snooze"));
        QCOMPARE(f.reminder(QStringLiteral("localChange"))->remindAt, t + 5);
        // Nothing was pending, so the drain sent nothing but the list request.
        QCOMPARE(f.fake.requests().size(), 1);
        // The cancel went straight into the table without waking the service, so it is still
        // waiting to be sent.
        QCOMPARE(f.reminderCancels(), QStringList{QStringLiteral("cancelling")});
        QVERIFY(!f.reminder(QStringLiteral("goneThere")));
        QVERIFY(f.reminder(QStringLiteral("firedHere")));
        QVERIFY(!f.reminder(QStringLiteral("cancelling")));
        const ReminderRecord added = *f.reminder(QStringLiteral("newThere"));
        QVERIFY(added.cloudSynced);
        QCOMPARE(added.kind, QStringLiteral("noReply"));
    }

    // A failed reconcile must stay requested: the test asks for it once, and the service has to
    // try again by itself after failureDelay.
    void failuresWaitAMinuteAndReconcileAgain()
    {
        OutgoingFixture f(10);
        LogCapture log(QStringLiteral("outbox"));
        FakeCloud::Fault fault;
        fault.route = setRoute;
        fault.method = QStringLiteral("GET");
        fault.status = 503;
        fault.body = QByteArrayLiteral(R"({"error":"unavailable","message":"Try later."})");
        // The client tries the call twice without a pause, so both faults are used up in the first
        // round and the next round succeeds.
        fault.times = 2;
        f.fake.addFault(fault);
        f.reminderSync->requestReconcile();
        f.reminderSync->start();
        QVERIFY(idle(f));
        QCOMPARE(f.clock.nextDeadline() - f.clock.now(), ReminderSync::failureDelay);
        // One line for the round, although two requests failed in it.
        QCOMPARE(log.linesStartingWith(QStringLiteral("Reminders not synced with the cloud: ")).size(), 1);
        f.clock.advance(ReminderSync::failureDelay);
        // The two failed tries plus the successful one after the delay make three.
        QVERIFY(spinUntil([&] { return withMethod(f.fake.requests(setRoute), "GET").size() == 3; }));
        QVERIFY(idle(f));
        // After a success the service goes back to its ordinary idle delay.
        QCOMPARE(f.clock.nextDeadline() - f.clock.now(), QueueServiceLoop::idleDelay);

        // Offline: nothing is read or sent, the next look in 30 s.
        f.fake.clearRequests();
        f.connectivity.report(false);
        f.reminderSync->requestReconcile();
        // The idle sleep from the round before still counts as a sleeper at first, so the test
        // waits for the 30 second deadline and not just for any sleeper.
        QVERIFY(spinUntil([&] { return f.clock.sleepers() > 0 && f.clock.nextDeadline() - f.clock.now() == 30; }));
        QVERIFY(f.fake.requests().isEmpty());
    }
};

QH_TEST(ReminderSyncTests)
#include "ReminderSyncTests.moc"
