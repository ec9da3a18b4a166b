#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/SessionManager.h"
#include "runtime/Connectivity.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/SingleInstance.h"
#include "shell/WindowManager.h"
#include "ui/kit/Appearance.h"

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
    auto *network = new QNetworkAccessManager;
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, network, [network, reply] {
        const QString location = QString::fromUtf8(reply->rawHeader("Location"));
        if (location.startsWith(QLatin1String("quernhold:")))
            QProcess::startDetached(QStringLiteral(QH_APP_EXE), {location});
        reply->deleteLater();
        network->deleteLater();
    });
    return true;
}

// By the visual tree: a Loader's item is not its QObject child.
QQuickItem *find(QQuickItem *in, const QString &name)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *item(QQuickWindow *window, const char *name)
{
    return find(window->contentItem(), QString::fromLatin1(name));
}

} // namespace

class WelcomeTests : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        AppTestSupport::clearSettings();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
    }

    void welcomeScreenFollowsTheZoom_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("appearance");
        QTest::newRow("1.0 light") << 1.0 << QStringLiteral("light");
        QTest::newRow("2.0 light") << 2.0 << QStringLiteral("light");
        QTest::newRow("1.0 dark") << 1.0 << QStringLiteral("dark");
        QTest::newRow("2.0 dark") << 2.0 << QStringLiteral("dark");
    }
    void welcomeScreenFollowsTheZoom()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        Appearance::shared().setSettingText(appearance);
        const bool dark = appearance == QLatin1String("dark");
        InterfaceZoom::shared().setScale(zoom);
        QuernholdApp app(nullptr, options());
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);
        QCOMPARE(Appearance::shared().isDark(), dark);
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = item(window, "welcomeCard")));
        QCOMPARE(card->width(), 380 * zoom);
        QTRY_COMPARE(card->opacity(), 1.0);
        const QImage image = AppTestSupport::grab(window);
        AppTestSupport::saveScreenshot(image, QStringLiteral("welcome-zoom-%1-%2").arg(zoom, 0, 'f', 1).arg(appearance));
        // The card's backdrop hides the dots; its title and button draw on it,
        // dark on light or light on dark.
        const QRectF area = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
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
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }

    void signingInThroughTheBrowserShowsTheAccount()
    {
        FakeCloud cloud([] {
            FakeCloud::Options o;
            o.userId = QStringLiteral("u1");
            o.messages = 5;
            return o;
        }());
        QVERIFY(cloud.start());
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
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(app.signIn()->isSigningIn());
        QTRY_COMPARE_WITH_TIMEOUT(app.accounts()->phase(), AccountsStore::Phase::Ready, 20000);
        QTRY_VERIFY(!app.signIn()->isSigningIn());
        QVERIFY(app.signIn()->welcomeError().isEmpty());
        QCOMPARE(app.accounts()->active()->userId(), QStringLiteral("u1"));
        QTRY_COMPARE_WITH_TIMEOUT(app.accounts()->activeEmail(), cloud.accountAddress(), 20000);
        QQuickItem *address = item(window, "accountAddress");
        QVERIFY(address && address->isVisible());
        QCOMPARE(address->property("text").toString(), cloud.accountAddress());
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), QStringLiteral("signed-in"));

        // Signing out asks first, and the welcome screen comes back.
        app.accounts()->active()->setConfirmingSignOut(true);
        QQuickItem *deleting = nullptr;
        QTRY_VERIFY((deleting = item(window, "deleteMails")) && deleting->isVisible());
        QTest::qWait(300); // the popup's entrance
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), QStringLiteral("sign-out-confirmation"));
        QCOMPARE(app.accounts()->signOutTitle(), "Sign out of " + cloud.accountAddress() + "?");
        const std::shared_ptr<Backend> backend = app.accounts()->active()->backend();
        const QPointF at = deleting->mapToScene(QPointF(deleting->width() / 2, deleting->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(app.accounts()->phase(), AccountsStore::Phase::SignedOut, 20000);
        QVERIFY(!app.accounts()->active());
        QTRY_VERIFY(item(window, "signInButton"));
        QVERIFY(!QFile::exists(backend->config().databaseURL()));
        await(backend->close());
    }

    void cancellingEndsWithoutAnError()
    {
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
        QCOMPARE(button->property("text").toString(), QStringLiteral("Signing in…"));
        QVERIFY(!button->isEnabled());
        QTRY_COMPARE(item(window, "welcomeCard")->opacity(), 1.0);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), QStringLiteral("welcome-signing-in"));
        const QPointF centre = cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(!app.signIn()->isSigningIn());
        QVERIFY(app.signIn()->welcomeError().isEmpty());
        QVERIFY(!item(window, "welcomeError")->isVisible());
    }

private:
    AccountsStore::Options options()
    {
        AccountsStore::Options o;
        o.root = AppConfig::standard();
        o.keychain = keychain;
        return o;
    }

    template<typename T>
    T await(QCoro::Task<T> task)
    {
        return blockOn(std::move(task), 30000);
    }

    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
};

QH_TEST(WelcomeTests)
#include "WelcomeTests.moc"
