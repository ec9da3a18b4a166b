/*
 * Checks crash recovery by comparing three records of one planned burst: the steps computed from a
 * seed, the fake cloud's request log, and the label rows left in SQLite. The parent first syncs a
 * mailbox into a temporary database, closes it, and passes its path and the seed to two child
 * processes in turn. A held request fixes the moment of the kill, so the log can be cut exactly
 * into a part before and a part after it. The helpers turn requests and planned steps into the
 * same text form, which makes the two directly comparable.
 */
#include "TestMain.h"
#include "TestSessions.h"
#include "TestSupport.h"

#include "crashchild/CrashPlan.h"

#include "FakeCloud.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "sync/SyncEngine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "thread +ADD-REMOVE" for one thread request of the stand-in's log.
QString describe(const FakeCloud::RecordedRequest &r)
{
    // The thread id is the last but one path part, so a path ending in "threads/t1/modify" gives
    // "t1". Skipping empty parts keeps a leading or trailing slash from shifting that position.
    const QStringList parts = QString::fromUtf8(r.rawPath).split(u'/', Qt::SkipEmptyParts);
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    return parts.value(parts.size() - 2) + QStringLiteral(" +%1-%2")
        .arg(body.value("addLabels").toVariant().toStringList().join(u','),
             body.value("removeLabels").toVariant().toStringList().join(u','));
}

QString describe(const CrashPlan::Step &step)
{
    // The text must match the request form above character for character, including the order of
    // the labels, because the test compares the two as plain strings.
    return step.thread + QStringLiteral(" +%1-%2").arg(step.action.add().join(u','), step.action.remove().join(u','));
}

QStringList threadRequests(FakeCloud &fake)
{
    // Sync traffic also reaches the fake, so only routes below a single thread count here; log
    // order is kept.
    QStringList out;
    for (const auto &r : fake.requests())
        if (r.route.startsWith(QLatin1String("api/gmail/threads/")))
            out << describe(r);
    return out;
}

// Per thread, the requests in arrival order.
QHash<QString, QStringList> byThread(const QStringList &requests)
{
    QHash<QString, QStringList> out;
    // The key is the text before the first space: "t1 +-INBOX" is filed under "t1". The whole
    // string is kept as the value, so it can still be compared with a planned step.
    for (const QString &r : requests)
        out[r.section(u' ', 0, 0)] << r;
    return out;
}

} // namespace

// Real processes: a child performs a burst of actions and drains the outbox,
// is killed with SIGKILL part-way through the drain, and a new child drains
// the rest. Gmail must see every action once, in order per thread, with at
// most the request in flight at the kill sent twice.
class OutboxCrashTests : public QObject {
    Q_OBJECT
private slots:
    void killedMidDrainLosesNothing_data()
    {
        // killAfter is the number of requests let through before one is held, so 0 kills the child
        // during its first request and actions - 1 during its last.
        QTest::addColumn<int>("killAfter");
        QTest::newRow("first request") << 0;
        QTest::newRow("last request") << CrashPlan::actions - 1;
        // bounded(n) yields 0 to n - 1, so the result lies between 1 and actions - 2 and never
        // repeats the two fixed rows. With ten actions that is 1 to 8. The number goes into the
        // row name, so a failing run shows which position it used.
        const int random = 1 + int(QRandomGenerator::global()->bounded(CrashPlan::actions - 2));
        QTest::newRow(qPrintable(QStringLiteral("random: %1").arg(random))) << random;
    }
    void killedMidDrainLosesNothing()
    {
        QFETCH(int, killAfter);
        const quint32 seed = 20261216;
        FakeCloud::Options options;
        options.seed = 5;
        options.messages = 300;
        FakeCloud fake(options);
        QVERIFY(fake.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mail.sqlite"));
        QStringList threads;
        {
            // The block ends the parent's use of the database before a child opens the same file.
            // The clock is declared before the client because the client's options point to it.
            MailDatabase db(path);
            FastClock fast;
            CloudClient::Options fastOptions;
            fastOptions.clock = &fast;
            CloudClient cloud(fake.baseUrl(), std::make_shared<TestSessions>(Session{fake.token(), {}}), fastOptions);
            SyncEngine engine(db, cloud);
            await(engine.sync(), 30000);
            // The fixed order matters: this list and the seed are the input from which the
            // expected steps are computed later.
            threads = db.pool().readBlocking([](Database &tx) {
                return tx.fetchAll<QString>(QStringLiteral("SELECT id FROM threads ORDER BY id LIMIT ?"),
                                            CrashPlan::threads);
            });
        }
        QCOMPARE(threads.size(), CrashPlan::threads);
        // The sync's own requests have to leave the log, since later checks count from its start.
        fake.clearRequests();

        // Standard error is passed through to the test's output, while standard output stays
        // readable for the checks below. If a check returns early, destroying the QProcess kills a
        // child that is still running.
        const auto child = [&](const char *mode) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral(QH_OUTBOX_CHILD),
                           {fake.baseUrl().toString(), fake.token(), path, QString::fromLatin1(mode), QString::number(seed)});
            return process;
        };

        // The request after `killAfter` is held unanswered: the child dies
        // with it in flight, as a crash mid-request leaves it.
        FakeCloud::Fault hold;
        hold.route = QStringLiteral("api/gmail/threads/{id}/modify");
        hold.hold = true;
        hold.after = killAfter;
        fake.addFault(hold);
        auto first = child("burst");
        QVERIFY(first->waitForStarted());
        // Waiting for the held request, not for a length of time, puts the kill at the same point
        // of the drain in each run.
        QVERIFY2(spinUntil([&] { return fake.heldCount() == 1; }, 120000), "the drain did not get there");
        first->kill(); // SIGKILL
        QVERIFY(first->waitForFinished());
        QCOMPARE(first->exitStatus(), QProcess::CrashExit);
        QVERIFY(first->readAllStandardOutput().contains("queued"));
        const QStringList beforeKill = threadRequests(fake);
        // The log holds the killAfter requests let through plus the held one. A higher count would
        // mean that the drain had sent more while one was still unanswered.
        QCOMPARE(beforeKill.size(), killAfter + 1);
        fake.releaseHeld();

        auto second = child("drain");
        QVERIFY(spinUntil([&] { return second->state() == QProcess::NotRunning; }, 120000));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(second->readAllStandardOutput().contains("drained"));

        const QStringList all = threadRequests(fake);
        QVERIFY(all.size() >= beforeKill.size());
        // The second child may only append to the log. Once the old part is known to be unchanged,
        // everything behind it belongs to the time after the restart.
        QCOMPARE(all.mid(0, beforeKill.size()), beforeKill);
        QStringList afterKill = all.mid(beforeKill.size());

        QHash<QString, QStringList> expected;
        for (const CrashPlan::Step &step : CrashPlan::steps(threads, seed))
            expected[step.thread] << describe(step);

        // The request in flight at the kill goes again, first after the
        // restart; nothing else twice.
        QCOMPARE(afterKill.value(0), beforeKill.last());
        // Leaving out the repeated request gives the log of a run without a crash. With ten
        // actions and killAfter 3, four requests came before the kill and seven after it; dropping
        // one leaves 4 + 6 = 10.
        const QStringList once = beforeKill + afterKill.mid(1);
        QCOMPARE(once.size(), CrashPlan::actions);
        // Order is compared within each thread only, so how the requests of different threads
        // interleave is left open.
        QCOMPARE(byThread(once), expected);

        MailDatabase db(path);
        // SQLite answers this check with the single row "ok" when it finds no damage, which
        // matters here because the writer was killed.
        const QString integrity = db.pool().readBlocking(
            [](Database &tx) { return *tx.fetchOne<QString>(QStringLiteral("PRAGMA integrity_check")); });
        QCOMPARE(integrity, QStringLiteral("ok"));
        for (const QString &thread : threads) {
            for (const QString &id : fake.withMailbox([&](FakeMailbox &m) { return m.threadMessageIds(thread); })) {
                QStringList remote = fake.withMailbox([&](FakeMailbox &m) { return m.message(id)->labels; });
                QStringList local = db.pool().readBlocking([id](Database &tx) {
                    return tx.fetchAll<QString>(QStringLiteral("SELECT label_id FROM message_labels WHERE message_id = ?"),
                                                id);
                });
                // Neither side promises an order of labels, so both are sorted before the
                // comparison.
                remote.sort();
                local.sort();
                QCOMPARE(local, remote);
            }
        }
        // A row left here would be an action that is sent once more at the next drain.
        QCOMPARE(db.pool().readBlocking([](Database &tx) {
            return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM outbox"));
        }),
                 0);
    }
};

QH_TEST(OutboxCrashTests)
#include "OutboxCrashTests.moc"
