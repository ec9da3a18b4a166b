/*
 * Runs the mail repository against a fixture database and checks the rows it leaves behind. Each
 * test body builds its own fixture, awaits a repository call, then reads labels, outbox rows,
 * reminders or recorded cancels. A user action changes the stored labels at once and leaves an
 * outbox row for the server, so most checks look at both sides. The sync tests then bring back
 * server state and expect queued actions to stay on top. The reminder tests pass in or compute
 * their times from the fixture clock, so limits can be tested to the millisecond.
 */
#include "TestMain.h"

#include "OutgoingTestSupport.h"

#include "database/MailWriter.h"
#include "sync/SyncEngine.h"

#include <QTest>

namespace {

const QString inbox = QStringLiteral("INBOX");

// Picks one text column through a pointer to member, so one helper serves any QString field. The
// order of the rows is kept; callers sort when that order isn't promised.
QStringList ids(const QList<OutboxRecord> &rows, QString OutboxRecord::*field)
{
    QStringList out;
    for (const OutboxRecord &r : rows)
        out << r.*field;
    return out;
}

} // namespace

class MailRepositoryTests : public QObject {
    Q_OBJECT
private slots:
    void performAppliesAndQueuesInOneWrite()
    {
        OutgoingFixture f;
        // Compared below with a sorted list without being sorted itself, so this relies on
        // inboxThreads() returning its ids in ascending order.
        const QStringList three = f.inboxThreads().mid(0, 3);
        QCOMPARE(three.size(), 3);
        // Both times in the new rows must match this reading, so the fixture clock may not move on
        // while perform runs.
        const double before = f.clock.wallTime();
        await(f.repository->perform(MailAction::trash(), QSet<QString>(three.begin(), three.end())));

        const QList<OutboxRecord> rows = f.outboxRows();
        QCOMPARE(rows.size(), 3);
        // perform takes a QSet, which has no fixed order, so the rows can come in any order and
        // are sorted before comparing.
        QStringList queued = ids(rows, &OutboxRecord::threadId);
        queued.sort();
        QCOMPARE(queued, three);
        for (const OutboxRecord &r : rows) {
            QCOMPARE(r.kind, QStringLiteral("trash"));
            QCOMPARE(r.payload, QStringLiteral("{}"));
            QCOMPARE(r.attempts, 0);
            // The first attempt is due at the moment of creation; a new row doesn't wait.
            QCOMPARE(r.nextAttemptAt, before);
            QCOMPARE(r.createdAt, before);
            QVERIFY(!r.lastError);
            QVERIFY(f.threadLabels(r.threadId).contains(QStringLiteral("TRASH")));
            QVERIFY(!f.threadLabels(r.threadId).contains(inbox));
        }

        // No threads: nothing written.
        await(f.repository->perform(MailAction::archive, {}));
        QCOMPARE(f.outboxRows().size(), 3);

        // A thread without stored messages still gets its row.
        await(f.repository->perform(MailAction::star, {QStringLiteral("no-such-thread")}));
        // last() relies on outboxRows() listing rows in the order they were queued.
        QCOMPARE(f.outboxRows().last().threadId, QStringLiteral("no-such-thread"));
    }

    // Undo is a second action, not the removal of the first. Both rows stay in the queue, archive
    // before moveToInbox, so replaying them in order also ends with the thread in the inbox.
    void undoAfterArchiveLeavesTheThreadInTheInbox()
    {
        OutgoingFixture f;
        const QString thread = f.inboxThreads().first();
        await(f.repository->perform(MailAction::archive, {thread}));
        QVERIFY(!f.threadLabels(thread).contains(inbox));
        await(f.repository->perform(MailAction::moveToInbox, {thread}));
        QVERIFY(f.threadLabels(thread).contains(inbox));
        const QList<OutboxRecord> rows = f.outboxRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(*MailAction::fromOutbox(rows[0].kind, rows[0].payload), MailAction::archive);
        QCOMPARE(*MailAction::fromOutbox(rows[1].kind, rows[1].payload), MailAction::moveToInbox);
    }

    // Pending rows must be replayed in queue order, a row that can't be read must be passed over
    // without stopping the rest, and threads not named in the call must be left alone.
    void reapplyLaysQueuedChangesOverServerState()
    {
        OutgoingFixture f;
        const QStringList inboxThreads = f.inboxThreads();
        const QString thread = inboxThreads[0];
        const QString other = inboxThreads[1];
        // Queue read, a broken row, then unread; and an archive on another thread.
        await(f.repository->perform(MailAction::markRead, {thread}));
        // Written by SQL because a MailAction's own payload is always readable. It sits between
        // two good rows, so a replay that gave up here would miss the later labels.
        f.write([thread](Database &tx) {
            tx.execute(QStringLiteral("INSERT INTO outbox (kind, thread_id, payload, attempts, next_attempt_at, "
                                      "created_at) VALUES ('modify', ?, 'not json', 0, 0, 0)"),
                       thread);
        });
        await(f.repository->perform(MailAction::modifyLabels({QStringLiteral("UNREAD"), QStringLiteral("STARRED")}, {}),
                                    {thread}));
        await(f.repository->perform(MailAction::archive, {other}));

        // Server state comes back without any of it: no labels but INBOX.
        const auto reset = [](Database &tx, const QString &t) {
            tx.execute(QStringLiteral("DELETE FROM message_labels WHERE message_id IN "
                                      "(SELECT id FROM messages WHERE thread_id = ?)"),
                       t);
            tx.execute(QStringLiteral("INSERT INTO message_labels (message_id, label_id) SELECT id, 'INBOX' FROM "
                                      "messages WHERE thread_id = ?"),
                       t);
        };
        // Labels belong to messages, so a thread with several messages can hold one label many
        // times; DISTINCT folds these. Sorting makes the result independent of row order.
        const auto labelsOf = [](Database &tx, const QString &t) {
            QStringList l = tx.fetchAll<QString>(QStringLiteral("SELECT DISTINCT label_id FROM message_labels WHERE "
                                                                "message_id IN (SELECT id FROM messages WHERE thread_id = ?)"),
                                                 t);
            l.sort();
            return l;
        };
        const QStringList onlyThread = f.write([&](Database &tx) {
            reset(tx, thread);
            reset(tx, other);
            // From INBOX alone, markRead finds no UNREAD to remove, the broken row adds nothing,
            // and the last row adds UNREAD and STARRED. In reverse order markRead would strip
            // UNREAD again. The other thread has an archive waiting but isn't named, so it keeps
            // INBOX.
            MailWriter::reapplyPending(tx, {thread});
            return labelsOf(tx, thread) + QStringList{QStringLiteral("|")} + labelsOf(tx, other);
        });
        QCOMPARE(onlyThread, (QStringList{"INBOX", "STARRED", "UNREAD", "|", "INBOX"}));

        // Neither an id without queued rows nor an empty list may touch the other thread. In
        // particular, empty means no threads, not all of them.
        const QStringList unrelated = f.write([&](Database &tx) {
            reset(tx, other);
            MailWriter::reapplyPending(tx, {QStringLiteral("unrelated")});
            MailWriter::reapplyPending(tx, {});
            return labelsOf(tx, other);
        });
        QCOMPARE(unrelated, QStringList{inbox});
    }

    void syncKeepsUnsentActions()
    {
        OutgoingFixture f;
        const QString thread = f.inboxThreads().first();
        await(f.repository->perform(MailAction::archive, {thread}));
        // Gmail changes the thread (still in its inbox there) before the
        // archive reaches it; a history sync stores the change.
        const QString message = f.fake.withMailbox([&](FakeMailbox &m) { return m.threadMessageIds(thread).first(); });
        QVERIFY(f.fake.modifyMessage(message, {QStringLiteral("STARRED")}, {}));
        CloudClient client(f.fake.baseUrl(), f.sessions);
        // The engine works on the fixture's own database, where the archive row is still queued
        // while the server's change comes in.
        SyncEngine engine(*f.db, client);
        await(engine.sync(), 30000);
        QCOMPARE(await(engine.loadState()).status, QStringLiteral("idle"));
        // STARRED proves that the sync did store this thread. Without that check, a missing INBOX
        // would show nothing, as the label was already gone before the sync.
        QVERIFY(f.threadLabels(thread).contains(QStringLiteral("STARRED")));
        QVERIFY(!f.threadLabels(thread).contains(inbox));
    }

    // A thread's date in the inbox is the later of its last message and the time its reminder
    // fired, cut to whole milliseconds.
    void inboxDatesCountAFiredReminder()
    {
        OutgoingFixture f;
        const QStringList inboxThreads = f.inboxThreads();
        const QString thread = inboxThreads.first();
        const qint64 last = f.read([thread](Database &tx) {
            return *tx.fetchOne<qint64>(QStringLiteral("SELECT last_message_at FROM threads WHERE id = ?"), thread);
        });
        // last_message_at is in milliseconds and fired_at in seconds. The reminder fires about an
        // hour after the last message, with a part below one millisecond that the repository has
        // to cut off.
        const double fired = double(last) / 1000 + 3600.1234;
        f.write([thread, fired](Database &tx) {
            tx.execute(QStringLiteral("INSERT INTO reminders (thread_id, kind, remind_at, created_at, fired_at) "
                                      "VALUES (?, 'snooze', 0, 0, ?)"),
                       thread, fired);
        });
        const QList<double> dates = await(f.repository->inboxDates());
        // The reminder moves the thread's date and must not add a second entry, so there is still
        // one date per inbox thread.
        QCOMPARE(dates.size(), inboxThreads.size());
        // With a last message at 5000 ms, fired is 3605.1234 and effective is 3605.123. contains
        // compares doubles exactly, so the value must come from whole milliseconds divided by
        // 1000, as here.
        const double effective = std::trunc(fired * 1000) / 1000;
        QVERIFY(dates.contains(effective));

        // The limit is exclusive: a thread dated at the limit itself stays out, and one
        // millisecond more lets it in.
        const QSet<QString> atEffective = await(f.repository->inboxThreadIds(effective));
        QVERIFY(!atEffective.contains(thread));
        QVERIFY(await(f.repository->inboxThreadIds(effective + 0.001)).contains(thread));
        for (const QString &t : await(f.repository->inboxThreadIds(effective, InboxCategory::social)))
            QVERIFY(f.threadLabels(t).contains(QStringLiteral("CATEGORY_SOCIAL")));
    }

    // Setting a reminder replaces what the thread had before, including its cloud state. A snooze
    // also archives, but queues that just for threads that are in the inbox.
    void remindSetsRowsAndSnoozeArchives()
    {
        OutgoingFixture f;
        const QString inInbox = f.inboxThreads().first();
        const QString archived = f.threadsNotInInbox().first();
        const double at = f.clock.wallTime() + 3600.25;

        // A cloud-held reminder on the first thread and a waiting cancel.
        f.write([inInbox](Database &tx) {
            // The old row differs in kind, times and cloud flag, so the checks below show that
            // each of these is overwritten and not kept from before.
            tx.execute(QStringLiteral("INSERT INTO reminders (thread_id, kind, remind_at, created_at, cloud_synced) "
                                      "VALUES (?, 'noReply', 5, 5, 1)"),
                       inInbox);
            tx.execute(QStringLiteral("INSERT INTO reminder_cancels (thread_id) VALUES (?)"), inInbox);
        });
        await(f.repository->remind({inInbox, archived}, at, ReminderKind::snooze));
        for (const QString &t : {inInbox, archived}) {
            const ReminderRecord r = *f.reminder(t);
            QCOMPARE(r.kind, QStringLiteral("snooze"));
            QCOMPARE(r.remindAt, at);
            QCOMPARE(r.createdAt, f.clock.wallTime());
            QVERIFY(!r.firedAt);
            QVERIFY(!r.cloudSynced);
        }
        // The cancel that was waiting must go too, since the thread has a reminder again.
        QVERIFY(f.reminderCancels().isEmpty());
        QVERIFY(!f.threadLabels(inInbox).contains(inbox));
        const QList<OutboxRecord> rows = f.outboxRows();
        // Two threads were snoozed but one row is queued: the second was already out of the inbox,
        // so there was nothing to archive.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].threadId, inInbox);
        QCOMPARE(rows[0].payload, MailAction::archive.payload());

        // A no-reply reminder changes no labels.
        const QString other = f.inboxThreads().first();
        await(f.repository->remind({other}, at, ReminderKind::noReply));
        QVERIFY(f.threadLabels(other).contains(inbox));
        QCOMPARE(f.outboxRows().size(), 1);
    }

    // Cancelling deletes the local reminder, records a cancel where the cloud held a copy, and
    // with the flag set puts the thread back in the inbox through the outbox.
    void cancelRecordsCloudHeldRemindersAndRestores()
    {
        OutgoingFixture f;
        const QStringList archived = f.threadsNotInInbox();
        const QString held = archived[0], local = archived[1];
        f.write([&](Database &tx) {
            tx.execute(QStringLiteral("INSERT INTO reminders (thread_id, kind, remind_at, created_at, cloud_synced) "
                                      "VALUES (?, 'snooze', 5, 5, 1), (?, 'snooze', 5, 5, 0)"),
                       held, local);
            // A cancel for this thread is already recorded, so recording it again must neither
            // fail nor leave a second entry.
            tx.execute(QStringLiteral("INSERT INTO reminder_cancels (thread_id) VALUES (?)"), held);
        });
        // The last id has no reminder. It must not disturb the other two, and it gets neither a
        // cancel nor an outbox row, unlike perform, which queues a row even for an unknown thread.
        await(f.repository->cancelReminders({held, local, QStringLiteral("gone-thread")}, true));
        QVERIFY(!f.reminder(held) && !f.reminder(local));
        // The local reminder was never synced, so there is nothing to cancel in the cloud for it.
        QCOMPARE(f.reminderCancels(), QStringList{held});
        QVERIFY(f.threadLabels(held).contains(inbox));
        QVERIFY(f.threadLabels(local).contains(inbox));
        QStringList queued = ids(f.outboxRows(), &OutboxRecord::threadId);
        queued.sort();
        QStringList expected{held, local};
        expected.sort();
        QCOMPARE(queued, expected);

        // Without restoring, labels stay.
        const QString third = archived[2];
        await(f.repository->cancelReminders({third}, false));
        QVERIFY(!f.threadLabels(third).contains(inbox));
        QCOMPARE(f.outboxRows().size(), 2);
    }

    // The answered and stale rules of the pass. Each row: the reminder's
    // state, the one message changed in its thread, the account's address;
    // whether the reminder survives and whether a cloud cancel is recorded.
    void reminderPassDropsAnsweredAndStale_data()
    {
        QTest::addColumn<bool>("fired");
        QTest::addColumn<double>("firedAgo");
        QTest::addColumn<bool>("inInbox");
        QTest::addColumn<bool>("cloudSynced");
        QTest::addColumn<qint64>("messageAfterMs"); // relative to created_at; 0 leaves the thread alone
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("account");       // "-" for no address
        QTest::addColumn<bool>("survives");
        QTest::addColumn<bool>("cancelRecorded");

        // One millisecond after creation is enough to count as an answer.
        QTest::newRow("other sender answers") << false << 0.0 << false << false << qint64(1) << "x@example.org"
                                              << "me@example.org" << false << false;
        QTest::newRow("cloud-held answered") << false << 0.0 << false << true << qint64(1) << "x@example.org"
                                             << "me@example.org" << false << true;
        // Addresses are compared without regard to case, so this is the user's own message and no
        // answer.
        QTest::newRow("own address in other case") << false << 0.0 << false << false << qint64(1) << "ME@Example.org"
                                                   << "me@example.org" << true << false;
        // The empty sender is stored as NULL below. A message with no known sender isn't the
        // user's own, so it counts as an answer.
        QTest::newRow("no sender address answers") << false << 0.0 << false << false << qint64(1) << ""
                                                   << "me@example.org" << false << false;
        QTest::newRow("dated at creation") << false << 0.0 << false << false << qint64(0) << "x@example.org"
                                           << "me@example.org" << true << false;
        // Without an own address the pass can't tell the user's messages from answers, so it keeps
        // the reminder. An empty address in the next row is treated the same way.
        QTest::newRow("own address unknown") << false << 0.0 << false << false << qint64(1) << "x@example.org" << "-"
                                             << true << false;
        QTest::newRow("own address empty") << false << 0.0 << false << false << qint64(1) << "x@example.org" << ""
                                           << true << false;
        // The limit for stale reminders lies between 299 and 301 seconds after firing. Past it, a
        // fired reminder goes if its thread is out of the inbox and stays if the thread is still
        // there.
        QTest::newRow("fired 299 s ago, archived") << true << 299.0 << false << false << qint64(0) << "" << "-" << true
                                                   << false;
        QTest::newRow("fired 301 s ago, archived") << true << 301.0 << false << true << qint64(0) << "" << "-" << false
                                                   << true;
        QTest::newRow("fired 301 s ago, in inbox") << true << 301.0 << true << false << qint64(0) << "" << "-" << true
                                                   << false;
    }
    void reminderPassDropsAnsweredAndStale()
    {
        QFETCH(bool, fired);
        QFETCH(double, firedAgo);
        QFETCH(bool, inInbox);
        QFETCH(bool, cloudSynced);
        QFETCH(qint64, messageAfterMs);
        QFETCH(QString, sender);
        QFETCH(QString, account);
        QFETCH(bool, survives);
        QFETCH(bool, cancelRecorded);

        OutgoingFixture f(20);
        const QString thread = inInbox ? f.inboxThreads().first() : f.threadsNotInInbox().first();
        const double now = f.clock.wallTime();
        // The half millisecond tests the cut to whole milliseconds. With now at 10000 s, created
        // is 2799999.5 ms and is cut to 2799999. A message at offset 0 has that same value and is
        // no answer; at offset 1 it is 2800000, which is later.
        const double created = now - 7200.0005;
        f.write([&](Database &tx) {
            // Clears any account of the fixture, so that "-" really means no address and the
            // insert with id 1 can't collide.
            tx.execute(QStringLiteral("DELETE FROM account"));
            if (account != QLatin1String("-"))
                tx.execute(QStringLiteral("INSERT INTO account (id, user_id, email, session_state) VALUES (1, 'u', ?, 'active')"),
                           account);
            // An unfired reminder is set an hour ahead, so the pass can't fire it and the result
            // depends on the answered rule alone.
            tx.execute(QStringLiteral("INSERT INTO reminders (thread_id, kind, remind_at, created_at, fired_at, cloud_synced) "
                                      "VALUES (?, 'noReply', ?, ?, ?, ?)"),
                       thread, fired ? now - firedAgo : now + 3600, created,
                       fired ? std::optional<double>(now - firedAgo) : std::nullopt, cloudSynced);
            // Every message of the thread predates the reminder, but one.
            tx.execute(QStringLiteral("UPDATE messages SET internal_date = ? WHERE thread_id = ?"),
                       qint64(created * 1000) - 60000, thread);
            // An offset of 0 on an unfired row still dates a message, at the creation millisecond.
            // Rows with a fired reminder skip this step and keep just old messages.
            if (messageAfterMs >= 0 && !fired)
                tx.execute(QStringLiteral("UPDATE messages SET internal_date = ?, from_email = ? WHERE id = "
                                          "(SELECT id FROM messages WHERE thread_id = ? LIMIT 1)"),
                           qint64(created * 1000) + messageAfterMs,
                           sender.isEmpty() ? std::optional<QString>() : std::optional<QString>(sender), thread);
        });
        const MailRepository::ReminderPass pass = await(f.repository->processReminders(now));
        QCOMPARE(bool(f.reminder(thread)), survives);
        // The flag returned by the pass and the stored cancel must agree, so both are checked
        // against the same expectation.
        QCOMPARE(pass.cancelsRecorded, cancelRecorded);
        QCOMPARE(f.reminderCancels().contains(thread), cancelRecorded);
        QVERIFY(!pass.fired);
    }

    // The pass fires a reminder once its time is reached, unless the cloud holds it, and drops one
    // whose conversation is gone.
    void reminderPassFiresDueLocalReminders()
    {
        OutgoingFixture f;
        const QStringList archived = f.threadsNotInInbox();
        const double now = f.clock.wallTime() + 100; // a pass that runs ahead of the clock
        f.write([&](Database &tx) {
            // With no own address known, no message counts as an answer. That matters here because
            // created_at is 0, which makes the threads' messages later than their reminders.
            tx.execute(QStringLiteral("DELETE FROM account"));
            const QString insert = QStringLiteral(
                "INSERT INTO reminders (thread_id, kind, remind_at, created_at, cloud_synced) VALUES (?, 'snooze', ?, 0, ?)");
            tx.execute(insert, archived[0], now, false);          // due exactly now
            tx.execute(insert, archived[1], now + 0.001, false); // not yet
            tx.execute(insert, archived[2], now - 10, true);     // the cloud fires it
            tx.execute(insert, QStringLiteral("gone-thread"), now - 10, false);
        });
        const MailRepository::ReminderPass pass = await(f.repository->processReminders(now));
        // A reminder fired and no cancel was recorded; the dropped gone-thread was never in the
        // cloud.
        QCOMPARE(pass, (MailRepository::ReminderPass{true, false}));
        // fired_at takes the time handed to the pass, not the clock's, which is 100 seconds
        // behind.
        QCOMPARE(f.reminder(archived[0])->firedAt, std::optional<double>(now));
        QVERIFY(!f.reminder(archived[1])->firedAt);
        // Ten seconds overdue, yet left unfired, because its cloud_synced flag is set.
        QVERIFY(!f.reminder(archived[2])->firedAt);
        QVERIFY(!f.reminder(QStringLiteral("gone-thread")));
        QVERIFY(f.threadLabels(archived[0]).contains(inbox));
        QVERIFY(f.threadLabels(archived[0]).contains(QStringLiteral("UNREAD")));
        const QList<OutboxRecord> rows = f.outboxRows();
        // Both labels travel in a single action, and neither the cloud-held reminder nor the
        // missing thread queues anything.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].threadId, archived[0]);
        QCOMPARE(rows[0].payload, MailAction::modifyLabels({"INBOX", "UNREAD"}, {}).payload());
        // Queued at the clock's time, so it is due now, not when the pass says.
        QCOMPARE(rows[0].nextAttemptAt, f.clock.wallTime());

        // Due only for a missing conversation: deleted, nothing fired.
        f.write([&](Database &tx) {
            tx.execute(QStringLiteral("INSERT INTO reminders (thread_id, kind, remind_at, created_at) "
                                      "VALUES ('gone-2', 'snooze', 0, 0)"));
        });
        // This pass uses the same time again, so it also shows that the reminder fired before
        // doesn't fire twice; otherwise the first flag would be true.
        QCOMPARE(await(f.repository->processReminders(now)), (MailRepository::ReminderPass{false, false}));
        QVERIFY(!f.reminder(QStringLiteral("gone-2")));
    }
};

QH_TEST(MailRepositoryTests)
#include "MailRepositoryTests.moc"
