/*
 * Runs a SyncEngine against a FakeCloud mailbox and a database in a temporary directory, then
 * compares what is stored with what the mailbox holds. Many tests follow one path: a first full
 * sync fills the database, the mailbox changes, and a further sync has to bring the two together
 * again. addFault() holds, delays or fails requests on a route, heldCount() shows when a run has
 * reached such a request, and releaseHeld() lets it go. Recorded requests, captured log lines and
 * the stored sync state then show how the engine got to its result.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "SyncTestSupport.h"

#include "FakeCloud.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "sqlite/Record.h"
#include "database/ThreadIndexer.h"
#include "sync/PushChannel.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

FakeCloud::Options fakeOptions(qint64 messages)
{
    FakeCloud::Options o;
    // The seed is fixed so that the generated mailbox does not change from one run of the tests to
    // the next.
    o.seed = 7;
    o.messages = messages;
    return o;
}

// One account: the stand-in with a generated mailbox, a fresh database, the
// cloud client and the engine over them.
struct Fixture {
    explicit Fixture(qint64 messages = 120) : fake(fakeOptions(messages))
    {
        if (!fake.start())
            qFatal("the stand-in did not start");
        db = std::make_unique<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
        // Token, user and address are read after start(), and the client is built from them before
        // the engine that needs it.
        sessions->current = Session{fake.token(), fake.userId()};
        cloud = std::make_unique<CloudClient>(fake.baseUrl(), sessions);
        engine = std::make_unique<SyncEngine>(*db, *cloud);
        engine->setNewMailHandler([this](QList<NewMail> mail) -> QCoro::Task<void> {
            // reported collects the mails and reports counts the calls, so one call with three
            // mails can be told from three calls with one.
            reported.append(mail);
            ++reports;
            co_return;
        });
    }

    // The engine's runs use the database and the client: they end first.
    ~Fixture()
    {
        // The engine pointer is empty if a test that resets it ends early.
        if (engine)
            await(engine->stop());
    }

    // A failed run ends normally too; the failure shows in state() and in the log, not as an
    // exception here.
    void sync(int timeoutMs = 30000) { await(engine->sync(), timeoutMs); }
    SyncStateRecord state() { return await(engine->loadState()); }

    template<typename F>
    auto read(F fn)
    {
        return db->pool().readBlocking(fn);
    }
    QSet<QString> storedIds()
    {
        return read([](Database &tx) {
            const QStringList ids = tx.fetchAll<QString>(QStringLiteral("SELECT id FROM messages"));
            return QSet<QString>(ids.begin(), ids.end());
        });
    }
    QStringList storedLabels(const QString &id)
    {
        QStringList labels = read([id](Database &tx) {
            return tx.fetchAll<QString>(QStringLiteral("SELECT label_id FROM message_labels WHERE message_id = ?"), id);
        });
        // The rows come in no promised order, so both label helpers sort before their lists are
        // compared.
        labels.sort();
        return labels;
    }
    // An id that the mailbox does not know gives an empty list, the same as a message without
    // labels.
    QStringList fakeLabels(const QString &id)
    {
        QStringList labels = fake.withMailbox([id](FakeMailbox &m) {
            const auto *message = m.message(id);
            return message ? message->labels : QStringList{};
        });
        labels.sort();
        return labels;
    }
    // Ids the message list shows: alive and neither spam nor trash.
    QSet<QString> listedIds()
    {
        return fake.withMailbox([](FakeMailbox &m) {
            QSet<QString> ids;
            for (const QString &id : m.messageIds()) {
                const auto *message = m.message(id);
                // The pointer needs no check: the id was taken from the same mailbox within the
                // same call.
                if (!message->labels.contains(QStringLiteral("SPAM")) && !message->labels.contains(QStringLiteral("TRASH")))
                    ids.insert(id);
            }
            return ids;
        });
    }
    int requestCount(const QString &route) { return int(fake.requests(route).size()); }
    // Every stored message carries exactly the labels Gmail gives it.
    void verifyLabelsMatch()
    {
        // Goes through the stored ids, so it cannot notice a message that is missing. Tests
        // compare storedIds() separately for that.
        for (const QString &id : storedIds())
            QCOMPARE(storedLabels(id), fakeLabels(id));
    }

    FakeCloud fake;
    QTemporaryDir dir;
    std::unique_ptr<MailDatabase> db;
    std::shared_ptr<TestSessions> sessions = std::make_shared<TestSessions>();
    std::unique_ptr<CloudClient> cloud;
    std::unique_ptr<SyncEngine> engine;
    QList<NewMail> reported;
    int reports = 0;
};

const QString historyRoute = QStringLiteral("api/gmail/sync/history");
const QString listRoute = QStringLiteral("api/gmail/sync/messages/list");
const QString batchRoute = QStringLiteral("api/gmail/sync/messages/batch");

// The request body as an object. A body that is not a JSON object gives an empty one, and lookups
// in it then give empty values.
QJsonObject requestBody(const FakeCloud::RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class SyncEngineTests : public QObject {
    Q_OBJECT
private slots:
    void fullSyncFillsNewDatabase()
    {
        Fixture f(250);
        // Taken before the sync, because a full sync has to end with the history id from its
        // start. Changes made while it runs lie after that id and are left for the next history
        // sync.
        const QString startHistory = f.fake.historyId();
        LogCapture log(QStringLiteral("sync"));
        f.sync();

        QCOMPARE(f.storedIds(), f.listedIds());
        f.verifyLabelsMatch();
        const SyncStateRecord s = f.state();
        QCOMPARE(s.lastHistoryId, std::optional<QString>(startHistory));
        QCOMPARE(s.status, QStringLiteral("idle"));
        // Anchor, page token and processed count describe a full sync in progress. They must be
        // cleared at the end, so that a later run does not take this one for unfinished.
        QVERIFY(!s.fullSyncAnchor && !s.fullSyncPageToken && !s.errorMessage);
        QCOMPARE(s.fullSyncProcessed, 0);
        QVERIFY(s.lastSyncedAt);
        // A page holds 100 ids, so a list of 201 to 300 messages takes three requests.
        QCOMPARE(f.requestCount(listRoute), 3);
        QCOMPARE(f.read([](Database &tx) { return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM full_sync_seen")); }),
                 std::optional<qint64>(0));
        // Every listed thread has its row.
        QCOMPARE(f.read([](Database &tx) {
                     return tx.fetchOne<qint64>(QStringLiteral(
                         "SELECT COUNT(*) FROM (SELECT DISTINCT thread_id FROM messages) m "
                         "WHERE m.thread_id NOT IN (SELECT id FROM threads)"));
                 }),
                 std::optional<qint64>(0));
        QCOMPARE(f.read([](Database &tx) { return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels")); }),
                 std::optional<qint64>(f.fake.withMailbox([](FakeMailbox &m) {
                     return qint64(QJsonDocument::fromJson(m.labels().body).object().value(u"labels").toArray().size());
                 })));
        QCOMPARE(log.linesStartingWith(QStringLiteral("Full sync finished: ")),
                 QStringList{QStringLiteral("Full sync finished: %1 messages").arg(f.listedIds().size())});
        QCOMPARE(f.reports, 0); // a full sync reports no new mail
    }

    void fullSyncDeletesWhatGmailNoLongerListsExceptSpamAndTrash()
    {
        Fixture f(30);
        f.sync();
        // Local copies that Gmail no longer lists: one plain, one in spam.
        const QString plainGone = QStringLiteral("local-plain");
        const QString spamKept = QStringLiteral("local-spam");
        // Written straight into the database, past the engine, so the mailbox knows nothing of
        // these two messages.
        f.db->pool().writeBlocking([&](Database &tx) {
            QList<ParsedMessage> local;
            for (const QString &id : {plainGone, spamKept}) {
                ParsedMessage p;
                p.message.id = id;
                p.message.threadId = id;
                p.labelIds = id == spamKept ? QStringList{QStringLiteral("SPAM")} : QStringList{QStringLiteral("INBOX")};
                local << p;
            }
            // save() returns what refresh() needs to bring the thread rows in line with the
            // messages just written.
            ThreadIndexer::refresh(tx, MailWriter::save(tx, local));
            // Without a history id the engine cannot ask for changes since the last run, so the
            // next sync is a full one, and that is the kind that compares the whole list.
            tx.execute(QStringLiteral("UPDATE sync_state SET last_history_id = NULL"));
        });
        f.sync();
        const QSet<QString> stored = f.storedIds();
        QVERIFY(!stored.contains(plainGone));
        QVERIFY(stored.contains(spamKept));
        // Nothing else may have changed: the stored set is the mailbox's list plus the one spam
        // copy.
        QCOMPARE(stored, f.listedIds() + QSet<QString>{spamKept});
    }

    void interruptedFullSyncResumesFromSavedPage()
    {
        Fixture f(250);
        const QString anchor = f.fake.historyId();
        // The second page's listing waits until the run is cancelled.
        f.fake.addFault({.method = {}, .route = listRoute, .hold = true, .times = -1});
        TaskHandle<void> first(f.engine->sync());
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }, 10000));
        // Lets the first page's listing through. The fault stays in force, so the next request to
        // be held is the listing of the second page, and by then the first page has been dealt
        // with.
        f.fake.releaseHeld(listRoute);
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }, 10000));
        f.engine->cancel();
        QVERIFY(spinUntil([&] { return first.isFinished(); }, 10000));
        f.fake.clearFaults();
        // With the faults cleared, this frees the request still waiting from the cancelled run,
        // and the resumed run meets no hold.
        f.fake.releaseHeld();

        const SyncStateRecord stopped = f.state();
        // A cancelled run is not a failed one: the status goes back to idle and not to error.
        QCOMPARE(stopped.status, QStringLiteral("idle"));
        QCOMPARE(stopped.fullSyncAnchor, std::optional<QString>(anchor));
        // One page of 100 messages was finished. The saved token points to the page after it, and
        // the missing history id keeps the next run a full sync.
        QCOMPARE(stopped.fullSyncProcessed, 100);
        QVERIFY(stopped.fullSyncPageToken);
        QVERIFY(!stopped.lastHistoryId);
        QCOMPARE(f.storedIds().size(), 100);

        // Gmail moves on meanwhile; the resumed run keeps its anchor.
        const QStringList arrived = f.fake.addIncoming(1);
        f.fake.clearRequests();
        LogCapture log(QStringLiteral("sync"));
        f.sync();
        // 100 messages were processed before the cancel, and 251 is the 250 generated ones plus
        // the one that has just arrived.
        QCOMPARE(log.linesStartingWith(QStringLiteral("Full sync from history ")),
                 QStringList{QStringLiteral("Full sync from history %1, 100/251").arg(anchor)});
        const auto lists = f.fake.requests(listRoute);
        // Just the second and third pages are listed again, beginning with the saved token.
        QCOMPARE(lists.size(), 2);
        QCOMPARE(requestBody(lists.first()).value(u"pageToken").toString(), *stopped.fullSyncPageToken);
        // The anchor is stored, not the mailbox's newer history id. Storing the newer one would
        // skip the message that arrived in between.
        QCOMPARE(f.state().lastHistoryId, std::optional<QString>(anchor));
        // The arrival is added to the stored side because the resumed run may not have seen it: it
        // came after the first page had been listed.
        QCOMPARE(f.storedIds() + QSet<QString>{arrived.first()}, f.listedIds());

        // The next run is a history sync from the anchor, which brings the
        // message that arrived during the full sync.
        f.sync();
        QCOMPARE(f.storedIds(), f.listedIds());
        QVERIFY(f.storedIds().contains(arrived.first()));
        QCOMPARE(f.state().lastHistoryId, std::optional<QString>(f.fake.historyId()));
    }

    void failedRunRecordsErrorAndNextRunRetries()
    {
        Fixture f(20);
        f.sync();
        f.fake.addIncoming(1);
        // The fault names no number of times and hits one request: the second sync below gets a
        // proper answer from the same route.
        f.fake.addFault({.route = historyRoute, .status = 400,
                         .body = QByteArrayLiteral(R"({"error":"bad","message":"History unavailable"})")});
        LogCapture log(QStringLiteral("sync"));
        const std::optional<QString> before = f.state().lastHistoryId;
        f.sync();
        SyncStateRecord s = f.state();
        QCOMPARE(s.status, QStringLiteral("error"));
        QCOMPARE(s.errorMessage, std::optional<QString>(QStringLiteral("History unavailable")));
        // The history id must stay where it was after a failure, so that the next run asks for the
        // same changes again and the new message is not lost.
        QCOMPARE(s.lastHistoryId, before);
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Sync failed: History unavailable")});
        f.sync();
        s = f.state();
        QCOMPARE(s.status, QStringLiteral("idle"));
        // A successful run also removes the error text of the one before it.
        QCOMPARE(s.errorMessage, std::optional<QString>());
        QCOMPARE(f.storedIds(), f.listedIds());
    }

    void expiredHistoryStartsFullSync()
    {
        Fixture f(40);
        f.sync();
        const QStringList arrived = f.fake.addIncoming(2);
        // Moves the start of the available history up to the present, which puts the id stored by
        // the first sync out of reach.
        f.fake.expireHistoryBefore(f.fake.historyId());
        LogCapture log(QStringLiteral("sync"));
        f.sync();
        QCOMPARE(log.linesStartingWith(QStringLiteral("History expired")),
                 QStringList{QStringLiteral("History expired; starting full sync")});
        QCOMPARE(log.linesStartingWith(QStringLiteral("Full sync finished: ")).size(), 1);
        const SyncStateRecord s = f.state();
        QCOMPARE(s.status, QStringLiteral("idle"));
        QCOMPARE(s.lastHistoryId, std::optional<QString>(f.fake.historyId()));
        QCOMPARE(f.storedIds(), f.listedIds());
        // The two arrivals came in through the full sync, so they are stored without being
        // reported as new mail.
        QCOMPARE(f.reports, 0);
    }

    void historyWindowLandsExactly_data()
    {
        // Says whether the history entries carry the message's complete labels. Without them the
        // engine has to fetch the message to learn its labels, and both ways must end in the same
        // database.
        QTest::addColumn<bool>("labelLists");
        QTest::newRow("history carries label lists") << true;
        QTest::newRow("history without label lists") << false;
    }

    void historyWindowLandsExactly()
    {
        QFETCH(bool, labelLists);
        Fixture f(60);
        f.sync();
        const QStringList stored = QStringList(f.storedIds().begin(), f.storedIds().end());
        const QStringList arrived = f.fake.addIncoming(3, FakeCloud::defaultIncomingLabels(), {}, labelLists);
        // One stored message is starred and leaves the inbox, the next is moved to trash, and the
        // first arrival is marked as read within the same window that added it.
        f.fake.modifyMessage(stored.at(0), {QStringLiteral("STARRED")}, {QStringLiteral("INBOX")}, labelLists);
        f.fake.modifyMessage(stored.at(1), {QStringLiteral("TRASH")}, {QStringLiteral("INBOX")}, labelLists);
        f.fake.modifyMessage(arrived.at(0), {}, {QStringLiteral("UNREAD")}, labelLists);
        f.fake.deleteMessage(stored.at(2));
        // This arrival is added and deleted in the same window, so it must not be stored at the
        // end.
        f.fake.deleteMessage(arrived.at(1));
        const QString added = f.fake.addIncoming(1, FakeCloud::defaultIncomingLabels(), {}, labelLists).first();
        f.fake.deleteMessage(added); // added and deleted in one window: never fetched
        f.fake.clearRequests();

        f.sync();
        // listedIds() leaves out trash, so the message moved there has to be added to the expected
        // set by hand.
        QSet<QString> expected = f.listedIds();
        expected.insert(stored.at(1)); // moved to trash: kept with its new labels
        QCOMPARE(f.storedIds(), expected);
        f.verifyLabelsMatch();
        QVERIFY(f.storedLabels(stored.at(1)).contains(QStringLiteral("TRASH")));
        for (const auto &request : f.fake.requests(batchRoute))
            QVERIFY(!requestBody(request).value(u"messageIds").toArray().contains(added));
        // Thread rows follow: the trashed message's thread carries TRASH.
        const QString trashedThread = f.read([&](Database &tx) {
            return *tx.fetchOne<QString>(QStringLiteral("SELECT thread_id FROM messages WHERE id = ?"), stored.at(1));
        });
        QVERIFY(f.read([&](Database &tx) {
            return tx.fetchOne<qint64>(
                QStringLiteral("SELECT COUNT(*) FROM thread_labels WHERE thread_id = ? AND label_id = 'TRASH'"),
                trashedThread);
        }) == std::optional<qint64>(1));
        QCOMPARE(f.state().lastHistoryId, std::optional<QString>(f.fake.historyId()));
    }

    void freshLabelsOfFetchedMessageSurviveOlderHistoryList()
    {
        Fixture f(20);
        f.sync();
        const QString id = *f.storedIds().begin();
        // One change carries the list (with STARRED and whatever else), a
        // later one carries none, so the message is fetched again.
        f.fake.modifyMessage(id, {QStringLiteral("STARRED"), QStringLiteral("UNREAD")}, {}, true);
        f.fake.modifyMessage(id, {}, {QStringLiteral("UNREAD")}, false);
        f.sync();
        // The list in the older entry still has UNREAD, while the fetched message no longer does.
        // If that list were applied over the fetched labels, UNREAD would come back.
        QCOMPARE(f.storedLabels(id), f.fakeLabels(id));
        QVERIFY(!f.storedLabels(id).contains(QStringLiteral("UNREAD")));
        QVERIFY(f.storedLabels(id).contains(QStringLiteral("STARRED")));
    }

    void unreadInboxArrivalsAreReportedOnce()
    {
        Fixture f(20);
        f.sync();
        // Kept to move the database back to this point later and have the same window applied a
        // second time.
        const std::optional<QString> before = f.state().lastHistoryId;
        const QStringList fresh = f.fake.addIncoming(2);
        // This arrival and the next two each miss a condition for a report: one also carries SENT,
        // one is not unread and one is not in the inbox.
        f.fake.addIncoming(1, {QStringLiteral("INBOX"), QStringLiteral("UNREAD"), QStringLiteral("SENT")});
        f.fake.addIncoming(1, {QStringLiteral("INBOX")});
        const QString spam = f.fake.addIncoming(1, {QStringLiteral("UNREAD"), QStringLiteral("SPAM")}).first();
        const QString social = f.fake.addIncoming(1, {QStringLiteral("INBOX"), QStringLiteral("UNREAD"),
                                                      QStringLiteral("CATEGORY_SOCIAL")})
                                   .first();
        f.sync();
        // The window holds six arrivals, and the three that qualify, two plain ones and the social
        // one, come in a single call.
        QCOMPARE(f.reports, 1);
        QStringList reportedIds;
        for (const NewMail &mail : f.reported)
            reportedIds << mail.messageId;
        reportedIds.sort();
        QStringList expected = fresh;
        expected << social;
        expected.sort();
        QCOMPARE(reportedIds, expected);
        for (const NewMail &mail : f.reported) {
            const MessageRecord stored = *f.read([&](Database &tx) {
                return Record::fetchOne<MessageRecord>(tx, mail.messageId);
            });
            QCOMPARE(mail.threadId, stored.threadId);
            // A sender missing from the stored record counts as an empty address in the report.
            QCOMPARE(mail.from.email, stored.fromEmail.value_or(QString()));
            QCOMPARE(mail.subject, stored.subject);
            QCOMPARE(mail.date.toMSecsSinceEpoch(), stored.internalDate);
            QCOMPARE(mail.category, mail.messageId == social ? InboxCategory(InboxCategory::social)
                                                             : InboxCategory(InboxCategory::primary));
        }

        // The same window applied again (as after an interrupted run) stores
        // the same data and reports nothing.
        f.db->pool().writeBlocking([&](Database &tx) {
            // Puts the stored history id back, so the next sync reads the same additions again
            // while their messages are already in the database.
            tx.execute(QStringLiteral("UPDATE sync_state SET last_history_id = ?"), *before);
        });
        f.sync();
        QCOMPARE(f.reports, 1);
        // The spam arrival is stored as well, because a history sync takes in what the window
        // adds, while listedIds() leaves spam out.
        QCOMPARE(f.storedIds(), f.listedIds() + QSet<QString>{spam});
        f.sync();
        QCOMPARE(f.reports, 1);
    }

    void concurrentRequestsCollapseIntoOneRerun()
    {
        Fixture f(20);
        f.sync();
        f.fake.clearRequests();
        // Holds the first history request and no later one, so the rerun can pass while the test
        // still controls the first run.
        f.fake.addFault({.route = historyRoute, .hold = true, .times = 1});
        TaskHandle<void> a(f.engine->sync());
        // The first run must be waiting for its answer before the other calls come. They then
        // count as requests made during a run.
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        TaskHandle<void> b(f.engine->sync());
        TaskHandle<void> c(f.engine->sync());
        TaskHandle<void> d(f.engine->sync());
        f.fake.releaseHeld();
        QVERIFY(spinUntil([&] { return a.isFinished() && b.isFinished() && c.isFinished() && d.isFinished(); }, 10000));
        // One request belongs to the first call and one to the rerun that the other three share,
        // so four calls make two requests and not four.
        QCOMPARE(f.requestCount(historyRoute), 2);
        QCOMPARE(f.state().status, QStringLiteral("idle"));
    }

    void cancellationAndLaterRequests_data()
    {
        // before counts the syncs asked for while the run is held, and after those asked for once
        // it has been cancelled but has not ended yet.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("historyRequests");
        QTest::newRow("cancel drops a pending rerun") << 1 << 0 << false << 1;
        // The cancelled run's request and that of the fresh run make two.
        QTest::newRow("request during wind-down runs afresh") << 0 << 1 << false << 2;
        QTest::newRow("both: one fresh run") << 1 << 1 << false << 2;
        QTest::newRow("two requests during wind-down share one fresh run") << 0 << 2 << false << 2;
        QTest::newRow("three requests and a rerun: one fresh run") << 1 << 3 << false << 2;
        // The two late calls still end, but the stop keeps them from starting a run, so the
        // cancelled run's request stays the only one.
        QTest::newRow("stopped during wind-down: no fresh run") << 0 << 2 << true << 1;
    }

    void cancellationAndLaterRequests()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(bool, stop);
        QFETCH(int, historyRequests);
        Fixture f(20);
        f.sync();
        f.fake.addIncoming(1);
        f.fake.clearRequests();
        f.fake.addFault({.route = historyRoute, .hold = true, .times = 1});
        QList<TaskHandle<void>> calls;
        calls << TaskHandle<void>(f.engine->sync());
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        for (int i = 0; i < before; ++i)
            calls << TaskHandle<void>(f.engine->sync());
        // The event loop does not turn between this call and the syncs that follow, so they find
        // the cancelled run still winding down.
        f.engine->cancel();
        for (int i = 0; i < after; ++i)
            calls << TaskHandle<void>(f.engine->sync());
        std::optional<TaskHandle<void>> stopped;
        if (stop)
            stopped.emplace(f.engine->stop());
        // The calls must end while the first history answer is still held back: a cancelled run
        // does not wait for it.
        QVERIFY(spinUntil([&] {
            return std::all_of(calls.begin(), calls.end(), [](const TaskHandle<void> &c) { return c.isFinished(); });
        }, 10000));
        f.fake.releaseHeld();
        // Once stopped, every task of the engine has ended: nothing can
        // still start a request.
        await(f.engine->stop());
        QCOMPARE(f.requestCount(historyRoute), historyRequests);
        const SyncStateRecord s = f.state();
        QCOMPARE(s.status, QStringLiteral("idle"));
        // Only a fresh run can take in the arrival and move the history id forward. Where none
        // took place, the id has to lag behind the mailbox.
        if (after > 0 && !stop)
            QCOMPARE(s.lastHistoryId, std::optional<QString>(f.fake.historyId()));
        else
            QVERIFY(s.lastHistoryId != std::optional<QString>(f.fake.historyId()));
    }

    void stopEndsTheRunAndHoldsOffSyncsUntilStarted()
    {
        Fixture f(20);
        f.sync();
        f.fake.addIncoming(1);
        f.fake.clearRequests();
        f.fake.addFault({.route = historyRoute, .hold = true, .times = 1});
        TaskHandle<void> running(f.engine->sync());
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        // The stop has to get through although the history request is still held, so it cancels
        // the run instead of waiting for the answer.
        TaskHandle<void> stopped(f.engine->stop());
        QVERIFY(spinUntil([&] { return stopped.isFinished(); }, 10000));
        // stop() returned only after the run had written its outcome.
        QVERIFY(running.isFinished());
        QCOMPARE(f.state().status, QStringLiteral("idle"));
        QVERIFY(f.engine->isStopped());

        // A request after the stop (a late push callback, say) starts nothing.
        await(f.engine->sync());
        await(f.engine->syncSpam());
        await(f.engine->stop());
        QCOMPARE(f.requestCount(historyRoute), 1);
        QCOMPARE(f.requestCount(listRoute), 0);

        f.fake.releaseHeld();
        f.engine->start();
        f.sync();
        // The second request is the run after start(), which takes in the message that the stopped
        // run did not get.
        QCOMPARE(f.requestCount(historyRoute), 2);
        QCOMPARE(f.state().lastHistoryId, std::optional<QString>(f.fake.historyId()));
    }

    void destroyingTheEngineDuringARunIsSafe()
    {
        Fixture f(250);
        // The first page's listing waits; the run holds the engine's state,
        // not the engine.
        f.fake.addFault({.route = listRoute, .hold = true, .times = 1});
        TaskHandle<void> running(f.engine->sync());
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }, 10000));
        // No stop() comes first: the engine goes away while its run is waiting for an answer, and
        // the answer is released after that.
        f.engine.reset();
        f.fake.releaseHeld();
        QVERIFY(spinUntil([&] { return running.isFinished(); }, 10000));
        // The cancelled run still recorded its outcome.
        f.engine = std::make_unique<SyncEngine>(*f.db, *f.cloud);
        const SyncStateRecord s = f.state();
        QCOMPARE(s.status, QStringLiteral("idle"));
        // The anchor is saved before the first page has been answered, so even a run cut off this
        // early leaves a full sync to resume.
        QVERIFY(s.fullSyncAnchor);
        f.sync();
        QCOMPARE(f.storedIds(), f.listedIds());
    }

    void undecodableMessageIsSkippedNotStalling_data()
    {
        QTest::addColumn<bool>("historySync");
        QTest::newRow("full sync") << false;
        QTest::newRow("history sync") << true;
    }

    void undecodableMessageIsSkippedNotStalling()
    {
        QFETCH(bool, historySync);
        Fixture f(15);
        // With a first sync done, the messages added next come in through history. Without it,
        // they are part of the first full sync.
        if (historySync)
            f.sync();
        // In the history case 8 + 1 + 3 new messages make batches of 10 and 2, so wherever the
        // broken one falls, it shares its batch with good ones that must still be stored.
        const QStringList good = f.fake.addIncoming(8);
        // sizeEstimate holds text where a number belongs, which is what makes this message
        // impossible to decode.
        QJsonObject broken{{"id", "broken-1"}, {"threadId", "broken-1"}, {"sizeEstimate", "large"},
                           {"labelIds", QJsonArray{"INBOX"}}, {"internalDate", "1700000000000"}};
        const QString brokenId = f.fake.addMessage(broken);
        const QStringList more = f.fake.addIncoming(3);
        LogCapture log(QStringLiteral("sync"));
        f.sync();
        const SyncStateRecord s = f.state();
        QCOMPARE(s.status, QStringLiteral("idle"));
        // The history id moves past the broken message. If it stayed behind, each later run would
        // meet the same message again.
        QCOMPARE(s.lastHistoryId, std::optional<QString>(f.fake.historyId()));
        QSet<QString> expected = f.listedIds();
        expected.remove(brokenId);
        QCOMPARE(f.storedIds(), expected);
        for (const QString &id : good + more)
            QVERIFY(f.storedIds().contains(id));
        const QStringList skipped = log.linesStartingWith(QStringLiteral("Skipped message "));
        // One line for the one bad message, with its id and the reason, and the run itself does
        // not count as failed.
        QCOMPARE(skipped.size(), 1);
        QVERIFY2(skipped.first().startsWith(QStringLiteral("Skipped message %1: Unexpected response: ").arg(brokenId)),
                 qPrintable(skipped.first()));
        QCOMPARE(log.linesStartingWith(QStringLiteral("Sync failed")), QStringList{});
    }

    void fetchingChunksAndBoundsRequestsInFlight_data()
    {
        QTest::addColumn<int>("ids");
        QTest::addColumn<QList<int>>("chunkSizes");
        QTest::addColumn<int>("maxInFlight");
        // An empty list of ids sends no request at all.
        QTest::newRow("none") << 0 << QList<int>{} << 0;
        // 23 ids make chunks of 10, 10 and 3. They fit into one group of up to five requests, so
        // three are in flight together.
        QTest::newRow("23 ids") << 23 << QList<int>{10, 10, 3} << 3;
        QTest::newRow("60 ids") << 60 << QList<int>{10, 10, 10, 10, 10, 10} << 5;
        // 101 ids make ten full chunks and one with a single id, sent in groups of 5, 5 and 1, so
        // no more than five requests overlap.
        QTest::newRow("101 ids") << 101 << QList<int>{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 1} << 5;
    }

    void fetchingChunksAndBoundsRequestsInFlight()
    {
        QFETCH(int, ids);
        QFETCH(QList<int>, chunkSizes);
        QFETCH(int, maxInFlight);
        Fixture f(120);
        const QStringList all = f.fake.withMailbox([](FakeMailbox &m) { return m.messageIds(); });
        const QStringList wanted = all.mid(0, ids);
        // Slow answers make the requests of one group overlap.
        f.fake.addFault({.route = batchRoute, .delayMs = 150, .times = -1});
        const QList<GmailMessage> got = await(f.engine->fetchMessages(wanted));
        QStringList gotIds;
        for (const GmailMessage &m : got)
            gotIds << m.id;
        // The sets show that nothing is missing or foreign, and the count that follows shows that
        // no message came twice.
        QCOMPARE(QSet<QString>(gotIds.begin(), gotIds.end()), QSet<QString>(wanted.begin(), wanted.end()));
        QCOMPARE(gotIds.size(), wanted.size());

        // The last check of this test takes i % 5 as the place within a group: request 5 may find
        // just itself in flight, and request 7 at most three.
        const auto requests = f.fake.requests(batchRoute);
        QList<int> sizes;
        for (const auto &r : requests)
            sizes << int(requestBody(r).value(u"messageIds").toArray().size());
        // Requests sent together may arrive in any order, so the sizes are sorted before
        // comparing.
        std::sort(sizes.begin(), sizes.end(), std::greater<>());
        QList<int> expectedSizes = chunkSizes;
        std::sort(expectedSizes.begin(), expectedSizes.end(), std::greater<>());
        QCOMPARE(sizes, expectedSizes);
        QCOMPARE(f.fake.maxInFlight(batchRoute), maxInFlight);
        // A group starts only when the one before has delivered.
        for (qsizetype i = 5; i < requests.size(); ++i)
            QVERIFY(requests.at(i).inFlight <= int(i % 5) + 1);
    }

    void failingBatchFailsTheFetch()
    {
        Fixture f(60);
        // 50 ids make five batches, which go out as one group. One of them is refused, and the
        // fetch has to fail as a whole instead of returning the messages of the other four.
        const QStringList wanted = f.fake.withMailbox([](FakeMailbox &m) { return m.messageIds(); }).mid(0, 50);
        f.fake.addFault({.route = batchRoute, .status = 400,
                         .body = QByteArrayLiteral(R"({"error":"bad","message":"No"})"), .times = 1});
        try {
            await(f.engine->fetchMessages(wanted));
            QFAIL("the fetch did not fail");
        } catch (const CloudError &e) {
            QCOMPARE(e.message(), QStringLiteral("No"));
        }
    }

    void spamSyncStopsListingAt500()
    {
        Fixture f(20);
        f.sync();
        QStringList spam;
        // At 100 ids a page, 730 messages would take eight listings. The sync has to stop after
        // five.
        for (int i = 0; i < 730; ++i) {
            QJsonObject wire{{"threadId", QStringLiteral("spam-%1").arg(i)},
                             {"labelIds", QJsonArray{"SPAM", "UNREAD"}},
                             {"internalDate", QString::number(1700000000000LL + i)},
                             {"snippet", "Win"}};
            spam << f.fake.addMessage(wire);
        }
        f.fake.clearRequests();
        await(f.engine->syncSpam(), 60000);
        const auto lists = f.fake.requests(listRoute);
        QCOMPARE(lists.size(), 5);
        for (const auto &r : lists)
            QCOMPARE(requestBody(r).value(u"q").toString(), QStringLiteral("in:spam"));
        // The full sync before this stored no spam, so the SPAM rows counted here come from
        // syncSpam().
        const qint64 storedSpam = *f.read([](Database &tx) {
            return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM message_labels WHERE label_id = 'SPAM'"));
        });
        QCOMPARE(storedSpam, 500);

        // Already stored: nothing fetched, nothing written, nothing logged.
        f.fake.clearRequests();
        LogCapture log(QStringLiteral("sync"));
        await(f.engine->syncSpam(), 60000);
        QCOMPARE(f.requestCount(batchRoute), 0);
        QCOMPARE(log.lines(), QStringList{});
    }

    void spamSyncFailureIsLoggedAndStoresNothing()
    {
        Fixture f(20);
        f.sync();
        for (int i = 0; i < 250; ++i)
            f.fake.addMessage(QJsonObject{{"labelIds", QJsonArray{"SPAM"}},
                                          {"internalDate", QString::number(1700000000000LL + i)}});
        const QSet<QString> before = f.storedIds();
        // The first two pages pass, the third fails.
        f.fake.addFault({.route = listRoute, .delayMs = 0, .times = 2});
        f.fake.addFault({.route = listRoute, .status = 404,
                         .body = QByteArrayLiteral(R"({"error":"gone","message":"Gone"})"), .times = 1});
        LogCapture log(QStringLiteral("sync"));
        await(f.engine->syncSpam(), 30000);
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Spam sync failed: Gone")});
        // The ids from the two pages that did pass are not stored either: a failed listing leaves
        // the database as it was.
        QCOMPARE(f.storedIds(), before);
    }

    void pushChannelDrivesSyncs()
    {
        Fixture f(30);
        VirtualClock clock;
        int catchUps = 0;
        PushChannel channel(
            *f.cloud, [&f]() -> QCoro::Task<void> { co_await f.engine->sync(); },
            [](std::optional<ScheduledSend>) -> QCoro::Task<void> { co_return; },
            [&catchUps](std::optional<ReminderStatus> reminder) -> QCoro::Task<void> {
                // A catch-up ends with this callback and passes no value, while a reminder frame
                // brings one, so the count covers finished catch-ups and nothing else.
                if (!reminder)
                    ++catchUps;
                co_return;
            },
            clock);
        LogCapture log(QStringLiteral("push"));
        channel.start();
        // The stand-in confirms the socket: the watch starts and the
        // catch-up sync fills the new database.
        QVERIFY(spinUntil([&] { return catchUps == 1; }, 30000));
        QCOMPARE(f.fake.watchStarts(), 1);
        QCOMPARE(f.storedIds(), f.listedIds());

        // A change in Gmail arrives as "sync_needed".
        const QString arrived = f.fake.addIncoming(1).first();
        // Without a push the arrival stays unknown to the database, even though the socket is
        // open.
        QVERIFY(!f.storedIds().contains(arrived));
        f.fake.pushSyncNeeded();
        // The full sync of the first catch-up reported nothing, so the first report comes from the
        // sync that the push started.
        QVERIFY(spinUntil([&] { return f.reports == 1; }, 10000));
        QVERIFY(f.storedIds().contains(arrived));

        // A dropped socket waits 2 s, reconnects and catches up; "connected"
        // reset the counter, so the next drop waits 2 s again.
        for (int round = 2; round <= 3; ++round) {
            f.fake.dropSockets();
            QVERIFY(spinUntil([&] {
                return log.linesStartingWith(QStringLiteral("Push disconnected: ")).size() == round - 1
                    && clock.sleepers() == 1;
            }));
            // If the counter had not been reset by the confirmed connection, the wait in the
            // second round would be 4 seconds.
            QCOMPARE(clock.nextDeadline() - clock.now(), 2.0);
            clock.advance(2);
            // The first connection gave one catch-up and each reconnect adds one, so the number
            // equals the round, and so does the number of watch starts.
            QVERIFY(spinUntil([&] { return catchUps == round; }, 10000));
            QCOMPARE(f.fake.watchStarts(), round);
        }
        // The callbacks refer to the fixture and to local variables, so the channel's tasks have
        // to end before these go out of scope.
        await(channel.stop());
    }
};

QH_TEST(SyncEngineTests)
#include "SyncEngineTests.moc"
