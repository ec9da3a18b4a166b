/*
 * Drives AccountsStore through launching, adding, switching and signing out, against a fixture
 * with a fake cloud, a keychain, recorded notifications and a clock moved by hand. Stored
 * accounts, onboarding state and faults are set up before the launch that has to meet them. To
 * make two operations overlap, a test holds a request or a keychain read, starts the second
 * operation in a TaskHandle, sees it wait and then releases the hold. Results that arrive later
 * are polled for, while a short real wait comes before most checks that nothing happened.
 */
#include "AccountsTestSupport.h"
#include "LogCapture.h"
#include "TestMain.h"

#include "shell/Onboarding.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

namespace {
const QString profileRoute = QStringLiteral("api/user/profile");
const QString releaseRoute = QStringLiteral("api/sessions/release");
const QString revokeRoute = QStringLiteral("api/auth/revoke");

// Makes a fault that keeps a request to the route unanswered until releaseHeld is called. Tests
// wait for heldCount to reach 1 first, which proves that the operation has got as far as that
// request.
FakeCloud::Fault holding(const QString &route)
{
    FakeCloud::Fault fault;
    fault.route = route;
    fault.hold = true;
    return fault;
}
} // namespace

class AccountsStoreTests : public QObject {
    Q_OBJECT

private slots:
    void launchWithoutAccountsEndsSignedOut()
    {
        AccountsFixture f;
        f.launch();
        QCOMPARE(f.accounts->phase(), AccountsStore::Phase::SignedOut);
        QVERIFY(f.accounts->stores().isEmpty());
        QCOMPARE(f.requestCount(profileRoute), 0);
        QCOMPARE(f.requestCount(releaseRoute), 0);
        QVERIFY(!f.accounts->isRetryingRelease());
        QCOMPARE(f.notifications.authorizationRequests, 0);
    }

    void anAccountThatCannotOpenIsSkippedAndUnregistered()
    {
        AccountsFixture f;
        f.addUser("u2");
        // The account that will fail is the active one, so the launch must also choose another: u1
        // becomes active, and the registry is saved without u2.
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u2"));
        // A file where the account's folder belongs: it cannot be opened.
        QDir(f.root.dataURL + "/accounts/u2").removeRecursively();
        QFile blocker(f.root.dataURL + "/accounts/u2");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Onboarding::setState(Onboarding::State::done);
        // Has to be registered before the launch logs the warning. Qt Test also fails the test if
        // the message never comes, so this checks the logging too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Quernhold: could not open account u2: .+"));
        f.launch();
        QCOMPARE(f.userIds(), QStringList({"u1"}));
        QCOMPARE(f.accounts->phase(), AccountsStore::Phase::Ready);
        QCOMPARE(f.accounts->active()->userId(), QStringLiteral("u1"));
        QCOMPARE(f.registry(), (AccountRegistry{{"u1"}, QStringLiteral("u1")}));
        // Launched, with the session kept by the cloud for the open account.
        QTRY_COMPARE(f.cloud->lastReleasedSessions().value("keepUserIds").toArray(), QJsonArray({"u1"}));
    }

    void onboardingIsDecidedAtLaunch_data()
    {
        QTest::addColumn<QString>("stored");   // "onboarding" before the launch ("" = absent)
        QTest::addColumn<QString>("profile");  // "onboarded", "new" or "slow"
        QTest::addColumn<QString>("expected"); // "onboarding" after it
        QTest::addColumn<bool>("isOnboarding");
        // Counts only the request that decides the onboarding; the test adds one for the refresh
        // by the started account.
        QTest::addColumn<int>("profileRequests");
        QTest::newRow("onboarded elsewhere") << "" << "onboarded" << "done" << false << 1;
        QTest::newRow("new account") << "" << "new" << "pending" << true << 1;
        // With no answer in time the question stays open: nothing is stored, and the onboarding is
        // not shown.
        QTest::newRow("slow profile") << "" << "slow" << "" << false << 1;
        // A stored "pending" wins over the cloud: no request is made to decide, and the onboarding
        // goes on although the profile says onboarded.
        QTest::newRow("pending stored") << "pending" << "onboarded" << "pending" << true << 0;
        // The stored text is compared with its case, so "Done" counts as nothing stored, and the
        // answer from the profile replaces it with "done".
        QTest::newRow("other text is absent") << "Done" << "onboarded" << "done" << false << 1;
    }
    void onboardingIsDecidedAtLaunch()
    {
        QFETCH(QString, stored);
        QFETCH(QString, profile);
        QFETCH(QString, expected);
        QFETCH(bool, isOnboarding);
        QFETCH(int, profileRequests);
        AccountsFixture f;
        f.registerAccounts({"u1"}, QStringLiteral("u1"));
        if (!stored.isEmpty())
            QSettings().setValue("onboarding", stored);
        f.cloud->setOnboarded(profile == "onboarded");
        if (profile == "slow")
            f.cloud->addFault(holding(profileRoute));
        // The store is made without being launched, so that its state from the settings alone can
        // be checked first.
        AccountsStore &a = f.make();
        QCOMPARE(a.isOnboarding(), stored == "pending");
        TaskHandle<void> launching(a.launch());
        if (profile == "slow") {
            QVERIFY(spinUntil([&] { return f.cloud->heldCount() == 1; }));
            // The launch waits 3 seconds for the profile. At 2.9 it is still launching, and the
            // further 0.1 lets it finish although the request is still held.
            f.clock.advance(2.9);
            QTest::qWait(50);
            QCOMPARE(a.phase(), AccountsStore::Phase::Launching);
            f.clock.advance(0.1);
        }
        QVERIFY(spinUntil([&] { return launching.isFinished(); }));
        f.cloud->releaseHeld();
        QCOMPARE(QSettings().value("onboarding").toString(), expected);
        QCOMPARE(a.isOnboarding(), isOnboarding);
        // Besides the check, the started account refreshes its profile once.
        QTRY_COMPARE(f.requestCount(profileRoute), profileRequests + 1);
        // The permission is asked only outside the onboarding.
        QTRY_COMPARE(f.notifications.authorizationRequests, isOnboarding ? 0 : 1);
    }

    void unsentOnboardedMarksAreSentAgain()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        // No account named "gone" is registered, so its mark cannot be sent and stays. Of three
        // marks, two lead to requests and one is left.
        Onboarding::setUnsent({"u1", "u2", "gone"});
        f.launch();
        QTRY_COMPARE(f.requestCount("api/user/onboarded"), 2);
        QTRY_COMPARE(Onboarding::unsent(), QSet<QString>({"gone"}));
    }

    void clicksDuringLaunchRevealTheLastOne()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        AccountsStore &a = f.make();
        int opened = 0;
        a.openMainWindow = [&] { ++opened; };
        // Neither call can show anything before the launch. The second replaces the first, so u1
        // keeps an empty path, and the window opens once rather than twice.
        a.reveal(QStringLiteral("t1"), InboxCategory::primary, "u1");
        a.reveal(QStringLiteral("t2"), InboxCategory::updates, "u2");
        QCOMPARE(opened, 0);
        f.launch();
        QCOMPARE(a.active()->userId(), QStringLiteral("u2"));
        QCOMPARE(a.active()->path(), QStringList({"t2"}));
        QCOMPARE(a.active()->category(), InboxCategory::updates);
        QVERIFY(a.store("u1")->path().isEmpty());
        QCOMPARE(opened, 1);
        // Revealing a thread in another account also makes that account the saved active one, in
        // place of the registered u1.
        QCOMPARE(f.registry()->activeUserId, QStringLiteral("u2"));
        // An account that is not open is ignored.
        a.reveal(std::nullopt, InboxCategory::primary, "gone");
        QCOMPARE(a.active()->userId(), QStringLiteral("u2"));
    }

    // The cloud ends this device's other sessions only when it is known
    // which accounts are signed in: an account whose keychain cannot be read
    // may be one of them.
    void releaseWaitsWhileASignInStateIsUnknown()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        // Wraps the fixture's keychain and refuses the entries listed in locked, so u1 can be read
        // while u2 cannot. It has to be in place before the launch, which reads the sessions.
        auto locked = std::make_shared<PartlyLockedKeychain>(f.keychain);
        locked->locked.insert(Keychain::sessionAccount("u2"));
        f.keychainStore = locked;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Quernhold: the sessions of accounts not signed in "
                                                              "here are kept for now"));
        f.launch();
        // Not even a request that keeps u1 alone may go out: it would end the session of u2, which
        // may well be signed in.
        QCOMPARE(f.requestCount(releaseRoute), 0);
        QVERIFY(f.accounts->isRetryingRelease());

        // Unlocked, the retry after 60 s keeps both.
        locked->locked.clear();
        f.clock.advance(60);
        QTRY_COMPARE(f.requestCount(releaseRoute), 1);
        QTRY_VERIFY(!f.accounts->isRetryingRelease());
        QCOMPARE(f.cloud->lastReleasedSessions().value("keepUserIds").toArray(), QJsonArray({"u1", "u2"}));
    }

    // Every account hears of the computer's wakes, without the caller
    // providing a source: each one reconnects its push channel and syncs.
    void wakesReachEveryAccount()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        // Both accounts must be connected and subscribed before the counts are taken. Otherwise a
        // first connection could pass for a reconnection, or the report could miss an account.
        QTRY_COMPARE(f.cloud->socketCount(), 2);
        QTRY_COMPARE(f.accounts->wake().subscriberCount(), 2);
        const int pushes = f.requestCount("ws");
        QTest::qWait(100);
        // The two routes are added up, so the check does not depend on which of them a sync uses.
        const int syncs = f.requestCount("api/gmail/sync/history") + f.requestCount("api/gmail/sync/profile");
        f.accounts->wake().report();
        QTRY_COMPARE(f.requestCount("ws"), pushes + 2);
        // Checked as a minimum, unlike the push channels above, since a sync may take more than
        // one of these requests.
        QTRY_VERIFY(f.requestCount("api/gmail/sync/history") + f.requestCount("api/gmail/sync/profile") >= syncs + 2);
    }

    // An account whose keychain was locked at the start starts once the
    // keychain is unlocked, or when the user comes back to the window.
    void anAccountLockedAtTheStartStartsWhenUnlocked_data()
    {
        QTest::addColumn<bool>("byActivation");
        QTest::newRow("the keyring reports the unlock") << false;
        QTest::newRow("the application becomes active") << true;
    }
    void anAccountLockedAtTheStartStartsWhenUnlocked()
    {
        QFETCH(bool, byActivation);
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        auto locked = std::make_shared<PartlyLockedKeychain>(f.keychain);
        locked->locked.insert(Keychain::sessionAccount("u2"));
        f.keychainStore = locked;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Quernhold: the sessions of accounts not signed in "
                                                              "here are kept for now"));
        f.launch();
        const std::shared_ptr<Backend> second = f.accounts->store("u2")->backend();
        // One locked account does not hold up the others: u1 already runs while u2 waits.
        QVERIFY(f.accounts->store("u1")->backend()->isRunning());
        QVERIFY(!second->isRunning());
        QVERIFY(second->isWaitingForKeychain());
        // Still locked: a report changes nothing.
        f.keychainUnlocks.report();
        QTest::qWait(50);
        QVERIFY(!second->isRunning());

        locked->locked.clear();
        // The signal is emitted by hand, so the test needs no real window to gain the focus. Both
        // rows must lead to the same start.
        if (byActivation)
            emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        else
            f.keychainUnlocks.report();
        QTRY_VERIFY(second->isRunning());
        QVERIFY(!second->isWaitingForKeychain());
        QTRY_COMPARE(f.cloud->socketCount(), 2);
    }

    void failedReleasesAreRetriedWithGrowingWaits()
    {
        AccountsFixture f;
        f.registerAccounts({"u1"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        FakeCloud::Fault failing;
        failing.route = releaseRoute;
        failing.status = 400;
        // Five failures use up the five waits below, and the sixth request succeeds.
        failing.times = 5;
        f.cloud->addFault(failing);
        // Each failure is logged before the next wait begins.
        LogCapture log(QStringLiteral("default"));
        auto failures = [&] { return log.linesStartingWith("Quernhold: could not end the sessions").size(); };
        f.launch();
        QCOMPARE(f.requestCount(releaseRoute), 1);
        // Stands for the requests sent so far and also for the failures to expect, as each request
        // up to the fifth fails once.
        int requests = 1;
        for (double wait : {60, 120, 240, 480, 960}) {
            // The clock may move only after the failure is logged. Moved earlier, the time would
            // pass before the next wait has begun, and the retry would come late.
            QVERIFY(spinUntil([&] { return failures() == requests; }));
            // Stops one second short of the wait to show that no retry comes early; the last
            // second then sets it off. For the first wait that is 59 and then 1.
            f.clock.advance(wait - 1);
            QTest::qWait(20);
            QCOMPARE(f.requestCount(releaseRoute), requests);
            f.clock.advance(1);
            ++requests;
            QTRY_COMPARE(f.requestCount(releaseRoute), requests);
        }
        QTRY_VERIFY(!f.accounts->isRetryingRelease());
        // An hour is longer than the longest wait of 960 seconds, so a retry still planned would
        // show. The count stays at the first request plus five retries.
        f.clock.advance(3600);
        QTest::qWait(20);
        QCOMPARE(f.requestCount(releaseRoute), 6);
    }

    void addingTheFirstAccount_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::newRow("new to the app") << false;
        QTest::newRow("onboarded on another computer") << true;
    }
    void addingTheFirstAccount()
    {
        QFETCH(bool, onboarded);
        AccountsFixture f;
        f.cloud->setOnboarded(onboarded);
        f.launch();
        AccountsStore &a = *f.accounts;
        QSignalSpy phase(&a, &AccountsStore::phaseChanged);
        await(a.addAccount(f.session("u1")));
        QCOMPARE(a.phase(), AccountsStore::Phase::Ready);
        QCOMPARE(f.userIds(), QStringList({"u1"}));
        QCOMPARE(a.active()->phase(), MailStore::Phase::Ready);
        QCOMPARE(f.registry(), (AccountRegistry{{"u1"}, QStringLiteral("u1")}));
        // With nothing stored, the profile of the first account decides, just as it does at a
        // launch.
        QCOMPARE(QSettings().value("onboarding").toString(), onboarded ? "done" : "pending");
        QCOMPARE(a.isOnboarding(), !onboarded);
        QTRY_COMPARE(f.notifications.authorizationRequests, onboarded ? 1 : 0);
    }

    void addingMoreAccounts()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1"}, QStringLiteral("u1"), {"u1"});
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        AccountsStore &a = *f.accounts;
        // Kept to check later that signing in again leaves the same object in place, so pointers
        // held elsewhere stay good.
        MailStore *first = a.store("u1");

        // A second account: appended and shown; its profile (not onboarded)
        // does not bring the onboarding back.
        await(a.addAccount(f.session("u2")));
        QCOMPARE(f.userIds(), QStringList({"u1", "u2"}));
        QCOMPARE(a.active()->userId(), QStringLiteral("u2"));
        QCOMPARE(QSettings().value("onboarding").toString(), QStringLiteral("done"));
        QVERIFY(!a.isOnboarding());

        // Signing in again to an expired account renews its store in place.
        await(a.addAccount(f.session("u1")));
        QCOMPARE(a.store("u1"), first);
        // The renewed account keeps its place in the list; only the active account changes.
        QCOMPARE(f.userIds(), QStringList({"u1", "u2"}));
        QCOMPARE(a.active()->userId(), QStringLiteral("u1"));
        QVERIFY(first->backend()->isRunning());

        // An account whose folder cannot be made is not added; nothing changes.
        f.addUser("u3", 3);
        // A plain file with the folder's name makes creating the folder fail.
        QFile blocker(f.root.dataURL + "/accounts/u3");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto before = f.registry();
        bool threw = false;
        // Only FolderError is caught here, so a failure of another type does not count as the
        // expected one.
        try {
            await(a.addAccount(f.session("u3")));
        } catch (const FolderError &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(f.userIds(), QStringList({"u1", "u2"}));
        QCOMPARE(f.registry(), before);
    }

    void signOutTitleNamesTheAccount()
    {
        AccountsFixture f;
        f.registerAccounts({"u1"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        // Without an account there is no address to name, so the title falls back to general
        // wording.
        QCOMPARE(AccountsStore::signOutTitle(nullptr), QStringLiteral("Sign out of this account?"));
        // The address arrives only after the launch, so it has to be waited for before the title
        // can contain it.
        QTRY_VERIFY(f.accounts->active()->account() && f.accounts->active()->account()->email);
        QCOMPARE(f.accounts->signOutTitle(), "Sign out of " + f.cloud->accountAddress() + "?");
    }

    void switching()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"), {"u1", "u2"});
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        AccountsStore &a = *f.accounts;
        QSignalSpy active(&a, &AccountsStore::activeChanged);
        // With the file gone, any save would bring it back. Its absence after the next two calls
        // proves that switching to the active or to an unknown account writes nothing.
        QFile::remove(f.root.dataURL + "/accounts.json");
        a.switchTo("u1");
        a.switchTo("nobody");
        QCOMPARE(active.count(), 0);
        QVERIFY(!f.registry()); // nothing written
        a.switchTo("u2");
        QCOMPARE(active.count(), 1);
        QCOMPARE(a.active()->userId(), QStringLiteral("u2"));
        QCOMPARE(f.registry(), (AccountRegistry{{"u1", "u2"}, QStringLiteral("u2")}));
    }

    void signingOutKeepsTheOrderOfTheOthers()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.addUser("u3", 3);
        // The middle account is the active one, so its removal shows both that the neighbours keep
        // their order and that another account takes its place.
        f.registerAccounts({"u1", "u2", "u3"}, QStringLiteral("u2"));
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        AccountsStore &a = *f.accounts;
        QPointer<MailStore> shown = a.store("u2");
        // The identifiers begin with the account and a slash. The third belongs to u22, which
        // shares its first letters with u2: matching without the slash would remove that one too.
        f.notifications.delivered = {
            NotificationRequest{"u2/m1", "u2/t1", "A", "", "", {}, false},
            NotificationRequest{"u2/summary/1", "u2/inbox", "4 new messages", "", "", {}, false},
            NotificationRequest{"u22/m2", "u22/t2", "B", "", "", {}, false},
        };
        await(a.signOut(shown, false));
        QCOMPARE(f.userIds(), QStringList({"u1", "u3"}));
        QCOMPARE(a.active()->userId(), QStringLiteral("u1"));
        QCOMPARE(f.registry(), (AccountRegistry{{"u1", "u3"}, QStringLiteral("u1")}));
        QVERIFY(!f.keychain->items.contains(Keychain::sessionAccount("u2")));
        QTRY_COMPARE(f.notifications.delivered.size(), 1);
        QCOMPARE(f.notifications.delivered.front().identifier, QStringLiteral("u22/m2"));
        // The pointer turns null once the store is destroyed, which may happen some time after the
        // sign-out has finished.
        QTRY_VERIFY(!shown);

        // A hidden account: the shown one stays.
        await(a.signOut(a.store("u3"), true));
        QCOMPARE(a.active()->userId(), QStringLiteral("u1"));
        QVERIFY(!QDir(f.root.dataURL + "/accounts/u3").exists());

        await(a.signOut(a.store("u1"), false));
        QCOMPARE(a.phase(), AccountsStore::Phase::SignedOut);
        QVERIFY(!a.activeUserId());
        // Once the last account has left, the registry is still there, with an empty list and no
        // active account.
        QCOMPARE(f.registry(), (AccountRegistry{{}, std::nullopt}));
    }

    // A sign-out asked for while the account is still starting waits for
    // the start: otherwise its services start after the sign-out stopped
    // them, and keep running for an account that is gone.
    void signingOutAStartingAccountWaitsForTheStart()
    {
        AccountsFixture f;
        f.registerAccounts({"u1"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        // Holding the keychain read leaves the account in the middle of its start for as long as
        // the test needs.
        f.keychain->holdReads = true;
        AccountsStore &a = f.make();
        TaskHandle<void> launching(a.launch());
        // The store becomes ready while the account's read is still pending, so a user can ask for
        // the sign-out this early.
        QVERIFY(
            spinUntil([&] { return a.phase() == AccountsStore::Phase::Ready && !f.keychain->heldReads.isEmpty(); }));
        MailStore *store = a.store("u1");
        // Sharing ownership keeps the backend alive after its store is gone, so that it can be
        // asked at the end whether it still runs.
        const std::shared_ptr<Backend> backend = store->backend();
        // Whether the account was still starting (its keychain read held)
        // when its sign-out began.
        std::optional<bool> startingAtSignOut;
        connect(store, &MailStore::phaseChanged, this, [&] {
            // The test on the optional asks whether it is still empty, not whether it holds false,
            // so only the first change to SigningOut is recorded.
            if (store->phase() == MailStore::Phase::SigningOut && !startingAtSignOut)
                startingAtSignOut = !f.keychain->heldReads.isEmpty();
        });
        TaskHandle<void> signingOut(a.signOut(store, false));
        QTest::qWait(50);
        // Still empty, which means that the sign-out has not even entered its phase while the read
        // is held.
        QVERIFY(!startingAtSignOut);
        // Holding is switched off before the pending reads are released, so that a later read is
        // not caught in turn.
        f.keychain->holdReads = false;
        f.keychain->releaseReads();
        // Moves the clock by half a second on each pass, so that timed waits along the way can run
        // out while both tasks finish.
        QVERIFY(spinUntil([&] {
            f.clock.advance(0.5);
            return signingOut.isFinished() && launching.isFinished();
        }, 20000));
        // Demands a recorded false: the sign-out phase did begin, and by then no read was pending.
        // An empty optional would fail here.
        QCOMPARE(startingAtSignOut, std::optional<bool>(false));
        QVERIFY(a.stores().isEmpty());
        QVERIFY(!backend->isRunning());
        QVERIFY(!f.keychain->items.contains(Keychain::sessionAccount("u1")));
    }

    // A second sign-out of the same account joins the first: it ends only
    // when the account is gone, and the store is not removed while its
    // services are still being stopped.
    void aSecondSignOutJoinsTheFirst()
    {
        AccountsFixture f;
        f.registerAccounts({"u1"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        AccountsStore &a = *f.accounts;
        MailStore *store = a.store("u1");
        // The held revoke request stops the first sign-out halfway, with the account still listed.
        f.cloud->addFault(holding(revokeRoute));
        TaskHandle<void> first(a.signOut(store, true));
        QVERIFY(spinUntil([&] { return f.cloud->heldCount() == 1; }));
        TaskHandle<void> second(a.signOut(store, false));
        QTest::qWait(50);
        QVERIFY(!second.isFinished());
        QCOMPARE(f.userIds(), QStringList({"u1"}));
        f.cloud->releaseHeld();
        // The second task is awaited before the first, so the checks that follow show what its end
        // alone guarantees.
        QVERIFY(spinUntil([&] { return second.isFinished(); }));
        QVERIFY(a.stores().isEmpty());
        QVERIFY(!f.keychain->items.contains(Keychain::sessionAccount("u1")));
        QVERIFY(spinUntil([&] { return first.isFinished(); }));
    }

    // Signing in again while the account's sign-out still runs waits for
    // it: the new session must not be adopted by the leaving store and then
    // erased by its sign-out.
    void addingAnAccountThatIsSigningOutWaitsForIt()
    {
        AccountsFixture f;
        f.registerAccounts({"u1"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        AccountsStore &a = *f.accounts;
        // If the old store is destroyed, this pointer turns null, so a new store that happens to
        // get the same address is not mistaken for it below.
        QPointer<MailStore> leaving = a.store("u1");
        f.cloud->addFault(holding(revokeRoute));
        TaskHandle<void> signingOut(a.signOut(leaving, false));
        // Adding may begin only after the sign-out has reached its request; otherwise the two
        // might not overlap at all.
        QVERIFY(spinUntil([&] { return f.cloud->heldCount() == 1; }));
        TaskHandle<void> adding(a.addAccount(f.session("u1")));
        QTest::qWait(50);
        QVERIFY(!adding.isFinished());
        f.cloud->releaseHeld();
        QVERIFY(spinUntil([&] { return adding.isFinished() && signingOut.isFinished(); }));
        // Being finished does not tell whether the adding succeeded, so the task is joined as
        // well.
        await(adding.join());
        QCOMPARE(f.userIds(), QStringList({"u1"}));
        QVERIFY(a.store("u1") != leaving.data());
        QCOMPARE(a.store("u1")->phase(), MailStore::Phase::Ready);
        QVERIFY(a.store("u1")->backend()->isRunning());
        // The sign-out erases the entry of this same account, so finding it here shows that the
        // new session was stored after that.
        QVERIFY(f.keychain->items.contains(Keychain::sessionAccount("u1")));
        QCOMPARE(a.phase(), AccountsStore::Phase::Ready);
        QCOMPARE(f.registry(), (AccountRegistry{{"u1"}, QStringLiteral("u1")}));
    }
};

QH_TEST(AccountsStoreTests)
#include "AccountsStoreTests.moc"
