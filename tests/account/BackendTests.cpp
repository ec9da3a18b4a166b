/*
 * Runs complete account backends against a fake cloud and checks how their services work together:
 * sessions, syncs, the outbox, reminders, drafts, closing and sign-out. Fixture owns what the
 * backends share (cloud, virtual clock, connectivity, wake monitor, keychain) and closes them at
 * the end. A test triggers an event or advances the clock, then spins until the effect shows in
 * the cloud's request log, its mailbox or the account's database. A loop must already be asleep on
 * the virtual clock when a test advances it, which is what awaitPeriodicSleep is for.
 */
#include "LogCapture.h"
#include "MemoryKeychain.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeCloud.h"
#include "FakeMailbox.h"

#include "account/AccountRegistry.h"
#include "account/Backend.h"
#include "account/PendingErasures.h"
#include "account/WakeMonitor.h"
#include "assistants/AutoDrafts.h"
#include "assistants/SmartLabelStore.h"
#include "assistants/SmartLabels.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "runtime/Connectivity.h"
#include "runtime/QueueServiceLoop.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <semaphore>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

namespace {

const QString modifyRoute = QStringLiteral("api/gmail/threads/{id}/modify");

// Accounts over one stand-in, on the virtual clock, with a keychain in memory.
struct Fixture {
    Fixture()
    {
        FakeCloud::Options o;
        o.seed = 3;
        o.messages = 20;
        fake = std::make_unique<FakeCloud>(o);
        if (!fake->start())
            qFatal("the stand-in did not start");
        root = AppConfig::standard(home.path() + "/data", home.path() + "/cache", BundleInfo{});
        root.cloudBaseURL = fake->baseUrl();
    }
    ~Fixture()
    {
        // The backends were given pointers to the fixture's clock and wake monitor, so they are
        // closed while those still exist. Some tests have closed or signed out a backend before,
        // so close() has to accept being called again.
        for (const auto &backend : backends)
            await(backend->close(), 30000);
    }

    // Creates a backend without storing a session or starting its services. Tests use it to
    // prepare rows or handlers before they adopt a session.
    std::shared_ptr<Backend> open(const QString &userId)
    {
        auto backend = Backend::create(root.account(userId), userId, connectivity,
                                       Backend::Options{keychain, &clock, &wake});
        // This list keeps the backend alive until the fixture ends, also after a test has reset
        // its own pointer.
        backends.append(backend);
        return backend;
    }
    // A backend whose session is stored and whose services run.
    std::shared_ptr<Backend> signIn(const QString &userId, QString token = {})
    {
        auto backend = open(userId);
        if (token.isEmpty())
            token = userId == fake->userId() ? fake->token() : fake->issueToken(userId);
        await(backend->adopt(Session{token, userId}), 30000);
        return backend;
    }

    // The stand-in's first account signed in, its push channel connected and
    // its first syncs done, the connection's catch-up included.
    std::shared_ptr<Backend> running()
    {
        auto backend = signIn(fake->userId());
        // A timeout here only logs a warning. The test then goes on and fails at its own checks,
        // with this line in the output as a hint.
        if (!spinUntil([&] { return fake->socketCount() == 1 && reconciles() == 1; }))
            qWarning("the push channel did not connect and catch up");
        settle(backend);
        return backend;
    }
    // Requests for the cloud's reminder list. A push connection's catch-up
    // asks for one as its last step, after its sync has ended: the count
    // tells how many catch-ups are over.
    int reconciles()
    {
        int n = 0;
        // Reminders are also uploaded to this route with PUT, so only the GET requests are
        // counted.
        for (const auto &request : fake->requests("api/reminders"))
            n += request.method == "GET";
        return n;
    }

    // Counts sync passes by their requests to the profile and history routes, over all accounts
    // when no user id is given.
    int syncRuns(const QString &userId = {})
    {
        int runs = 0;
        for (const auto &request : fake->requests()) {
            if (request.route != "api/gmail/sync/profile" && request.route != "api/gmail/sync/history")
                continue;
            // Requests are matched by the token stored for the user now. Requests sent with an
            // earlier token of the same user therefore drop out of the count.
            if (userId.isEmpty() || request.header("Authorization") == "Bearer " + tokenOf(userId).toUtf8())
                ++runs;
        }
        return runs;
    }
    // Looks into the keychain's map directly, so it also works while the keychain is set to be
    // unavailable. A missing or undecodable item gives an empty string.
    QString tokenOf(const QString &userId)
    {
        const auto session = SessionManager::decode(keychain->items.value(Keychain::sessionAccount(userId)));
        return session ? session->token : QString();
    }
    int requests(const QString &route) { return int(fake->requests(route).size()); }
    // Waits until no sync runs: the last run's outcome is written and nothing is in flight.
    void settle(const std::shared_ptr<Backend> &backend)
    {
        // A held request could keep the refresh from ending. QVERIFY returns only from this
        // helper, so after a failure the calling test still goes on.
        QVERIFY(spinUntil([&] { return fake->heldCount() == 0; }));
        // The refresh is a sync pass itself and raises syncRuns, so tests take their starting
        // counts after settle, or allow for one more run.
        await(backend->refresh(), 30000);
    }
    // The periodic sync sleeps its minute from now on.
    void awaitPeriodicSleep()
    {
        // The deadline is compared with the present virtual time plus the interval. This matches
        // only a loop that fell asleep after the last advance.
        QVERIFY(spinUntil([&] { return clock.hasDeadline(clock.now() + Backend::syncInterval); }));
    }
    // Sorted by thread id, so an index into the list means the same thread each time while the
    // inbox is unchanged.
    QStringList inboxThreads(const std::shared_ptr<Backend> &backend)
    {
        return backend->database()->pool().readBlocking([](Database &db) {
            return db.fetchAll<QString>(
                "SELECT thread_id FROM thread_labels WHERE label_id = 'INBOX' ORDER BY thread_id");
        });
    }
    // The modify requests Gmail received for one thread.
    QList<QJsonObject> modifies(const QString &threadId)
    {
        QList<QJsonObject> found;
        // All threads share one route pattern, so the thread id is looked for in the raw path.
        for (const auto &request : fake->requests(modifyRoute)) {
            if (request.rawPath.contains(threadId.toUtf8()))
                found.append(QJsonDocument::fromJson(request.body).object());
        }
        return found;
    }
    // Gives no value once the row is deleted, which is how tests see that a sent or stale draft is
    // gone.
    std::optional<DraftRecord> draftRow(const std::shared_ptr<Backend> &backend, const QString &id)
    {
        return backend->database()->pool().readBlocking(
            [&](Database &db) { return db.fetchOne<DraftRecord>("SELECT * FROM drafts WHERE id = ?", id); });
    }
    QStringList gmailDrafts()
    {
        return fake->withMailbox([](FakeMailbox &m) { return m.draftIds(); });
    }
    QList<DraftEvent> draftEvents;
    // Collects the events in a list of the fixture. The handler holds a pointer to the fixture,
    // which must stay where it is while the backend runs.
    void recordDraftEvents(const std::shared_ptr<Backend> &backend)
    {
        backend->setDraftEventHandler([this](DraftEvent event) -> QCoro::Task<void> {
            draftEvents.append(event);
            co_return;
        });
    }
    // The account table is read at its fixed id 1. No value means that no session has been adopted
    // and no row inserted by the test.
    std::optional<AccountRecord> row(const std::shared_ptr<Backend> &backend)
    {
        return backend->database()->pool().readBlocking(
            [](Database &db) { return db.fetchOne<AccountRecord>("SELECT * FROM account WHERE id = 1"); });
    }

    // The order of these members matters: backends comes last and is destroyed first, while the
    // clock, monitors, cloud and folders it depends on still exist.
    QTemporaryDir home;
    std::unique_ptr<FakeCloud> fake;
    AppConfig root;
    VirtualClock clock;
    // Both this and the wake monitor are created with Monitor::None; the tests supply the changes
    // themselves through report().
    Connectivity connectivity{Connectivity::Monitor::None};
    WakeMonitor wake{WakeMonitor::Monitor::None};
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    QList<std::shared_ptr<Backend>> backends;
};

} // namespace

class BackendTests : public QObject {
    Q_OBJECT
private slots:
    void constructionOpensTheDatabaseAndNothingElse()
    {
        Fixture f;
        auto backend = f.open("u1");
        QVERIFY(QFileInfo::exists(f.root.dataURL + "/accounts/u1/mail.sqlite"));
        QCOMPARE(backend->userId(), QString("u1"));
        // Opening an account must not touch the keychain or the network: the session is read only
        // when services start or a caller asks for it.
        QCOMPARE(f.keychain->reads, 0);
        QCOMPARE(f.fake->requests().size(), 0);
        QVERIFY(!backend->isRunning());
    }

    void databaseThatCannotBeOpenedFailsConstruction()
    {
        Fixture f;
        AppConfig account = f.root.account("u1");
        QDir().mkpath(account.databaseURL()); // a folder where the file belongs
        // Calls create directly instead of open, as there will be no backend for the fixture to
        // close.
        QVERIFY_THROWS_EXCEPTION(Error, Backend::create(account, "u1", f.connectivity, {f.keychain, &f.clock, &f.wake}));
        QCOMPARE(f.keychain->reads, 0);
    }

    void noStoredSessionMarksTheAccountExpiredAndStartsNothing()
    {
        Fixture f;
        auto backend = f.open(f.fake->userId());
        // Puts a row in place as an earlier sign-in would have left it, while the keychain holds
        // no session for it.
        backend->database()->pool().writeBlocking([&](Database &db) {
            db.execute("INSERT INTO account (id, user_id, session_state) VALUES (1, ?, 'active')", f.fake->userId());
        });
        // Capturing begins before the first start, so the line count at the end covers both calls.
        LogCapture auth("auth");
        await(backend->startServices());
        QCOMPARE(f.row(backend)->sessionState, QString("expired"));
        QVERIFY(!backend->isRunning());
        QCOMPARE(f.fake->requests().size(), 0);
        QCOMPARE(f.fake->socketCount(), 0);
        await(backend->startServices()); // already expired: no second line
        QCOMPARE(auth.lines(), QStringList{"Session expired"});
    }

    void unreadableKeychainIsNeitherSignedInNorExpired()
    {
        Fixture f;
        f.keychain->items.insert(Keychain::sessionAccount("u1"), SessionManager::encode(Session{"t", "u1"}));
        // The session is there but cannot be read. This is a third state beside signed in and
        // signed out, and must not be taken for a missing session.
        f.keychain->unavailable = true;
        auto backend = f.open("u1");
        backend->database()->pool().writeBlocking([](Database &db) {
            db.execute("INSERT INTO account (id, user_id, session_state) VALUES (1, 'u1', 'active')");
        });
        await(backend->startServices());
        // No value means unknown. The account row keeps its active state, since a keychain that is
        // locked for a moment must not sign anyone out.
        QCOMPARE(await(backend->isSignedIn()), std::nullopt);
        QCOMPARE(f.row(backend)->sessionState, QString("active"));
        QVERIFY(!backend->isRunning());
        f.keychain->unavailable = false;
        // Once the keychain can be read again, the same backend finds the stored session without a
        // new sign-in.
        QCOMPARE(await(backend->isSignedIn()), std::optional<bool>(true));
    }

    void adoptStoresRegistersAndStartsOnce()
    {
        Fixture f;
        LogCapture sync("sync");
        auto backend = f.signIn(f.fake->userId());
        QVERIFY(backend->isRunning());
        QCOMPARE(f.tokenOf(f.fake->userId()), f.fake->token());
        QCOMPARE(f.row(backend)->sessionState, QString("active"));
        // The first sync and the push connection start in the background and may not have happened
        // when adopt returns.
        QVERIFY(spinUntil([&] { return f.syncRuns() >= 1 && f.fake->socketCount() == 1; }));
        QVERIFY(spinUntil([&] { return f.row(backend)->email.has_value(); })); // the profile refresh
        QCOMPARE(f.row(backend)->email, std::optional<QString>(f.fake->accountAddress()));
        // The services already run, so this call must change nothing; the single log line below
        // shows it.
        await(backend->startServices());
        QCOMPARE(sync.linesStartingWith("Background services started").size(), 1);
        // The heartbeat does not belong to the start: it comes only after 300 seconds of virtual
        // time.
        QCOMPARE(f.requests("api/sessions/heartbeat"), 0);
        QCOMPARE(await(backend->isSignedIn()), std::optional<bool>(true));
    }

    void adoptRefusesAnotherUsersSession()
    {
        Fixture f;
        auto backend = f.open("User1");
        // The two ids differ only in the case of one letter, so user ids have to be compared
        // exactly.
        QVERIFY_THROWS_EXCEPTION(AuthError, await(backend->adopt(Session{"t", "user1"})));
        // The refusal comes before anything is stored: no keychain item, no account row and no
        // running service.
        QVERIFY(f.keychain->items.isEmpty());
        QCOMPARE(f.row(backend), std::nullopt);
        QVERIFY(!backend->isRunning());
    }

    void adoptKeepsTheProfileOfAnExpiredRow()
    {
        Fixture f;
        auto backend = f.open(f.fake->userId());
        backend->database()->pool().writeBlocking([&](Database &db) {
            db.execute("INSERT INTO account (id, user_id, email, name, session_state) VALUES (1, ?, 'a@b', 'Ann', 'expired')",
                       f.fake->userId());
        });
        f.fake->addFault(FakeCloud::Fault{"GET", "api/user/profile", 0, {}, 0, true}); // held: no refresh yet
        await(backend->adopt(Session{f.fake->token(), f.fake->userId()}), 30000);
        const AccountRecord row = *f.row(backend);
        QCOMPARE(row.sessionState, QString("active"));
        // With the profile request still held, these values can only come from the old row.
        // Adopting changes the state and leaves the profile columns alone.
        QCOMPARE(row.email, std::optional<QString>("a@b"));
        QCOMPARE(row.name, std::optional<QString>("Ann"));
        f.fake->releaseHeld();
    }

    void pushedSyncNeededReportsNewInboxMail()
    {
        Fixture f;
        auto backend = f.open(f.fake->userId());
        QList<NewMail> arrived;
        // Set before the session is adopted, so the handler would also see anything the first sync
        // reported.
        backend->setNewMailHandler([&](QList<NewMail> mail) -> QCoro::Task<void> {
            arrived.append(mail);
            co_return;
        });
        await(backend->adopt(Session{f.fake->token(), f.fake->userId()}), 30000);
        QVERIFY(spinUntil([&] { return f.fake->socketCount() == 1; }));
        f.settle(backend);
        const int before = f.syncRuns();
        const QStringList added = f.fake->addIncoming(1);
        f.fake->pushSyncNeeded();
        // Waits for exactly one entry. Had the first sync reported the 20 messages already in the
        // mailbox as new, the list would be longer and this would time out.
        QVERIFY(spinUntil([&] { return arrived.size() == 1; }, 10000));
        QCOMPARE(arrived.first().messageId, added.first());
        QVERIFY(f.syncRuns() > before);
    }

    void periodicSyncRunsEveryMinuteWhileOnlineAndHeartbeatAfterFive()
    {
        Fixture f;
        auto backend = f.running();
        f.awaitPeriodicSleep();
        int runs = f.syncRuns();
        f.clock.advance(60);
        QVERIFY(spinUntil([&] { return f.syncRuns() == runs + 1; }));
        // The loop has to be asleep again before the next advance, or its next minute would be
        // counted from a later moment.
        f.awaitPeriodicSleep();
        runs = f.syncRuns();

        // While offline the loop still wakes each minute but must not sync. The two advances below
        // give it two chances to do so.
        f.connectivity.report(false);
        f.clock.advance(60);
        f.clock.advance(60);
        // The refresh is the sentinel: exactly its own run came.
        f.settle(backend);
        // The one additional run is the refresh from settle, which goes out although connectivity
        // is reported as offline.
        QCOMPARE(f.syncRuns(), runs + 1);
        // Three advances of 60 seconds make 180 so far, short of the 300 at which the heartbeat is
        // due.
        QCOMPARE(f.requests("api/sessions/heartbeat"), 0);
        f.connectivity.report(true);
        f.clock.advance(120); // 300 s since the start
        QVERIFY(spinUntil([&] { return f.requests("api/sessions/heartbeat") == 1; }));
    }

    void comingBackOnlineReconnectsAndSyncsOnce()
    {
        Fixture f;
        LogCapture sync("sync");
        auto backend = f.running();
        const int runs = f.syncRuns();
        const int watches = f.fake->watchStarts();
        f.connectivity.report(true); // already online: nothing
        f.connectivity.report(false);
        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return f.fake->watchStarts() == watches + 1; })); // the push channel reconnected
        QVERIFY(spinUntil([&] { return f.reconciles() == 2; }));                  // and its catch-up is over
        f.settle(backend);
        // One line for three reports: the first said what was already known, and only the change
        // from offline to online counts as coming back.
        QCOMPARE(sync.linesStartingWith("Back online").size(), 1);
        // One pass for the back-online sync, one for the new connection's
        // catch-up (which joins the first when it asks before that pass has
        // begun, and follows it when it asks later) and one for the refresh:
        // never a pass per event.
        const int passes = f.syncRuns() - runs;
        QVERIFY2(passes == 2 || passes == 3, qPrintable(QString::number(passes)));
    }

    void userActionsReachGmailAndWaitWhileOffline()
    {
        Fixture f;
        auto backend = f.running();
        const QStringList inbox = f.inboxThreads(backend);
        QVERIFY(inbox.size() >= 2);
        await(backend->repository().perform(MailAction::archive, {inbox[0]}));
        QVERIFY(spinUntil([&] { return f.modifies(inbox[0]).size() == 1; }));
        // Archiving reaches Gmail as the removal of the INBOX label.
        QCOMPARE(f.modifies(inbox[0]).first().value("removeLabels").toArray().first().toString(), QString("INBOX"));

        f.connectivity.report(false);
        // The action completes while offline because it only has to be recorded locally; sending
        // it is the outbox's work.
        await(backend->repository().perform(MailAction::star, {inbox[1]}));
        // The outbox found itself offline and waits: its offline sleep is the sentinel.
        QVERIFY(spinUntil([&] { return f.clock.hasDeadline(f.clock.now() + QueueServiceLoop::offlineDelay); }));
        QCOMPARE(f.modifies(inbox[1]).size(), 0);
        // Coming back online kicks it: sent without any time passing.
        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return f.modifies(inbox[1]).size() == 1; }));
    }

    void reminderCheckRunsAtStartAndEveryHalfMinute()
    {
        Fixture f;
        LogCapture outbox("outbox");
        // The cloud never takes the reminders, so they stay this device's to fire.
        f.fake->addFault(FakeCloud::Fault{"PUT", "api/reminders", 503, "{\"error\":\"unavailable\"}", 0, false,
                                          false, false, -1, 0});
        auto backend = f.open(f.fake->userId());
        const QStringList threads = f.inboxThreads(backend);
        QVERIFY(threads.isEmpty()); // nothing synced yet: the reminders go on threads of a first sync
        await(backend->adopt(Session{f.fake->token(), f.fake->userId()}), 30000);
        QVERIFY(spinUntil([&] { return f.inboxThreads(backend).size() >= 3; }));
        const QStringList inbox = f.inboxThreads(backend);
        const QString early = inbox[0], soon = inbox[1], later = inbox[2];
        // Picks the log lines that a reminder pass writes when it finds something due, in the
        // order of the passes.
        auto passes = [&] { return outbox.lines().filter("reminder(s) due"); };
        // The first pass ran at the start; the loop now sleeps its half minute.
        QVERIFY(spinUntil([&] { return f.clock.hasDeadline(Backend::reminderInterval); }));
        const double wall = f.clock.wallTime();
        // The three reminders fall on different sides of the passes at 30 and 60 seconds: one is
        // already a second overdue, one is due after 10 seconds and one after 45.
        await(backend->repository().remind({early}, wall - 1, ReminderKind::snooze));
        await(backend->repository().remind({soon}, wall + 10, ReminderKind::snooze));
        await(backend->repository().remind({later}, wall + 45, ReminderKind::snooze));
        for (const QString &thread : {early, soon, later})
            QVERIFY(spinUntil([&] { return f.modifies(thread).size() == 1; })); // each snooze's archive
        // The overdue reminder does not start a pass of its own; it waits for the loop's next
        // turn.
        QCOMPARE(passes(), QStringList{}); // no pass between the start and 30 s, also for one already due

        // Each firing brings the thread back to the inbox, in Gmail too. The
        // pass that fires has gone back to sleep by the time Gmail hears of
        // it, so the next advance finds it asleep.
        f.clock.advance(30);
        // Each thread has had one modify request for its archiving, so a second one means the
        // reminder has fired. At 30 seconds the first two are due.
        QVERIFY(spinUntil([&] { return f.modifies(early).size() == 2 && f.modifies(soon).size() == 2; }));
        QCOMPARE(f.modifies(soon).last().value("addLabels").toArray().first().toString(), QString("INBOX"));
        // Due at 45 seconds, this one is not touched by the pass at 30.
        QCOMPARE(f.modifies(later).size(), 1);
        // The clock now stands at 60 seconds, past the 45 of the last reminder, so this pass finds
        // exactly one.
        f.clock.advance(30);
        QVERIFY(spinUntil([&] { return f.modifies(later).size() == 2; }));
        QCOMPARE(passes(), (QStringList{"2 reminder(s) due", "1 reminder(s) due"}));
    }

    void pushConnectionReconcilesRemindersAndPushedStatusesApply()
    {
        Fixture f;
        auto backend = f.running();
        QCOMPARE(f.reconciles(), 1);
        const QString thread = f.inboxThreads(backend).first();
        await(backend->repository().remind({thread}, f.clock.wallTime() + 3600, ReminderKind::snooze));
        // The argument is placed in the SELECT as it stands, so it may be a column or an
        // expression such as a NULL test. A missing row reads as false.
        auto reminder = [&](const char *column) {
            return backend->database()->pool().readBlocking([&](Database &db) {
                return db.fetchOne<bool>(QString("SELECT %1 FROM reminders WHERE thread_id = ?").arg(column), thread)
                    .value_or(false);
            });
        };
        // The cloud can report on a reminder only after it has received it, so the upload is
        // awaited before the reminder is finished there.
        QVERIFY(spinUntil([&] { return reminder("cloud_synced"); }));
        QVERIFY(f.fake->finishReminder(thread, "fired"));
        QVERIFY(spinUntil([&] { return reminder("fired_at IS NOT NULL"); }));
        // Every new connection merges the cloud's list again.
        const int before = f.reconciles();
        // A wake makes the backend reconnect its push channel, which is a simple way to get a new
        // connection.
        f.wake.report();
        QVERIFY(spinUntil([&] { return f.reconciles() == before + 1; }));
    }

    void newMailIsSmartLabelledAndTheLabelReachesGmail()
    {
        Fixture f;
        auto backend = f.running();
        await(backend->smartLabels().create("Invoices", "Bills to pay"));
        const QString label = backend->database()->pool().readBlocking(
            [](Database &db) { return MailQueries::smartLabels(db); }).first().labelId;
        // The classifier says yes to every question; only mail that came
        // after the label was made is asked about.
        FakeCloud::Fault yes;
        yes.route = "api/kestrova/v1/systemone";
        yes.status = 200;
        yes.body = R"({"model":"m-1","answers":{"label_0":{"type":"noul","noul":0.95}}})";
        yes.times = -1;
        f.fake->addFault(yes);
        const QString arrived = f.fake->addIncoming(1).first();
        f.fake->pushSyncNeeded();
        auto labels = [&] { return f.fake->withMailbox([&](FakeMailbox &m) { return m.message(arrived)->labels; }); };
        QVERIFY(spinUntil([&] { return labels().contains(label); }, 10000));
        // One request for the one new message: the mail synced before the label existed was not
        // sent to the classifier.
        QCOMPARE(f.fake->requests("api/kestrova/v1/systemone").size(), 1);
    }

    // Saved, then queued through the backend: the draft reaches Gmail, the
    // attachment it forwards from a stored message is fetched through the
    // backend, the send is reported, and its sync brings the sent copy.
    void draftIsSavedAndSentThroughTheBackend()
    {
        Fixture f;
        auto backend = f.running();
        f.recordDraftEvents(backend);
        const AttachmentRecord original = backend->database()->pool().readBlocking([](Database &db) {
            return *db.fetchOne<AttachmentRecord>("SELECT * FROM attachments WHERE NOT is_inline LIMIT 1");
        });
        // The copy is fetched through the backend as a view would do it, and its bytes are later
        // looked for in the sent message.
        QFile copy(await(backend->attachmentFile(original), 30000));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QByteArray bytes = copy.readAll();
        // The comparison further down uses the first 45 bytes, so the file must have at least that
        // many.
        QVERIFY(bytes.size() >= 45);
        const DraftRecord draft = DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                                    std::nullopt, std::nullopt, "Bob <bob@example.com>", {}, {},
                                                    "Forwarded", "See the file.", false,
                                                    {OutgoingAttachment::fromOriginal(original)}, std::nullopt, std::nullopt);
        await(backend->drafts().saveAndSync(draft), 30000);
        const DraftRecord stored = *f.draftRow(backend, draft.id);
        // Saving reports a failed upload in the row's error column, not by an exception, so the
        // column is checked and shown.
        QVERIFY2(!stored.error, qPrintable(stored.error.value_or(QString())));
        QVERIFY(stored.gmailDraftId && f.gmailDrafts().contains(*stored.gmailDraftId));

        await(backend->drafts().queue(stored, 0), 30000);
        QVERIFY(spinUntil([&] { return f.draftEvents.size() == 1; }, 10000));
        QCOMPARE(f.draftEvents.first().kind, DraftEvent::Kind::sent);
        // A sent draft has no row any more; the message itself comes back through the sync.
        QCOMPARE(f.draftRow(backend, draft.id), std::nullopt);
        const QStringList sent = f.fake->withMailbox([](FakeMailbox &m) { return m.sentIds(); });
        QCOMPARE(sent.size(), 1);
        const QByteArray raw = f.fake->withMailbox([&](FakeMailbox &m) { return m.rawMessage(sent.first()); });
        // 45 is a multiple of three, so the bytes encode to 60 Base64 characters without padding.
        // That is the same text the whole file's encoding starts with, and it fits in one MIME
        // line of 76 characters.
        QVERIFY(raw.contains(bytes.left(45).toBase64()));
        QVERIFY(spinUntil([&] {
            return backend->database()->pool().readBlocking([&](Database &db) {
                return db.fetchOne<bool>("SELECT EXISTS (SELECT 1 FROM message_labels WHERE message_id = ? "
                                         "AND label_id = 'SENT')", sent.first()).value_or(false);
            });
        }, 10000));
    }

    // The cloud's reports on a scheduled send come through the push channel.
    void pushedScheduledSendStatusIsApplied_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("rowKept");
        // A sent message needs no draft any more, but after a failure the row stays so that the
        // text is not lost.
        QTest::newRow("sent") << "sent" << false;
        QTest::newRow("failed") << "failed" << true;
    }
    void pushedScheduledSendStatusIsApplied()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, rowKept);
        Fixture f;
        auto backend = f.running();
        f.recordDraftEvents(backend);
        const DraftRecord draft = DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                                    std::nullopt, std::nullopt, "bob@example.com", {}, {}, "Later",
                                                    "In an hour.", false, {}, std::nullopt, std::nullopt);
        await(backend->drafts().schedule(draft, f.clock.wallTime() + 3600), 30000);
        // The cloud can report on the send only once it has accepted the schedule, so the flag is
        // awaited before the outcome is triggered.
        QVERIFY(spinUntil([&] { return f.draftRow(backend, draft.id)->cloudScheduled; }, 10000));
        // The cloud knows the message by its Gmail draft id, not by the local id. It is read now
        // because the row may be deleted later.
        const QString gmailDraft = *f.draftRow(backend, draft.id)->gmailDraftId;
        QVERIFY(f.fake->completeScheduledSend(gmailDraft, outcome, "Quota"));
        QVERIFY(spinUntil([&] { return f.draftEvents.size() == 1; }, 10000));
        QCOMPARE(f.draftEvents.first().kind, outcome == "sent" ? DraftEvent::Kind::sent : DraftEvent::Kind::failed);
        QCOMPARE(bool(f.draftRow(backend, draft.id)), rowKept);
        if (rowKept)
            QCOMPARE(f.draftRow(backend, draft.id)->status, DraftRecord::Status::failed);
    }

    // Auto drafts run as a service of the backend: new mail that asks
    // something gets a reply saved to Gmail as a draft, never sent.
    void autoDraftsWriteGmailDraftsForNewMail()
    {
        Fixture f;
        auto backend = f.running();
        QStringList asked;
        // Takes the place of the real writer of replies. It notes which messages it was asked
        // about and answers in the same thread with the text from the request.
        const AutoDrafts::Composer composer = [&](AutoDraftRequest request) -> QCoro::Task<std::optional<DraftRecord>> {
            asked.append(request.message.id);
            co_return DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                        request.message.threadId, request.message.id,
                                        request.message.fromEmail.value_or(QString()), {}, {}, "Re: question",
                                        request.text, false, {}, std::nullopt, std::nullopt);
        };
        backend->autoDrafts().setComposer(composer);
        await(backend->autoDrafts().update(AutoDraftSettings{true, {}, {}}));
        // Taken before the new mail arrives, so the later comparison counts only what this message
        // caused.
        const QStringList draftsBefore = f.gmailDrafts();
        // The classifier says the new mail needs a reply.
        FakeCloud::Fault yes;
        yes.route = "api/kestrova/v1/systemone";
        yes.status = 200;
        yes.body = R"({"model":"m-1","answers":{"needs_reply":{"type":"noul","noul":0.9}}})";
        yes.times = -1;
        f.fake->addFault(yes);
        // The stand-in dates new mail by the real clock, after the virtual
        // moment the switch was turned on.
        QVERIFY(QDateTime::currentSecsSinceEpoch() > f.clock.wallTime());
        const QString arrived = f.fake->addIncoming(1).first();
        f.fake->pushSyncNeeded();
        QVERIFY(spinUntil([&] { return asked.contains(arrived); }, 10000));
        // The auto_drafts table links a message to the draft written for it. There is no value
        // until the engine has stored one.
        auto draftId = [&] {
            return backend->database()->pool().readBlocking([&](Database &db) {
                return db.fetchOne<QString>("SELECT draft_id FROM auto_drafts WHERE message_id = ?", arrived);
            });
        };
        QVERIFY(spinUntil([&] { return draftId().has_value(); }, 10000));
        QVERIFY(spinUntil([&] { return f.draftRow(backend, *draftId())->gmailDraftId.has_value(); }, 10000));
        QVERIFY(f.gmailDrafts().contains(*f.draftRow(backend, *draftId())->gmailDraftId));
        // Exactly one draft more: the mail that was there before the switch was turned on got no
        // reply.
        QCOMPARE(f.gmailDrafts().size(), draftsBefore.size() + 1);
        // Goes through the whole request log, since a send on whatever route would break the
        // promise that auto drafts are never sent by themselves.
        for (const auto &request : f.fake->requests())
            QVERIFY2(!request.route.endsWith("/send"), qPrintable(request.route));

        // Left alone for more than a week, the draft goes again, from Gmail too.
        const QString gmailDraft = *f.draftRow(backend, *draftId())->gmailDraftId;
        // One second past the limit is enough to make the draft stale.
        f.clock.advance(AutoDrafts::staleAfter + 1);
        // Setting the composer again starts a pass at once, so the test need not wait for new
        // mail.
        backend->autoDrafts().setComposer(composer); // a pass now
        QVERIFY(spinUntil([&] { return !f.gmailDrafts().contains(gmailDraft); }, 10000));
        QVERIFY(spinUntil([&] { return !f.draftRow(backend, *draftId()).has_value(); }, 10000));
    }

    // Closing ends what runs on the draft sender and the auto-draft engine,
    // also what the interface started on them.
    void closeAwaitsDraftWork()
    {
        Fixture f;
        auto backend = f.running();
        await(backend->autoDrafts().update(AutoDraftSettings{true, {}, {}}));
        f.fake->addFault(FakeCloud::Fault{"POST", "api/gmail/drafts", 0, {}, 0, true});
        const DraftRecord draft = DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                                    std::nullopt, std::nullopt, "bob@example.com", {}, {}, "Held",
                                                    "Never answered.", false, {}, std::nullopt, std::nullopt);
        // Started without being awaited, as the interface would do it; the request is held, so the
        // upload is still in flight when the account closes.
        TaskHandle<void> upload(backend->drafts().saveAndSync(draft));
        QVERIFY(spinUntil([&] { return f.fake->heldCount() == 1; }));
        // A pass of the engine, held in its classifier request.
        f.fake->addFault(FakeCloud::Fault{"POST", "api/kestrova/v1/systemone", 0, {}, 0, true});
        backend->autoDrafts().setComposer([](AutoDraftRequest) -> QCoro::Task<std::optional<DraftRecord>> {
            co_return std::nullopt;
        });
        const QString arrived = f.fake->addIncoming(1).first();
        f.fake->pushSyncNeeded();
        // The second held request shows that the engine is in the middle of a pass, so both kinds
        // of work are running at the moment of closing.
        QVERIFY(spinUntil([&] { return f.fake->heldCount() == 2; }, 10000));
        // Both requests are still held here. Closing therefore has to cancel the work; waiting for
        // the answers would run into the timeout.
        await(backend->close(), 30000);
        // Checked without spinning: the work must be over when close() returns, not some time
        // after it.
        QVERIFY(upload.isFinished());
        QVERIFY(!backend->autoDrafts().isPassing());
        f.fake->releaseHeld();
    }

    // A view's attachment fetch that nobody cancels (an inline image of a
    // body going away) ends when the account closes, and closing waits for
    // it: it must not retry later against what the account held.
    void closeEndsAnAttachmentFetch()
    {
        Fixture f;
        auto backend = f.running();
        const AttachmentRecord original = backend->database()->pool().readBlocking([](Database &db) {
            return *db.fetchOne<AttachmentRecord>("SELECT * FROM attachments WHERE NOT is_inline LIMIT 1");
        });
        f.fake->addFault(FakeCloud::Fault{"GET", "api/gmail/messages/{id}/attachments", 0, {}, 0, true});
        // The test keeps this handle but does not cancel it, so only the closing account can end
        // the fetch.
        TaskHandle<QString> fetch(backend->attachmentFile(original));
        QVERIFY(spinUntil([&] { return f.fake->heldCount() == 1; }));
        await(backend->close(), 30000);
        QVERIFY(fetch.isFinished());
        // The caller is told that the fetch was cancelled and does not get an empty path or a
        // network error.
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(fetch.join()));
        // Once closed, a new fetch does not reach the cloud.
        const QString route = QStringLiteral("api/gmail/messages/{id}/attachments");
        const qsizetype asked = f.fake->requests(route).size();
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(backend->attachmentFile(original)));
        // A request that must not come cannot be waited for, so a short real pause gives a stray
        // one the time to appear.
        QTest::qWait(100);
        QCOMPARE(f.fake->requests(route).size(), asked);
        f.fake->releaseHeld();
    }

    void wakingReconnectsAndSyncsWhateverTheConnectivity()
    {
        Fixture f;
        auto backend = f.running();
        const int watches = f.fake->watchStarts();
        const int runs = f.syncRuns();
        // Connectivity says offline when the wake arrives. A wake must reconnect and sync all the
        // same, without waiting for an online report.
        f.connectivity.report(false);
        f.wake.report();
        QVERIFY(spinUntil([&] { return f.fake->watchStarts() == watches + 1 && f.syncRuns() > runs; }));
    }

    void rejectedSessionStopsAndExpiresThenANewTokenRestarts()
    {
        Fixture f;
        LogCapture auth("auth");
        auto backend = f.running();
        f.fake->revokeToken(f.fake->token());
        await(backend->refresh(), 30000);
        QVERIFY(spinUntil([&] { return !backend->isRunning(); }));
        QCOMPARE(f.row(backend)->sessionState, QString("expired"));
        // The push connection has to go as well, not only the loops that sync.
        QVERIFY(spinUntil([&] { return f.fake->socketCount() == 0; }));
        await(backend->refresh(), 30000); // a second 401 for the same token
        QCOMPARE(auth.linesStartingWith("Session expired").size(), 1);
        QVERIFY(f.keychain->items.contains(Keychain::sessionAccount(f.fake->userId()))); // never deleted by a 401

        // An action made while expired waits in the outbox, and its kick is
        // not lost when the services start again.
        const QString thread = f.inboxThreads(backend).first();
        // The services are stopped, so this is recorded locally and nothing sends it yet.
        await(backend->repository().perform(MailAction::archive, {thread}));

        const QString fresh = f.fake->issueToken(f.fake->userId());
        await(backend->adopt(Session{fresh, f.fake->userId()}), 30000);
        QVERIFY(backend->isRunning());
        // Exactly one request: the waiting action is sent with the new token, and not a second
        // time.
        QVERIFY(spinUntil([&] { return f.modifies(thread).size() == 1; }));
        QCOMPARE(f.row(backend)->sessionState, QString("active"));
        QVERIFY(spinUntil([&] { return f.fake->socketCount() == 1; }));
        f.settle(backend);
        f.awaitPeriodicSleep();
        // Counts by user and so by the stored token, which is now the new one. Runs made with the
        // revoked token are left out.
        const int runs = f.syncRuns(f.fake->userId());
        f.clock.advance(60);
        QVERIFY(spinUntil([&] { return f.syncRuns(f.fake->userId()) > runs; }));
    }

    void rejectionOfAReplacedTokenIsOnlyLogged()
    {
        Fixture f;
        auto backend = f.running();
        // The 401 is prepared now but held, so it can be delivered after the token it belongs to
        // has been replaced.
        f.fake->addFault(FakeCloud::Fault{"POST", "api/gmail/sync/history", 401, "{\"error\":\"unauthorized\"}", 0, true});
        TaskHandle<void> refresh(backend->refresh());
        QVERIFY(spinUntil([&] { return f.fake->heldCount() == 1; }));
        // Replaces the stored token while the request with the old one is still open. The late
        // answer then says nothing about the new session.
        await(backend->sessions().store(Session{f.fake->issueToken(f.fake->userId()), f.fake->userId()}));
        LogCapture auth("auth");
        f.fake->releaseHeld();
        await(refresh.join(), 30000);
        // The rejected token is compared with the stored one. They differ, so the services keep
        // running and the row stays active.
        QCOMPARE(auth.lines(), QStringList{"Ignored a 401 for a replaced session"});
        QVERIFY(backend->isRunning());
        QCOMPARE(f.row(backend)->sessionState, QString("active"));
    }

    void signInDuringAnExpiryIsAdopted()
    {
        Fixture f;
        LogCapture auth("auth");
        auto backend = f.running();
        // The writer is held once the request is out, so the expiry stops
        // the services and then waits to mark the row; a sign-in completes
        // meanwhile.
        f.fake->addFault(FakeCloud::Fault{"POST", "api/gmail/sync/history", 401, "{\"error\":\"unauthorized\"}", 0, true});
        TaskHandle<void> refresh(backend->refresh());
        QVERIFY(spinUntil([&] { return f.fake->heldCount() == 1; }));
        // Starts at zero, so the write below blocks in acquire() until the test calls release().
        std::binary_semaphore writer(0);
        // Occupies the database's writer. The update that marks the account as expired has to
        // queue behind it, which keeps the expiry half done for as long as the test needs.
        TaskHandle<void> blocker(backend->database()->pool().write([&writer](Database &) { writer.acquire(); }));
        f.fake->releaseHeld();
        // Stopping the services needs no database write, so it can be seen while the writer is
        // still blocked.
        QVERIFY(spinUntil([&] { return !backend->isRunning(); }));
        const QString fresh = f.fake->issueToken(f.fake->userId());
        // Storing a session does not need the blocked writer either, so the sign-in can finish in
        // the middle of the expiry.
        await(backend->sessions().store(Session{fresh, f.fake->userId()}));
        writer.release();
        await(blocker.join());
        // Nobody calls adopt or startServices here. The expiry itself has to notice the new
        // session after its update and start the services again.
        QVERIFY(spinUntil([&] { return backend->isRunning(); }));
        await(refresh.join(), 30000);
        QCOMPARE(f.row(backend)->sessionState, QString("active"));
        // The old session did expire and is logged as such once, although the account ends up
        // active.
        QCOMPARE(auth.linesStartingWith("Session expired").size(), 1);
        QVERIFY(spinUntil([&] { return f.fake->socketCount() == 1; }));
    }

    void signOutErasesExactlyOneAccount()
    {
        Fixture f;
        const QString other = f.fake->addUser(9, 5, "second");
        auto first = f.signIn(f.fake->userId());
        auto second = f.signIn(other);
        QVERIFY(spinUntil([&] { return f.fake->socketCount() == 2; }));
        f.settle(first);
        f.settle(second);
        // Copies of both configs, so the paths can still be checked after the first account is
        // gone.
        const AppConfig a = first->config(), b = second->config();
        // A marker file in each image cache: the first must vanish with its account and the second
        // must remain.
        QFile(a.imageCacheURL() + "/x").open(QIODevice::WriteOnly);
        QFile(b.imageCacheURL() + "/x").open(QIODevice::WriteOnly);
        // False means the mail is not kept, so data, cache and session are all removed.
        const auto result = await(first->signOut(false), 30000);
        QVERIFY(result.complete);
        QVERIFY(!QFileInfo::exists(a.dataURL));
        QVERIFY(!QFileInfo::exists(a.cacheURL));
        QVERIFY(!f.keychain->items.contains(Keychain::sessionAccount(f.fake->userId())));
        QVERIFY(f.requests("api/auth/revoke") >= 1 && f.requests("api/auth/logout") >= 1);
        QVERIFY(!f.fake->isTokenValid(f.fake->token()));
        // The second account is untouched and still syncing.
        QVERIFY(QFileInfo::exists(b.databaseURL()));
        QVERIFY(QFileInfo::exists(b.imageCacheURL() + "/x"));
        QVERIFY(f.keychain->items.contains(Keychain::sessionAccount(other)));
        QVERIFY(second->isRunning());
        // Two connections were open before, so the remaining one belongs to the second account.
        QCOMPARE(f.fake->socketCount(), 1);
        f.awaitPeriodicSleep();
        // Limited to the second user's token, so a run by the signed-out account could not pass
        // for this one.
        const int runs = f.syncRuns(other);
        f.clock.advance(60);
        QVERIFY(spinUntil([&] { return f.syncRuns(other) > runs; }));
        QVERIFY(!first->isRunning());
    }

    void signOutKeepingMailWaitsForTheRevokeAtMostTwoSeconds()
    {
        Fixture f;
        auto backend = f.running();
        // The revoke is never answered, so the sign-out can end only through its own time limit.
        f.fake->addFault(FakeCloud::Fault{"POST", "api/auth/revoke", 0, {}, 0, true});
        TaskHandle<Backend::SignOutResult> signOut(backend->signOut(true));
        QVERIFY(spinUntil([&] { return f.fake->heldCount() == 1 && f.clock.nextDeadline() >= 0; }));
        // The nearest deadline on the virtual clock is the sign-out's limit of two seconds.
        QCOMPARE(f.clock.nextDeadline(), f.clock.now() + 2);
        QVERIFY(!signOut.isFinished());
        f.clock.advance(2);
        // The request is still held at this point, yet the sign-out counts as complete: local
        // removal does not depend on the cloud's answer.
        QVERIFY(await(signOut.join()).complete);
        QVERIFY(QFileInfo::exists(backend->config().databaseURL()));
        QVERIFY(!f.keychain->items.contains(Keychain::sessionAccount(f.fake->userId())));
        f.fake->releaseHeld();
    }

    void signOutThatCannotRemoveEverythingSaysSoAndFinishesAtTheNextStart()
    {
        Fixture f;
        auto backend = f.signIn(f.fake->userId());
        f.settle(backend);
        // The keychain item is the one thing that cannot be removed. This leaves the sign-out
        // incomplete in a controlled way.
        f.keychain->refuseRemoves = true;
        LogCapture auth("auth");
        QVERIFY(!await(backend->signOut(false), 30000).complete);
        QCOMPARE(auth.linesStartingWith("Sign-out could not remove everything").size(), 1);
        QVERIFY(f.keychain->items.contains(Keychain::sessionAccount(f.fake->userId())));
        // What is left to do is recorded under the root config, where the next start finds it.
        QCOMPARE(PendingErasures::load(f.root).size(), 1);

        // Next start, the account not signed in again: the rest goes.
        f.keychain->refuseRemoves = false;
        // A file that turns up in the cache after the sign-out. The next start has to remove the
        // folders again, not only the keychain item that was refused.
        QFile leftover(f.root.cacheURL + "/" + f.fake->userId() + "/images/late");
        QDir().mkpath(f.root.cacheURL + "/" + f.fake->userId() + "/images");
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        // The registry names a different user. The erasure is carried out because its own account
        // is not registered.
        QVERIFY((AccountRegistry{{"someone-else"}, std::nullopt}).save(f.root));
        // Loading the registry is what finishes the erasures that were left over.
        await(AccountRegistry::load(f.root, f.keychain));
        QVERIFY(!f.keychain->items.contains(Keychain::sessionAccount(f.fake->userId())));
        QVERIFY(!QFileInfo::exists(f.root.cacheURL + "/" + f.fake->userId()));
        QVERIFY(PendingErasures::load(f.root).isEmpty());
    }

    // An erasure left by a sign-out must not outlive the account's return:
    // signed in again, then signed out keeping its mail, it keeps its mail at
    // the next start (and only what the last sign-out could not do is done).
    void signingInAgainWithdrawsAnUnfinishedErasure_data()
    {
        QTest::addColumn<bool>("lastSignOutFinishes");
        QTest::newRow("kept sign-out finishes") << true;
        QTest::newRow("kept sign-out leaves the keychain item") << false;
    }
    void signingInAgainWithdrawsAnUnfinishedErasure()
    {
        QFETCH(bool, lastSignOutFinishes);
        Fixture f;
        const QString user = f.fake->userId();
        auto backend = f.signIn(user);
        f.settle(backend);
        f.keychain->refuseRemoves = true;
        QVERIFY(!await(backend->signOut(false), 30000).complete);
        // The second value tells whether the mail is to be erased too: true here, after a sign-out
        // that does not keep it.
        QCOMPARE(PendingErasures::load(f.root), (QList<PendingErasures::Entry>{{user, true}}));
        // Drops only the test's pointer; the fixture's list still holds the signed-out backend.
        backend.reset();

        f.keychain->refuseRemoves = false;
        backend = f.signIn(user, f.fake->issueToken(user)); // the first token was revoked
        // Signing in again has to withdraw the entry. If it stayed, the next start at which the
        // account is unregistered would delete its new mail.
        QVERIFY(PendingErasures::load(f.root).isEmpty());
        f.settle(backend);
        const QString database = backend->config().databaseURL();
        QVERIFY(QFileInfo::exists(database));
        // In the second row the keychain refuses again, so this sign-out also leaves something to
        // do, but no longer the mail.
        f.keychain->refuseRemoves = !lastSignOutFinishes;
        QCOMPARE(await(backend->signOut(true), 30000).complete, lastSignOutFinishes);
        backend.reset();
        if (lastSignOutFinishes)
            QVERIFY(PendingErasures::load(f.root).isEmpty());
        else
            QCOMPARE(PendingErasures::load(f.root), (QList<PendingErasures::Entry>{{user, false}}));

        // The next start, the account no longer registered.
        f.keychain->refuseRemoves = false;
        QVERIFY((AccountRegistry{{}, std::nullopt}).save(f.root));
        await(AccountRegistry::load(f.root, f.keychain));
        // The mail survives in both rows: with no entry nothing is erased, and with the entry
        // {user, false} only the keychain item is.
        QVERIFY(QFileInfo::exists(database));
        // In the first row the sign-out already removed this item; in the second the load did.
        QVERIFY(!f.keychain->items.contains(Keychain::sessionAccount(user)));
        QVERIFY(PendingErasures::load(f.root).isEmpty());
    }
};

QH_TEST(BackendTests)
#include "BackendTests.moc"
