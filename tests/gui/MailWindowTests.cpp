#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"

#include "FakeCloud.h"
#include "MailWindowSupport.h"

#include "account/AppConfig.h"
#include "account/Keychain.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/SignInFlow.h"
#include "shell/SingleInstance.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/Appearance.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

using namespace MailWindowSupport;

// The main window against the stand-in, with two accounts signed in through
// its browser sign-in, driven by keys typed into the X server.
class MailWindowTests : public QObject {
    Q_OBJECT

    FakeCloud m_cloud{[] {
        FakeCloud::Options o;
        o.userId = QStringLiteral("u1");
        o.messages = 30;
        return o;
    }()};
    std::shared_ptr<MemoryKeychain> m_keychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<QuernholdApp> m_app;
    std::unique_ptr<SingleInstance> m_instance;
    QQuickWindow *m_window = nullptr;

    QQuickItem *item(const QString &name) { return find(m_window->contentItem(), name); }
    MailStore *store() { return m_app->accounts()->active(); }
    QStringList rows()
    {
        QStringList ids;
        for (const ThreadSummary &t : store()->threads())
            ids << t.record.id;
        return ids;
    }
    bool signIn(const QString &userId, SignIn::Source source)
    {
        m_cloud.setNextSignInUser(userId);
        m_app->signIn()->start(source);
        return QTest::qWaitFor(
            [&] {
                return m_app->accounts()->activeUserIdText() == userId && store() && store()->isListLoaded()
                       && !store()->threads().isEmpty();
            },
            30000);
    }
    void activate()
    {
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    QStringList cloudLabels(const QString &threadId)
    {
        return m_cloud.withMailbox(QStringLiteral("u1"), [&](FakeMailbox &mailbox) {
            const QStringList ids = mailbox.threadMessageIds(threadId);
            return ids.isEmpty() ? QStringList() : mailbox.message(ids.first())->labels;
        });
    }

private slots:
    void initTestCase()
    {
        AppTestSupport::clearSettings();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        QVERIFY(m_cloud.start());
        // The account went through its first-run setup elsewhere: the mail
        // view shows at once.
        m_cloud.setOnboarded(true);
        // The first account's inbox gets rows of its own; the generated
        // mailbox may keep few in the primary tab.
        m_cloud.addIncoming(6);
        m_cloud.addUser(2, 12, QStringLiteral("u2"));
        AccountsStore::Options accounts;
        accounts.root = AppConfig::standard();
        accounts.keychain = m_keychain;
        accounts.root->cloudBaseURL = m_cloud.baseUrl();
        m_app = std::make_unique<QuernholdApp>(nullptr, accounts, &browse);
        m_instance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
        QVERIFY(m_instance->claim({}));
        connect(m_instance.get(), &SingleInstance::activated, m_app.get(), &QuernholdApp::handleArguments);
        m_window = m_app->windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut, 10000);
        QVERIFY(signIn(QStringLiteral("u1"), SignIn::Source::welcome));
        QVERIFY(signIn(QStringLiteral("u2"), SignIn::Source::menu));
        activate();
        QVERIFY2(key(QStringLiteral("alt+1")), "xdotool is missing: run scripts/setup.sh");
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->activeUserIdText(), QStringLiteral("u1"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(store()->isListLoaded() && rows().size() > 3, 20000);
        QTRY_VERIFY(item("threadList"));
    }

    void cleanupTestCase() { m_app.reset(); }

    void init() { activate(); }

    void jAndKMoveTheCursor()
    {
        store()->setCursorID(std::nullopt);
        QVERIFY(key("j j"));
        QTRY_COMPARE(store()->cursorID(), std::optional<QString>(rows().at(1)));
        QVERIFY(key("k"));
        QTRY_COMPARE(store()->cursorID(), std::optional<QString>(rows().at(0)));
    }

    void markDoneReachesTheCloudAndUndoes()
    {
        const QString first = rows().at(0);
        store()->setCursorID(first);
        QVERIFY(key("e"));
        QTRY_VERIFY(!rows().contains(first));
        QTRY_VERIFY_WITH_TIMEOUT(!cloudLabels(first).contains(SystemLabel::inbox), 20000);
        QTRY_VERIFY(item("toast") && item("toast")->isVisible());
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("mail-window-marked-done"));
        QVERIFY(key("z"));
        QTRY_VERIFY(rows().contains(first));
        QTRY_VERIFY_WITH_TIMEOUT(cloudLabels(first).contains(SystemLabel::inbox), 20000);
    }

    void sStars()
    {
        const QString first = rows().at(0);
        store()->setCursorID(first);
        QVERIFY(key("s"));
        QTRY_VERIFY(store()->summary(first) && store()->summary(first)->record.isStarred);
        QVERIFY(key("s"));
        QTRY_VERIFY(store()->summary(first) && !store()->summary(first)->record.isStarred);
    }

    // "#" asks; Escape closes the question and moves nothing; while it shows,
    // the list keys stay with it.
    void trashAsksAndEscapeCancels()
    {
        const QString first = rows().at(0);
        store()->setCursorID(first);
        QVERIFY(key("numbersign"));
        QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("confirmationDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(store()->pendingTrash() && dialog->property("opened").toBool());
        QTest::qWait(300); // the popup's entrance
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("mail-window-trash-question"));
        QVERIFY(key("j"));
        QTest::qWait(200);
        QCOMPARE(store()->cursorID(), std::optional<QString>(first));
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!store()->pendingTrash());
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(rows().contains(first));
    }

    void slashTypesIntoTheSearchField()
    {
        QVERIFY(key("slash"));
        QTRY_VERIFY(store()->isSearchActive());
        QVERIFY(key("j k"));
        QTRY_COMPARE(store()->searchText(), QStringLiteral("jk"));
        QCOMPARE(item("searchField")->property("text").toString(), QStringLiteral("jk"));
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!store()->isSearchActive());
    }

    void altDigitSwitchesAccounts()
    {
        QVERIFY(key("alt+2"));
        QTRY_COMPARE(m_app->accounts()->activeUserIdText(), QStringLiteral("u2"));
        QTRY_VERIFY(m_window->title().startsWith("Inbox — "));
        QVERIFY(key("alt+1"));
        QTRY_COMPARE(m_app->accounts()->activeUserIdText(), QStringLiteral("u1"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->isListLoaded() && rows().size() > 3, 20000);
    }

    void failingSyncOffersRetry()
    {
        m_cloud.addFault({QString(), QStringLiteral("*"), 500, QByteArray("{}"), 0, false, false, false, -1});
        store()->refresh();
        QQuickItem *retry = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((retry = item("syncRetry")) && retry->isVisible(), 20000);
        QCOMPARE(item("syncLabel")->property("text").toString(), QStringLiteral("Sync failed"));
        m_cloud.clearFaults();
        const QPointF at = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!retry->isVisible(), 60000);
    }

    void revokedSessionShowsTheBannerUntilSignedInAgain()
    {
        const QJsonObject session =
            QJsonDocument::fromJson(m_keychain->items.value(Keychain::sessionAccount(QStringLiteral("u1")))).object();
        QVERIFY(!session.value("token").toString().isEmpty());
        m_cloud.revokeToken(session.value("token").toString());
        store()->refresh();
        QQuickItem *banner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((banner = item("sessionBanner")) && banner->isVisible(), 20000);
        QTRY_COMPARE(item("syncLabel")->property("text").toString(), QStringLiteral("Signed out"));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("mail-window-session-expired"));
        m_cloud.setNextSignInUser(QStringLiteral("u1"));
        QQuickItem *again = item("signInAgain");
        QVERIFY(again && again->isEnabled());
        const QPointF at = again->mapToScene(QPointF(again->width() / 2, again->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at.toPoint());
        QTRY_VERIFY(m_app->signIn()->isSigningIn() || !banner->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 30000);
    }

    // What a person sees, at both zoom levels in both looks.
    void screenshots_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("appearance");
        QTest::newRow("1.0 light") << 1.0 << QStringLiteral("light");
        QTest::newRow("2.0 light") << 2.0 << QStringLiteral("light");
        QTest::newRow("1.0 dark") << 1.0 << QStringLiteral("dark");
        QTest::newRow("2.0 dark") << 2.0 << QStringLiteral("dark");
    }
    void screenshots()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        Appearance::shared().setReduceMotion(true);
        Appearance::shared().setSettingText(appearance);
        InterfaceZoom::shared().setScale(zoom);
        // After the account switch back, the fresh mail view loads its first page.
        QTRY_VERIFY(rows().size() > 1);
        store()->setCursorID(rows().at(1));
        store()->setSelectedThreadIDs({});
        QTest::qWait(300);
        QQuickItem *sidebar = item("sidebar");
        QVERIFY(sidebar);
        QCOMPARE(sidebar->width(), 240 * zoom);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window),
                                       QStringLiteral("mail-window-%1-%2").arg(zoom).arg(appearance));
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }
};

QH_TEST(MailWindowTests)
#include "MailWindowTests.moc"
