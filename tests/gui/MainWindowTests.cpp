/*
 * Runs a real QuernholdApp and checks its windows from outside: the look of the first frame, the
 * fade between looks, closing and reopening, compose windows found again by their request, and a
 * second process handing over its arguments. Each test builds its own app and opens windows
 * through app.windows(). Appearance is shared by the whole process, so init() puts the setting
 * back to light before each test, and a test that needs another look sets it itself.
 */
#include "AppTestSupport.h"
#include "TestMain.h"

#include "shell/AccountsStore.h"
#include "shell/QuernholdApp.h"
#include "shell/SingleInstance.h"
#include "shell/WindowManager.h"
#include "ui/kit/Appearance.h"

#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
QColor centre(const QImage &image)
{
    // Samples halfway across and a quarter of the way down: (700, 225) in a 1400 by 900 image.
    return image.pixelColor(image.width() / 2, image.height() / 4);
}
} // namespace

class MainWindowTests : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        AppTestSupport::clearSettings();
        Appearance::shared().setSetting(AppAppearance::light);
    }

    void opensWithTheStoredLook_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QColor>("background");
        QTest::newRow("light") << QStringLiteral("light") << QColor(0xFF, 0xFF, 0xFF);
        QTest::newRow("dark") << QStringLiteral("dark") << QColor(0x0A, 0x0A, 0x0A);
    }
    void opensWithTheStoredLook()
    {
        QFETCH(QString, appearance);
        QFETCH(QColor, background);
        // The look is set before the app exists, so the window has no earlier look to fade from
        // and its first frame must already have the right background.
        Appearance::shared().setSettingText(appearance);
        QuernholdApp app(nullptr);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Quernhold"));
        QCOMPARE(window->size(), QSize(1400, 900));
        QCOMPARE(window->minimumSize(), QSize(1024, 680));
        const QImage image = AppTestSupport::grab(window);
        AppTestSupport::saveScreenshot(image, QStringLiteral("main-window-") + appearance);
        QCOMPARE(centre(image), background);
        // No snapshot is faded on the first frame.
        QVERIFY(!window->contentItem()->findChild<QQuickItem *>(QStringLiteral("appearanceSnapshot")));
    }

    void changingTheSettingFadesFromTheOldLook()
    {
        QuernholdApp app(nullptr);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Motion has to be on here: with reduced motion the switch leaves no snapshot, as the
        // second half of this test checks.
        Appearance::shared().setReduceMotion(false);
        Appearance::shared().setSettingText(QStringLiteral("dark"));
        // Looked up without returning to the event loop, so the snapshot has to be in place by the
        // time setSettingText() returns.
        auto *snapshot = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("appearanceSnapshot"));
        QVERIFY(snapshot);
        QVERIFY(Appearance::shared().isDark());
        // While the snapshot is fading, a grab would mix both looks. The pixel is compared only
        // once the snapshot is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!window->contentItem()->findChild<QQuickItem *>(QStringLiteral("appearanceSnapshot")),
                                 3000);
        QCOMPARE(centre(AppTestSupport::grab(window)), QColor(0x0A, 0x0A, 0x0A));

        // With reduced motion the switch is immediate.
        Appearance::shared().setReduceMotion(true);
        Appearance::shared().setSettingText(QStringLiteral("light"));
        QVERIFY(!window->contentItem()->findChild<QQuickItem *>(QStringLiteral("appearanceSnapshot")));
        QCOMPARE(centre(AppTestSupport::grab(window)), QColor(0xFF, 0xFF, 0xFF));
        Appearance::shared().setReduceMotion(false);
    }

    void reopeningTheMainWindowDoesNotLaunchAgain()
    {
        QuernholdApp app(nullptr);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(app.accounts()->launchCount(), 1);
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);

        // The spy has to exist before the close, and it watches for destruction, not just hiding.
        // After the wait below, `window` dangles and must not be used.
        QSignalSpy destroyed(window, &QObject::destroyed);
        // Closed from the event loop, as a person's click would be.
        QTimer::singleShot(0, window, &QWindow::close);
        QVERIFY(destroyed.wait(2000));
        QVERIFY(!app.windows()->mainWindow());

        QQuickWindow *again = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(again));
        // The count belongs to the app's accounts store, so a new window leaves it at 1.
        QCOMPARE(app.accounts()->launchCount(), 1);
        // Still one main window.
        QCOMPARE(app.windows()->openMainWindow(), again);
    }

    void composeWindowsAreKeyedByTheirRequest()
    {
        QuernholdApp app(nullptr);
        // Both requests name the same user and differ only in the draft's id, so two windows prove
        // that the draft counts towards the key.
        const QJsonObject first{{QStringLiteral("userId"), QStringLiteral("u1")},
                                {QStringLiteral("draft"), QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}}};
        const QJsonObject second{{QStringLiteral("userId"), QStringLiteral("u1")},
                                 {QStringLiteral("draft"), QJsonObject{{QStringLiteral("id"), QStringLiteral("b")}}}};
        QQuickWindow *a = app.windows()->openComposeWindow(first);
        QQuickWindow *b = app.windows()->openComposeWindow(second);
        QVERIFY(a && b && a != b);
        // The third call returns the first window, which is why the count below is 2 and not 3.
        QCOMPARE(app.windows()->openComposeWindow(first), a);
        QCOMPARE(app.windows()->composeWindows().size(), 2);
        QCOMPARE(a->title(), QStringLiteral("New Message"));
        QVERIFY(QTest::qWaitForWindowExposed(a));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(a), QStringLiteral("compose-window-signed-out"));
    }

    void secondProcessRaisesTheFirst()
    {
        QuernholdApp app(nullptr);
        // Declared after `app` and so destroyed before it: the lambda below, which holds a
        // reference to `app`, can't be called once the app is gone.
        SingleInstance instance(SingleInstance::defaultSocketPath());
        QVERIFY(instance.claim({}));
        connect(&instance, &SingleInstance::activated, app.windows(), [&app] { app.windows()->openMainWindow(); });
        QSignalSpy activated(&instance, &SingleInstance::activated);

        QProcess second;
        second.start(QStringLiteral(QH_APP_EXE), {QStringLiteral("quernhold://auth?code=7")});
        // This wait runs the event loop, which lets the first instance receive the message.
        // waitForFinished() doesn't run it, so it has to come second.
        QVERIFY(activated.wait(10000));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The outer front() is the first emission, the inner one its first argument, a list of
        // strings. Other entries in that list are allowed.
        QVERIFY(activated.front().front().toStringList().contains(QStringLiteral("quernhold://auth?code=7")));
        // This test has opened no main window itself, so one that exists now came from the
        // activation.
        QVERIFY(app.windows()->mainWindow());
        QVERIFY(QTest::qWaitForWindowExposed(app.windows()->mainWindow()));
    }
};

QH_TEST(MainWindowTests)
#include "MainWindowTests.moc"
