/*
 * Drives the real application's welcome window through Qt Test: it draws it, presses it by mouse,
 * keyboard and accessibility bus, and checks what the sign-in leaves on screen and in the account
 * state. A full sign-in makes a round trip: the application calls browse, which fetches the page
 * from FakeCloud and starts the application's executable with the redirect address, and that
 * address comes back through SingleInstance to handleArguments. For this the cloud has to be
 * started before its base URL is read, and the instance claimed before the sign-in begins. Tests
 * that need a sign-in to stay pending pass an opener that returns true and does nothing more. Zoom
 * and appearance are process-wide, so the tests that change them set them back.
 */
#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/Keychain.h"
#include "account/SessionManager.h"
#include "runtime/Connectivity.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/SingleInstance.h"
#include "shell/WindowManager.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

namespace {

// What the user's browser does with the stand-in's sign-in page: it follows
// the page's redirect to the "quernhold:" address, which the desktop hands to
// the application's executable (the scheme handler), which passes it to the
// running application.
bool browse(const QUrl &page)
{
    // Has no parent and outlives this call; the finished handler deletes it. It is also the
    // context of that connection, so the handler cannot run once it is gone.
    auto *network = new QNetworkAccessManager;
    QNetworkRequest request(page);
    // The redirect leads to a scheme that QNetworkAccessManager cannot fetch, so it must not be
    // followed; the handler reads the Location header itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, network, [network, reply] {
        // A failed request or an answer without the header gives an empty string here. Then no
        // process starts, and the test notices through its own timeout.
        const QString location = QString::fromUtf8(reply->rawHeader("Location"));
        if (location.startsWith(QLatin1String("quernhold:")))
            QProcess::startDetached(QStringLiteral(QH_APP_EXE), {location});
        reply->deleteLater();
        network->deleteLater();
    });
    // Returned before the page has answered: true says that the browser was opened, not that the
    // sign-in worked.
    return true;
}

// By the visual tree: a Loader's item is not its QObject child.
QQuickItem *find(QQuickItem *in, const QString &name)
{
    // Depth first, each child before its own descendants, so the first match in that order wins
    // when a name occurs twice. The starting item itself is not compared, and hidden items are
    // found too, which is why callers check isVisible separately.
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// Gives null while the named item is not yet in the tree, so callers whose item may load late
// repeat the lookup in QTRY_VERIFY.
QQuickItem *item(QQuickWindow *window, const char *name)
{
    return find(window->contentItem(), QString::fromLatin1(name));
}

// Compares each channel on its own and leaves alpha out. The limit is inclusive: with the default
// of 24, a red of 100 matches 124 but not 125.
bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The application signed out, with the cloud stand-in behind it, its main
// window shown with the welcome card in place, and the browser's callback
// reaching it as the desktop hands it over.
struct SignedOutApp {
    // Declared first so that it is destroyed last: members go in reverse order, so the instance
    // stops before the application does, and the application ends while its cloud still exists.
    FakeCloud cloud{[] {
        FakeCloud::Options o;
        o.userId = QStringLiteral("u1");
        o.messages = 5;
        return o;
    }()};
    // Made in start, not here, because its options need the base URL of a running cloud.
    std::unique_ptr<QuernholdApp> app;
    SingleInstance instance{SingleInstance::defaultSocketPath()};
    // Null until start has opened the window. It comes from the application's window manager and
    // is not deleted here.
    QQuickWindow *window = nullptr;

    // Fails the calling test when a step does not come about.
    bool start(std::shared_ptr<KeychainStore> keychain)
    {
        // Each step needs the one before it, so the first failure returns at once. The members
        // made so far stay and are cleaned up with the struct.
        if (!cloud.start())
            return false;
        AccountsStore::Options accounts;
        accounts.root = AppConfig::standard();
        accounts.keychain = std::move(keychain);
        accounts.root->cloudBaseURL = cloud.baseUrl();
        app = std::make_unique<QuernholdApp>(nullptr, accounts, &browse);
        // Claimed before any sign-in can start, so that the executable launched by browse finds
        // this process to hand its address to.
        if (!instance.claim({}))
            return false;
        QObject::connect(&instance, &SingleInstance::activated, app.get(), &QuernholdApp::handleArguments);
        window = app->windows()->openMainWindow();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        window->requestActivate();
        // The waits run in this order and stop at the first that times out. The card may not be
        // loaded when the phase changes, hence the null check; an opacity of exactly 1.0 means
        // that its fade-in has ended.
        return QTest::qWaitForWindowActive(window)
               && QTest::qWaitFor([&] { return app->accounts()->phase() == AccountsStore::Phase::SignedOut; })
               && QTest::qWaitFor([&] {
                      QQuickItem *card = item(window, "welcomeCard");
                      return card && card->opacity() == 1.0;
                  });
    }
};

} // namespace

// Runs the welcome window within this process and operates it with synthetic mouse and key events.
// One object serves all the test functions, so its keychain is shared between them.
class WelcomeTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so that stored
    // settings or mail data from one run do not reach the next application.
    void init()
    {
        AppTestSupport::clearSettings();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
    }

    // Supplies the zoom and appearance columns that the test fetches by name; tabShowsTheFocusRing
    // uses the same rows.
    void welcomeScreenFollowsTheZoom_data() { AppTestSupport::zoomsAndAppearances(); }
    void welcomeScreenFollowsTheZoom()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        // Appearance and zoom are set before the application is built, so the window comes up with
        // them from its first frame.
        Appearance::shared().setSettingText(appearance);
        const bool dark = appearance == QLatin1String("dark");
        InterfaceZoom::shared().setScale(zoom);
        QuernholdApp app(nullptr, options());
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);
        QCOMPARE(Appearance::shared().isDark(), dark);
        // QTRY_VERIFY evaluates its expression again on each try, so the assignment inside it
        // repeats the lookup until the card is there.
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = item(window, "welcomeCard")));
        // The width scales with the zoom: at 1.5 the card has to be 570 wide.
        QCOMPARE(card->width(), 380 * zoom);
        // A card still fading in would let the dots behind it into the image and upset the pixel
        // count below.
        QTRY_COMPARE(card->opacity(), 1.0);
        const QImage image = AppTestSupport::grab(window);
        AppTestSupport::saveScreenshot(image, QStringLiteral("welcome-zoom-%1-%2").arg(zoom, 0, 'f', 1).arg(appearance));
        // The card's backdrop hides the dots; its title and button draw on it,
        // dark on light or light on dark.
        const QRectF area = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // Counts the samples that contrast with the look. In light, a grey of 40 gives true !=
        // false and counts, while 250 does not; in dark it is the other way round. Every second
        // pixel in both directions is read, 2 in from the edges to stay off the border. Scene
        // coordinates index the image directly, which holds while one scene unit is one image
        // pixel.
        int ink = 0;
        for (int y = int(area.top()) + 2; y < int(area.bottom()) - 2; y += 2) {
            for (int x = int(area.left()) + 2; x < int(area.right()) - 2; x += 2) {
                if ((qGray(image.pixel(x, y)) < 128) != dark)
                    ++ink;
            }
        }
        QVERIFY2(ink > 200, qPrintable(QString::number(ink)));
        // The backdrop itself follows the look.
        QCOMPARE(qGray(image.pixel(int(area.left()) + 6, int(area.center().y()))) < 128, dark);
        // Both objects outlive this test, so the next one would otherwise start with this row's
        // zoom and look.
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }

    void signingInThroughTheBrowserShowsTheAccount()
    {
        // Declared before the application so that it is destroyed after it.
        FakeCloud cloud([] {
            FakeCloud::Options o;
            o.userId = QStringLiteral("u1");
            o.messages = 5;
            return o;
        }());
        QVERIFY(cloud.start());
        // The account went through its first-run setup elsewhere: the mail
        // view shows at once.
        cloud.setOnboarded(true);
        AccountsStore::Options accounts = options();
        accounts.root->cloudBaseURL = cloud.baseUrl();
        QuernholdApp app(nullptr, accounts, &browse);
        SingleInstance instance(SingleInstance::defaultSocketPath());
        QVERIFY(instance.claim({}));
        connect(&instance, &SingleInstance::activated, &app, &QuernholdApp::handleArguments);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = item(window, "signInButton")));
        QTRY_COMPARE(item(window, "welcomeCard")->opacity(), 1.0);
        // A click takes window coordinates, so the button's centre is mapped out of its own
        // coordinate system first.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        // Checked without waiting: the click itself has to set the flag, before any answer from
        // the browser can arrive.
        QVERIFY(app.signIn()->isSigningIn());
        // The longer limit covers the whole round trip, including the start of a second process.
        QTRY_COMPARE_WITH_TIMEOUT(app.accounts()->phase(), AccountsStore::Phase::Ready, 20000);
        QTRY_VERIFY(!app.signIn()->isSigningIn());
        QVERIFY(app.signIn()->welcomeError().isEmpty());
        QCOMPARE(app.accounts()->active()->userId(), QStringLiteral("u1"));
        // Awaited separately from the user id, because the address may become known only after the
        // phase is Ready.
        QTRY_COMPARE_WITH_TIMEOUT(app.accounts()->activeEmail(), cloud.accountAddress(), 20000);
        // The account menu's face names the account by its address.
        QQuickItem *face = nullptr;
        QTRY_VERIFY((face = item(window, "accountFace")) && face->isVisible());
        QTRY_VERIFY(face->property("text").toString().contains(cloud.accountAddress()));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), QStringLiteral("signed-in"));

        // Signing out asks first, and the welcome screen comes back.
        app.accounts()->active()->setConfirmingSignOut(true);
        // The button can be in the tree while the confirmation is still hidden, so the wait asks
        // for visibility as well.
        QQuickItem *deleting = nullptr;
        QTRY_VERIFY((deleting = item(window, "deleteMails")) && deleting->isVisible());
        QTest::qWait(300); // the popup's entrance
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), QStringLiteral("sign-out-confirmation"));
        QCOMPARE(app.accounts()->signOutTitle(), "Sign out of " + cloud.accountAddress() + "?");
        // Taken before the click, since active() is null after the sign-out; the copy keeps the
        // backend alive for the checks on its database file and for its closing.
        const std::shared_ptr<Backend> backend = app.accounts()->active()->backend();
        const QPointF at = deleting->mapToScene(QPointF(deleting->width() / 2, deleting->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(app.accounts()->phase(), AccountsStore::Phase::SignedOut, 20000);
        QVERIFY(!app.accounts()->active());
        QTRY_VERIFY(item(window, "signInButton"));
        // Looked at before close is called below, so it is the sign-out with deletion that has to
        // have removed the file.
        QVERIFY(!QFile::exists(backend->config().databaseURL()));
        await(backend->close());
    }

    // Return (or Enter) presses the welcome screen's default button wherever
    // the focus is; a second press finds the sign-in running.
    void returnPressesTheDefaultButton_data()
    {
        // Qt gives the main Return key and the keypad's Enter different codes, so a binding to one
        // does not cover the other. The codes travel as int and are cast back to Qt::Key at the
        // press.
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void returnPressesTheDefaultButton()
    {
        QFETCH(int, key);
        // Counts how often the browser is opened. Declared before the application, whose opener
        // holds a reference to it. No callback ever follows, so the first sign-in is still running
        // at the second press and the count has to stay at 1.
        int opened = 0;
        QuernholdApp app(nullptr, options(), [&opened](const QUrl &) { return ++opened, true; });
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);
        QTRY_VERIFY(item(window, "signInButton"));
        QTest::keyClick(window, Qt::Key(key));
        QVERIFY(app.signIn()->isSigningIn());
        QTest::keyClick(window, Qt::Key(key));
        QCOMPARE(opened, 1);
        // The end of the sign-in is awaited, so the application is not destroyed in the middle of
        // it.
        app.signIn()->cancel();
        QTRY_VERIFY(!app.signIn()->isSigningIn());
    }

    // Tab reaches the button and rings it in the accent colour, just outside
    // its border; a click gives no ring.
    void tabShowsTheFocusRing_data() { welcomeScreenFollowsTheZoom_data(); }
    void tabShowsTheFocusRing()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        Appearance::shared().setSettingText(appearance);
        InterfaceZoom::shared().setScale(zoom);
        QuernholdApp app(nullptr, options(), [](const QUrl &) { return true; });
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // In Qt Quick an item has active focus only while its window is active, so without this
        // the Tab presses below could not succeed.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = item(window, "signInButton")));
        QTRY_COMPARE(item(window, "welcomeCard")->opacity(), 1.0);
        const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        const QColor accent = Theme().accent();
        // The ring lies 2 × zoom outside the border and is 2 × zoom wide:
        // looked for across that band above and left of the button.
        auto ringShows = [&](const QImage &image) {
            bool above = false;
            bool left = false;
            for (double d = 1.5; d <= 4.5 * zoom; d += 0.5) {
                above |=
                    near(image.pixelColor(QPoint(int(area.center().x()), int(std::floor(area.top() - d)))), accent);
                left |=
                    near(image.pixelColor(QPoint(int(std::floor(area.left() - d)), int(area.center().y()))), accent);
            }
            return above && left;
        };
        // Without this check before the focus moves, an accent colour that was there all along
        // would pass for the ring.
        QVERIFY(!ringShows(AppTestSupport::grab(window)));

        // Other items may come before the button in the Tab order, so up to four presses are
        // allowed, ending as soon as it has the focus. If four do not reach it, the next check
        // fails.
        for (int i = 0; i < 4 && !button->hasActiveFocus(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(button->hasActiveFocus());
        // In Qt Quick Controls visualFocus is true for focus gained by a key such as Tab, not for
        // focus gained by a click.
        QVERIFY(button->property("visualFocus").toBool());
        const QImage image = AppTestSupport::grab(window);
        AppTestSupport::saveScreenshot(image.copy(area.adjusted(-40 * zoom, -40 * zoom, 40 * zoom, 40 * zoom).toRect()),
                                       QStringLiteral("welcome-focus-%1-%2").arg(zoom, 0, 'f', 1).arg(appearance));
        QVERIFY(ringShows(image));
        // Inside the border the button stays unfilled.
        QVERIFY(!near(image.pixelColor(QPoint(int(area.left() + 4 * zoom), int(area.center().y()))), accent));

        // Space presses the focused button.
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(app.signIn()->isSigningIn());
        app.signIn()->cancel();
        QTRY_VERIFY(!app.signIn()->isSigningIn());
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }

    // A keychain that refuses the new session: the card shows the error and,
    // under it, what the user can do.
    void keychainFailureShowsWhatToDo()
    {
        // Only writing is refused, so the application still reaches the signed-out phase and the
        // failure comes when the finished sign-in stores its session.
        auto refusing = std::make_shared<MemoryKeychain>();
        refusing->refuseWrites = true;
        SignedOutApp signedOut;
        QVERIFY(signedOut.start(refusing));
        QQuickWindow *window = signedOut.window;
        QuernholdApp &app = *signedOut.app;
        QQuickItem *advice = item(window, "welcomeAdvice");
        QVERIFY(advice && !advice->isVisible());
        app.signIn()->startFromWelcome();
        // Relies on the flag being set by the time startFromWelcome returns, or this wait would
        // pass before the sign-in had begun; cancellingEndsWithoutAnError checks that it is.
        QTRY_VERIFY_WITH_TIMEOUT(!app.signIn()->isSigningIn(), 20000);
        QCOMPARE(app.signIn()->welcomeError(), QStringLiteral("Keychain error -25308"));
        QQuickItem *error = item(window, "welcomeError");
        QTRY_VERIFY(error->isVisible() && advice->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Keychain error -25308"));
        // The expected text is asked of KeychainError itself, so a change of wording there does
        // not break this test.
        QCOMPARE(advice->property("text").toString(), KeychainError(-25308).advice());
        // The column places the advice once it lays out again, after both lines show.
        QTRY_VERIFY(advice->mapToScene({0, 0}).y() > error->mapToScene({0, 0}).y());
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), QStringLiteral("welcome-keychain-error"));
        // A new sign-in clears both lines as it starts.
        app.signIn()->startFromWelcome();
        // Checked before the event loop runs again. This keychain would refuse the second sign-in
        // too, so a wait here could see the lines come back.
        QVERIFY(!advice->isVisible() && !error->isVisible());
        app.signIn()->cancel();
        QTRY_VERIFY(!app.signIn()->isSigningIn());
    }

    void cancellingEndsWithoutAnError()
    {
        // The opener reports success but no callback follows, so the sign-in stays pending until
        // the test cancels it.
        QuernholdApp app(nullptr, options(), [](const QUrl &) { return true; });
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);
        QTRY_VERIFY(item(window, "signInButton"));
        app.signIn()->startFromWelcome();
        app.signIn()->startFromWelcome(); // a second press finds one running
        QVERIFY(app.signIn()->isSigningIn());
        QQuickItem *cancel = item(window, "cancelSignIn");
        QTRY_VERIFY(cancel->isVisible());
        QQuickItem *button = item(window, "signInButton");
        // While a sign-in runs, the button itself tells so and is disabled, which keeps a mouse
        // press from starting another.
        QCOMPARE(button->property("text").toString(), QStringLiteral("Signing in…"));
        QVERIFY(!button->isEnabled());
        QTRY_COMPARE(item(window, "welcomeCard")->opacity(), 1.0);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), QStringLiteral("welcome-signing-in"));
        const QPointF centre = cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(!app.signIn()->isSigningIn());
        // Cancelling is the user's choice and not a failure, so neither the error text nor its
        // line may appear.
        QVERIFY(app.signIn()->welcomeError().isEmpty());
        QVERIFY(!item(window, "welcomeError")->isVisible());
    }

private:
    // Keeps the cloud address that AppConfig::standard gives. A test that lets a sign-in run to
    // its end must set cloudBaseURL to its own FakeCloud, as
    // signingInThroughTheBrowserShowsTheAccount does.
    AccountsStore::Options options()
    {
        AccountsStore::Options o;
        o.root = AppConfig::standard();
        o.keychain = keychain;
        return o;
    }

    // Lets a plain test slot wait for a coroutine's result. The task is moved in, so the caller
    // cannot use it again.
    template<typename T>
    T await(QCoro::Task<T> task)
    {
        return blockOn(std::move(task), 30000);
    }

    // Not cleared by init: what one test leaves in it is there for the next test's application.
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
};

// The welcome screen as a screen reader gets it: over the accessibility bus,
// read and operated from another process (tests/gui/atspi_client.py), with
// no mouse. Runs on a session whose accessibility bus is on
// (run-WelcomeAccessibilityTests.sh).
class WelcomeAccessibilityTests : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        AppTestSupport::clearSettings();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
    }

    void screenReaderReadsTheCardAndSignsIn()
    {
        // start returns only when the card is fully shown, so the client does not read a
        // half-built screen.
        SignedOutApp signedOut;
        QVERIFY(signedOut.start(std::make_shared<MemoryKeychain>()));
        QuernholdApp &app = *signedOut.app;

        // The client talks to this process while it waits, so the event loop runs.
        QProcess client;
        // The arguments tell the client which process to look at, by its id, and the role and name
        // of the control to press.
        client.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(QH_TEST_DATA_DIR "/atspi_client.py"),
                      QString::number(QCoreApplication::applicationPid()), QStringLiteral("push button"),
                      QStringLiteral("Continue with Google")});
        QVERIFY(client.waitForStarted());
        // QProcess::waitForFinished would block the event loop, and this process could then not
        // answer the client's requests: both would wait for each other until the time ran out.
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 60000);
        const QByteArray output = client.readAllStandardOutput();
        // What the screen reader read, kept beside the screenshots.
        const QString folder = qEnvironmentVariable("QH_SCREENSHOT_DIR", QDir::currentPath());
        QDir().mkpath(folder);
        QFile kept(QDir(folder).filePath(QStringLiteral("welcome-atspi.json")));
        // Written before the checks, so a failing run leaves its output to look at. If the file
        // cannot be opened, the test goes on without it.
        if (kept.open(QIODevice::WriteOnly))
            kept.write(output);
        QVERIFY2(client.exitCode() == 0, output.left(2000) + client.readAllStandardError());
        // Output that is not valid JSON becomes an empty object, in which "pressed" reads as
        // false, so the next check catches that case as well.
        const QJsonObject answer = QJsonDocument::fromJson(output).object();
        QVERIFY2(answer.value(QStringLiteral("pressed")).toBool(), output.left(2000));

        // Every text and control a user reads has its role and its name.
        auto node = [&](const QString &role, const QString &name) {
            for (const QJsonValue &each : answer.value(QStringLiteral("nodes")).toArray()) {
                const QJsonObject n = each.toObject();
                if (n.value(QStringLiteral("role")).toString() == role
                    && n.value(QStringLiteral("name")).toString() == name)
                    return n;
            }
            return QJsonObject();
        };
        QVERIFY2(!node(QStringLiteral("image"), QStringLiteral("Quernhold")).isEmpty(), qPrintable(kept.fileName()));
        QVERIFY2(!node(QStringLiteral("label"), QStringLiteral("Sign in to Quernhold")).isEmpty(),
                 qPrintable(kept.fileName()));
        QVERIFY2(!node(QStringLiteral("label"), QStringLiteral("Use your Gmail account to get started.")).isEmpty(),
                 qPrintable(kept.fileName()));
        QVERIFY2(!node(QStringLiteral("label"),
                       QStringLiteral("By continuing, you agree to our Terms of Service and Privacy Policy."))
                      .isEmpty(),
                 qPrintable(kept.fileName()));
        const QJsonObject button = node(QStringLiteral("push button"), QStringLiteral("Continue with Google"));
        // A missing button yields an empty array here, so the check below fails for it too. "is
        // default" tells a screen reader's user that Return presses this button.
        const QJsonArray states = button.value(QStringLiteral("states")).toArray();
        QVERIFY2(states.contains(QStringLiteral("focusable")) && states.contains(QStringLiteral("is default")),
                 qPrintable(kept.fileName()));

        // The press started the sign-in, which ends with the account shown.
        QTRY_COMPARE_WITH_TIMEOUT(app.accounts()->phase(), AccountsStore::Phase::Ready, 20000);
        QTRY_VERIFY(!app.signIn()->isSigningIn());
        QVERIFY(app.signIn()->welcomeError().isEmpty());
        QCOMPARE(app.accounts()->active()->userId(), QStringLiteral("u1"));
        // Held across the sign-out so that it can still be closed afterwards, before the
        // application goes.
        const std::shared_ptr<Backend> backend = app.accounts()->active()->backend();
        // Called directly, without the confirmation popup that the mouse test goes through.
        app.accounts()->confirmSignOut(true);
        QTRY_COMPARE_WITH_TIMEOUT(app.accounts()->phase(), AccountsStore::Phase::SignedOut, 20000);
        blockOn(backend->close(), 30000);
    }
};

// Both classes carry Q_OBJECT inside a .cpp, so the generated WelcomeTests.moc has to be included
// after them; without it their meta-objects would be undefined at link time.
QH_TEST(WelcomeTests)
QH_TEST(WelcomeAccessibilityTests)
#include "WelcomeTests.moc"
