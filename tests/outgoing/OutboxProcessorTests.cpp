/*
 * Drives the outbox processor through its whole cycle with a local database, a fake cloud and a
 * clock that the test moves. Actions go in through the repository, which stores them as outbox
 * rows; the processor's loop sends them and then deletes, delays or drops the row. The tests
 * observe this from four sides: the stored rows, the fake's request log, the count of sync
 * requests and the difference between local and remote labels. Timed tests first wait until the
 * loop sleeps and only then advance the clock, because the sleep's deadline is set from the time
 * at which it begins.
 */
#include "TestMain.h"

#include "OutgoingTestSupport.h"

#include <QTest>

// Qt Test needs the metatype to carry actions in a data column; QList<MailAction> then works as a
// column type too.
Q_DECLARE_METATYPE(MailAction)

namespace {

const QString modifyRoute = QStringLiteral("api/gmail/threads/{id}/modify");
const QString inbox = QStringLiteral("INBOX");

// The default body's message is what the tests later expect as the row's last error. A times value
// of -1 is used for a fault that must outlast the whole test.
FakeCloud::Fault failing(int status, int times, QByteArray body = {})
{
    FakeCloud::Fault fault;
    fault.route = modifyRoute;
    fault.status = status;
    fault.body = body.isEmpty() ? QByteArrayLiteral(R"({"error":"unavailable","message":"Try later."})") : body;
    fault.times = times;
    return fault;
}

} // namespace

class OutboxProcessorTests : public QObject {
    Q_OBJECT

    // Waits until the loop sleeps and returns how long it means to.
    static double sleepOf(OutgoingFixture &f)
    {
        // A timeout yields -1, which matches none of the expected delays, so the caller's
        // comparison fails instead of reading a deadline that does not exist.
        if (!spinUntil([&] { return f.clock.sleepers() > 0; }))
            return -1;
        // Both values come from the test's clock, so real time spent waiting does not change the
        // result and exact comparisons work.
        return f.clock.nextDeadline() - f.clock.now();
    }
    // With no row or several rows the result is a default record, so a caller that must know that
    // a row exists also checks the id.
    static OutboxRecord onlyRow(OutgoingFixture &f)
    {
        const QList<OutboxRecord> rows = f.outboxRows();
        return rows.size() == 1 ? rows.first() : OutboxRecord{};
    }

private slots:
    void actionsReachGmail_data()
    {
        QTest::addColumn<QList<MailAction>>("actions");
        QTest::addColumn<QString>("request");
        QTest::newRow("archive") << QList<MailAction>{MailAction::archive} << "+-INBOX";
        // The empty action list marks the row whose label is known only once the mailbox exists;
        // the test body then builds the action and replaces LABEL in the expected text.
        QTest::newRow("label") << QList<MailAction>{} << "+LABEL-";
        QTest::newRow("read") << QList<MailAction>{MailAction::markRead} << "+-UNREAD";
        // The thread is marked read first, so that marking it unread is a real change. Only the
        // last request is compared with the expected text; untrash below works the same way.
        QTest::newRow("unread") << QList<MailAction>{MailAction::markRead, MailAction::markUnread} << "+UNREAD-";
        QTest::newRow("star") << QList<MailAction>{MailAction::star} << "+STARRED-";
        QTest::newRow("spam") << QList<MailAction>{MailAction::reportSpam} << "+SPAM-INBOX";
        QTest::newRow("trash") << QList<MailAction>{MailAction::trash()} << "trash";
        QTest::newRow("untrash") << QList<MailAction>{MailAction::trash(), MailAction::untrash()} << "untrash";
    }
    void actionsReachGmail()
    {
        QFETCH(QList<MailAction>, actions);
        QFETCH(QString, request);
        OutgoingFixture f;
        if (actions.isEmpty()) {
            // A user label of the mailbox.
            const QString label = f.fake.withMailbox([](FakeMailbox &m) { return m.userLabelIds().first(); });
            actions << MailAction::modifyLabels({label}, {});
            request.replace(QStringLiteral("LABEL"), label);
        }
        const QString thread = f.inboxThreads().first();
        f.outbox->start();
        for (const MailAction &action : actions)
            await(f.repository->perform(action, {thread}));
        QVERIFY(f.waitForEmptyOutbox());
        const QStringList sent = f.threadRequests();
        // Each action must go out as its own request: two actions on one thread are neither merged
        // nor cancelled against each other.
        QCOMPARE(sent.size(), actions.size());
        QCOMPARE(sent.last(), thread + u' ' + request);
        QCOMPARE(f.labelDifference({thread}), QString());
        // A successful send leaves nothing to repair, so no sync is asked for.
        QCOMPARE(f.syncRequests, 0);
    }

    void transientFailuresBackOffThenDrop()
    {
        OutgoingFixture f;
        LogCapture log(QStringLiteral("outbox"));
        const QString thread = f.inboxThreads().first();
        // The fault never runs out, so the row can leave the table only by being dropped.
        f.fake.addFault(failing(503, -1));
        await(f.repository->perform(MailAction::archive, {thread}));
        f.outbox->start();
        for (qint64 n = 1; n <= OutboxProcessor::maxAttempts; ++n) {
            // The attempt count is polled because the outcome is written by the loop, some time
            // after the request fails.
            QVERIFY(spinUntil([&] { return onlyRow(f).attempts == n; }));
            const OutboxRecord row = onlyRow(f);
            // The delay doubles with each failure: 1 << (n + 1) gives 4 seconds after the first, 8
            // after the second and 512 after the eighth.
            const double delay = double(qint64(1) << (n + 1));
            // The stored due time is in wall-clock time, while the sleep is measured on the
            // clock's own scale. Checking both shows that the row and the sleeping loop agree on
            // the same delay.
            QCOMPARE(row.nextAttemptAt, f.clock.wallTime() + delay);
            QCOMPARE(row.lastError, std::optional<QString>(QStringLiteral("Try later.")));
            QCOMPARE(sleepOf(f), delay);
            QCOMPARE(log.linesStartingWith(QStringLiteral("Action modify failed (attempt %1): ").arg(n)).size(), 1);
            f.clock.advance(delay);
        }
        // After the last failure the row still waits out its full delay and is dropped when the
        // loop wakes, without another send; the request count below confirms this.
        QVERIFY(f.waitForEmptyOutbox());
        // Giving up on an action asks for exactly one sync, unlike a successful send.
        QVERIFY(spinUntil([&] { return f.syncRequests == 1; }));
        QCOMPARE(log.linesStartingWith(QStringLiteral("Dropping action modify on ") + thread + u':').size(), 1);
        // Eight sends, each tried twice by the request engine.
        QCOMPARE(f.fake.requests(modifyRoute).size(), 16);
    }

    void refusalsDropAtOnceAndTransientStatusesRetry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("retried");
        QTest::newRow("404") << 404 << QByteArray(R"({"error":"not_found","message":"Gone."})") << false;
        // The Gmail status inside the body outweighs the HTTP status. A 502 would be retried by
        // itself, but the 404 it carries makes it final; the next row shows the reverse, a 400
        // that is retried because it carries a 503.
        QTest::newRow("502 carrying Gmail 404") << 502 << QByteArray(R"({"error":"gmail","status":404})") << false;
        QTest::newRow("400 carrying Gmail 503") << 400 << QByteArray(R"({"error":"gmail","status":503})") << true;
        QTest::newRow("429") << 429 << QByteArray(R"({"error":"rate","message":"Slow down."})") << true;
    }
    void refusalsDropAtOnceAndTransientStatusesRetry()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, retried);
        OutgoingFixture f;
        LogCapture log(QStringLiteral("outbox"));
        const QString thread = f.inboxThreads().first();
        // Two failures cover the first attempt, because the request engine tries a transient
        // failure twice. The retry after the delay then succeeds. A refusal uses up only one of
        // them.
        f.fake.addFault(failing(status, 2, body));
        await(f.repository->perform(MailAction::archive, {thread}));
        f.outbox->start();
        if (retried) {
            QVERIFY(spinUntil([&] { return onlyRow(f).attempts == 1; }));
            // The first back-off is 1 << 2, so 4 seconds.
            QCOMPARE(onlyRow(f).nextAttemptAt, f.clock.wallTime() + 4);
            QCOMPARE(sleepOf(f), 4.0);
            f.clock.advance(4);
            QVERIFY(f.waitForEmptyOutbox());
            QCOMPARE(f.syncRequests, 0);
            QCOMPARE(f.labelDifference({thread}), QString());
        } else {
            QVERIFY(f.waitForEmptyOutbox());
            QVERIFY(spinUntil([&] { return f.syncRequests == 1; }));
            QCOMPARE(log.linesStartingWith(QStringLiteral("Dropping action modify on ")).size(), 1);
            // A single request shows that neither the request engine nor the outbox repeated a
            // refused action.
            QCOMPARE(f.fake.requests(modifyRoute).size(), 1);
        }
    }

    void signedOutWaitsWithoutCountingAnAttempt_data()
    {
        QTest::addColumn<bool>("hasSession");
        QTest::newRow("rejected session") << true;
        QTest::newRow("no session") << false;
    }
    void signedOutWaitsWithoutCountingAnAttempt()
    {
        QFETCH(bool, hasSession);
        OutgoingFixture f;
        LogCapture log(QStringLiteral("outbox"));
        const QString thread = f.inboxThreads().first();
        // The working session is copied before it is replaced, since the test signs in again with
        // it later.
        const Session good = *f.sessions->current;
        f.sessions->current = hasSession ? std::optional<Session>(Session{QStringLiteral("stale"), good.userId})
                                         : std::nullopt;
        await(f.repository->perform(MailAction::star, {thread}));
        f.outbox->start();
        // Being signed out has a fixed wait of 60 seconds in place of the growing back-off.
        QCOMPARE(sleepOf(f), 60.0);
        // A stale token is found out only by sending, which costs one request. Without a session
        // nothing leaves the machine.
        QCOMPARE(f.fake.requests(modifyRoute).size(), hasSession ? 1 : 0);
        const OutboxRecord row = onlyRow(f);
        // The attempt count must stay at zero; otherwise a long signed-out period would use up
        // maxAttempts and drop the user's actions.
        QCOMPARE(row.attempts, 0);
        QVERIFY(!row.lastError);
        QVERIFY(log.lines().isEmpty());
        f.sessions->current = good;
        f.clock.advance(60);
        QVERIFY(f.waitForEmptyOutbox());
        QCOMPARE(f.labelDifference({thread}), QString());
    }

    void rowsWithoutAnActionAreDeletedUnsent()
    {
        OutgoingFixture f;
        LogCapture log(QStringLiteral("outbox"));
        const QString thread = f.inboxThreads().first();
        // The rows are written straight into the table: one has a kind that is not sent, the other
        // a known kind with an empty payload. A due time of 0 makes both due at once, and they are
        // stored ahead of the star on the same thread, so they would block it if they stayed.
        f.write([thread](Database &tx) {
            const QString insert = QStringLiteral("INSERT INTO outbox (kind, thread_id, payload, attempts, next_attempt_at, "
                                                  "created_at) VALUES (?, ?, ?, 0, 0, 0)");
            tx.execute(insert, QStringLiteral("archive"), thread, QStringLiteral("{}"));
            tx.execute(insert, QStringLiteral("modify"), thread, QStringLiteral("{}"));
        });
        await(f.repository->perform(MailAction::star, {thread}));
        f.outbox->start();
        QVERIFY(f.waitForEmptyOutbox());
        QCOMPARE(f.threadRequests(), QStringList{thread + QStringLiteral(" +STARRED-")});
        // Deleting such rows is silent: unlike a dropped action, it causes neither a sync nor a
        // log line.
        QCOMPARE(f.syncRequests, 0);
        QVERIFY(log.lines().isEmpty());
    }

    void offlineSendsNothing()
    {
        OutgoingFixture f;
        const QString thread = f.inboxThreads().first();
        f.connectivity.report(false);
        await(f.repository->perform(MailAction::star, {thread}));
        f.outbox->start();
        // Offline, the loop looks again after 30 seconds, and the wait does not count as an
        // attempt.
        QCOMPARE(sleepOf(f), 30.0);
        QCOMPARE(onlyRow(f).attempts, 0);
        QVERIFY(f.threadRequests().isEmpty());
        // The clock is not advanced here, so the sleep has to end through a wake-up and not by
        // reaching its deadline.
        f.connectivity.report(true);
        f.outbox->kick();
        QVERIFY(f.waitForEmptyOutbox());
    }

    // An archive that failed and waits for its retry must not land after the
    // undo that followed it; other threads are not held back meanwhile.
    void actionsOnOneThreadArriveInTheirOrder()
    {
        OutgoingFixture f;
        const QStringList inboxThreads = f.inboxThreads();
        const QString thread = inboxThreads[0], other = inboxThreads[1];
        // Two failures make up one failed archive attempt, as the request engine sends twice.
        f.fake.addFault(failing(503, 2));
        f.outbox->start();
        await(f.repository->perform(MailAction::archive, {thread}));
        // The archive must already be waiting for its retry when the undo is queued, otherwise the
        // undo would not be tested against a delayed row.
        QVERIFY(spinUntil([&] { return onlyRow(f).attempts == 1; }));
        await(f.repository->perform(MailAction::moveToInbox, {thread}));
        await(f.repository->perform(MailAction::star, {other}));
        // Three actions were queued. Two rows left means that the star on the other thread went
        // out while the archive and its undo wait.
        QVERIFY(spinUntil([&] { return f.outboxRows().size() == 2; }));
        // The undo is due at once, yet the loop sleeps until the archive's retry: a later row of a
        // thread does not shorten the wait.
        QCOMPARE(sleepOf(f), 4.0);
        QCOMPARE(f.threadRequests().last(), other + QStringLiteral(" +STARRED-"));
        f.clock.advance(4);
        QVERIFY(f.waitForEmptyOutbox());
        // The archive appears twice for its failed attempt, then comes the star, then the
        // archive's successful retry, and the undo last.
        QCOMPARE(f.threadRequests(),
                 (QStringList{thread + QStringLiteral(" +-INBOX"), thread + QStringLiteral(" +-INBOX"),
                              other + QStringLiteral(" +STARRED-"), thread + QStringLiteral(" +-INBOX"),
                              thread + QStringLiteral(" +INBOX-")}));
        QCOMPARE(f.labelDifference({thread, other}), QString());
        QVERIFY(f.threadLabels(thread).contains(inbox));
    }

    // Stopping the services while a send is on its way is no failure of the
    // action: the row stays as it was and goes again after the next start.
    void stopDuringASendLeavesTheRow()
    {
        OutgoingFixture f;
        LogCapture log(QStringLiteral("outbox"));
        const QString thread = f.inboxThreads().first();
        FakeCloud::Fault hold;
        hold.route = modifyRoute;
        hold.hold = true;
        f.fake.addFault(hold);
        await(f.repository->perform(MailAction::archive, {thread}));
        f.outbox->start();
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        // stop() is awaited while the request is still held, so it has to finish without an answer
        // from the server.
        await(f.outbox->stop());
        const OutboxRecord row = onlyRow(f);
        // The id proves that a real row was read, because the default record would also pass the
        // checks on attempts and error.
        QVERIFY(row.id);
        QCOMPARE(row.attempts, 0);
        QVERIFY(!row.lastError);
        QCOMPARE(f.syncRequests, 0);
        QVERIFY(log.lines().isEmpty());

        f.fake.releaseHeld();
        f.outbox->start();
        QVERIFY(f.waitForEmptyOutbox());
        // The held request was logged when it arrived, so the second start brings the count to
        // two.
        QCOMPARE(f.fake.requests(modifyRoute).size(), 2);
        QCOMPARE(f.labelDifference({thread}), QString());
    }

    // The drain holds the processor's shared state, not the processor: letting
    // the processor go while a send is on its way touches no freed memory, and
    // the row stays for the next processor.
    void destroyingTheProcessorDuringASendIsSafe()
    {
        OutgoingFixture f;
        const QString thread = f.inboxThreads().first();
        FakeCloud::Fault hold;
        hold.route = modifyRoute;
        hold.hold = true;
        // Only the first request is held; the sends of the second processor must get through.
        hold.times = 1;
        f.fake.addFault(hold);
        await(f.repository->perform(MailAction::archive, {thread}));
        f.outbox->start();
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        // The order matters: the processor goes first, so that the answer released next arrives
        // when its owner no longer exists.
        f.outbox.reset();
        f.fake.releaseHeld();
        // The repository's kick reaches no processor now.
        await(f.repository->perform(MailAction::star, {thread}));
        // Both the interrupted archive and the new star are still stored.
        QCOMPARE(f.outboxRows().size(), 2);

        // The new processor works from the table alone, and picks up both rows without being told
        // about them.
        f.outbox = std::make_unique<OutboxProcessor>(*f.db, *f.cloud, f.connectivity, f.clock);
        f.outbox->start();
        QVERIFY(f.waitForEmptyOutbox());
        QCOMPARE(f.labelDifference({thread}), QString());
    }

    // When the outcome of a send cannot be written the row stays due in the
    // table; it waits with the back-off instead of going out again at once.
    void failingOutcomeWriteBacksOff()
    {
        OutgoingFixture f;
        const QString thread = f.inboxThreads().first();
        // The trigger makes the delete after a successful send fail, so the action has reached the
        // server while its row remains.
        f.write([](Database &tx) {
            tx.executeScript(QStringLiteral(
                "CREATE TRIGGER outbox_stuck BEFORE DELETE ON outbox BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;"));
        });
        await(f.repository->perform(MailAction::star, {thread}));
        f.outbox->start();
        QCOMPARE(sleepOf(f), 4.0);
        QCOMPARE(f.fake.requests(modifyRoute).size(), 1);
        f.clock.advance(4);
        QVERIFY(spinUntil([&] { return f.fake.requests(modifyRoute).size() == 2; }));
        // The second failed write doubles the wait from 4 to 8 seconds, although the row itself
        // still looks due.
        QCOMPARE(sleepOf(f), 8.0);
        QCOMPARE(f.fake.requests(modifyRoute).size(), 2);
        // With the trigger gone, the third send can delete its row; the two sends before it are
        // the price of the failed writes.
        f.write([](Database &tx) { tx.executeScript(QStringLiteral("DROP TRIGGER outbox_stuck;")); });
        f.clock.advance(8);
        QVERIFY(f.waitForEmptyOutbox());
        QCOMPARE(f.fake.requests(modifyRoute).size(), 3);
    }
};

QH_TEST(OutboxProcessorTests)
#include "OutboxProcessorTests.moc"
