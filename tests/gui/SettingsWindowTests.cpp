#include "AppTestSupport.h"
#include "SignedInApp.h"
#include "TestMain.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "assistants/AutoDrafts.h"
#include "runtime/Tasks.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"
#include "ui/settings/AccountSettingsModel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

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

QQuickItem *item(QQuickWindow *window, const QString &name)
{
    return window ? find(window->contentItem(), name) : nullptr;
}

// The first item of that name that is shown (dialogs share button names).
QQuickItem *findShown(QQuickItem *in, const QString &name)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = findShown(child, name))
            return found;
    }
    return nullptr;
}

bool shown(QQuickWindow *window, const QString &name)
{
    return window && findShown(window->contentItem(), name);
}

// One more frame drawn: what just appeared is laid out where it is clicked.
void settle(QQuickWindow *window)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    swapped.wait(1000);
}

void click(QQuickWindow *window, QQuickItem *target)
{
    QVERIFY(target);
    settle(window);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// The colour of a window's own background, away from its content.
bool looksDark(QQuickWindow *window)
{
    const QImage image = AppTestSupport::grab(window);
    return qGray(image.pixel(image.width() - 3, image.height() - 3)) < 128;
}

// The settings window, once open.
QQuickWindow *settingsWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("settings") && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

} // namespace

class SettingsWindowTests : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        AppTestSupport::clearSettings();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        InterfaceZoom::shared().setScale(1.0);
    }

    // Ctrl+, opens the window with General only; a sign-in brings the
    // account tabs, and a switch of account rebuilds them.
    void theAccountTabsFollowTheActiveAccount()
    {
        SignedInApp running;
        QVERIFY(running.start());
        running.main->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(running.main));
        QTest::keyClick(running.main, Qt::Key_Comma, Qt::ControlModifier);
        QQuickWindow *settings = nullptr;
        QTRY_VERIFY((settings = settingsWindow()));
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QCOMPARE(settings->width(), 560);
        QTRY_VERIFY(shown(settings, "generalSettings"));
        QVERIFY(shown(settings, "tabGeneral"));
        for (const char *tab : {"tabSmartLabels", "tabAutoDrafts", "tabAccount"})
            QVERIFY2(!shown(settings, tab), tab);

        QVERIFY(running.signIn("u1"));
        for (const char *tab : {"tabSmartLabels", "tabAutoDrafts", "tabAccount"})
            QTRY_VERIFY2(shown(settings, tab), tab);

        click(settings, item(settings, "tabSmartLabels"));
        QQuickItem *pane = nullptr;
        QTRY_VERIFY((pane = item(settings, "smartLabelsSettings")));
        QPointer<QQuickItem> first(pane);
        running.cloud.addUser(2, 3, QStringLiteral("u2"));
        QVERIFY(running.signIn("u2"));
        QTRY_VERIFY(first.isNull());
        QTRY_VERIFY((pane = item(settings, "smartLabelsSettings")));
        QCOMPARE(pane->property("store").value<MailStore *>()->userId(), QStringLiteral("u2"));
    }

    // The Account tab lists every account with the shown one marked; a
    // sign-in failure shows only when it came from this tab; the sign-out
    // confirmation serves the row it was asked for, and dismissing it keeps
    // the account.
    void theAccountTabListsAndSignsOut()
    {
        SignedInApp running;
        QVERIFY(running.start());
        QVERIFY(running.signIn("u1"));
        running.cloud.addUser(2, 3, QStringLiteral("u2"));
        QVERIFY(running.signIn("u2"));
        AccountsStore *accounts = running.app->accounts();
        QQuickWindow *settings = running.openSettings();
        QVERIFY(settings);
        click(settings, item(settings, "tabAccount"));
        QQuickItem *pane = nullptr;
        QTRY_VERIFY((pane = item(settings, "accountSettings")));
        QPointer<AccountSettingsModel> vm = pane->findChild<AccountSettingsModel *>();
        QVERIFY(vm);
        QCOMPARE(vm->store()->userId(), QStringLiteral("u2"));
        QTRY_COMPARE(vm->rows()->rowCount(), 2);
        const auto rowOf = [&](int row, AccountRowsModel::Role role) { return vm->rows()->index(row).data(role); };
        QCOMPARE(rowOf(0, AccountRowsModel::UserIdRole).toString(), QStringLiteral("u1"));
        QCOMPARE(rowOf(0, AccountRowsModel::IsActiveRole).toBool(), false);
        QCOMPARE(rowOf(1, AccountRowsModel::IsActiveRole).toBool(), true);

        accounts->setSignInFailure(SignIn::Failure{SignIn::Source::welcome, QStringLiteral("Denied"), {}});
        QTest::qWait(50);
        QVERIFY(!shown(settings, "signInError"));
        accounts->setSignInFailure(SignIn::Failure{SignIn::Source::settings, QStringLiteral("Denied"), {}});
        QTRY_VERIFY(shown(settings, "signInError"));
        QCOMPARE(vm->error(), QStringLiteral("Denied"));
        accounts->setSignInFailure(std::nullopt);
        QTRY_VERIFY(!shown(settings, "signInError"));

        accounts->setSigningIn(true);
        QTRY_VERIFY(!item(settings, "addAccount")->isEnabled());
        accounts->setSigningIn(false);
        QTRY_VERIFY(item(settings, "addAccount")->isEnabled());

        // The first row's Sign Out… asks about that account, not the shown one.
        vm->requestSignOut(QStringLiteral("u1"));
        QVERIFY(vm->isConfirmingSignOut());
        QCOMPARE(vm->signOutTitle(), AccountsStore::signOutTitle(accounts->store(QStringLiteral("u1"))));
        vm->dismissSignOut();
        QVERIFY(!vm->isConfirmingSignOut());
        QTest::qWait(100);
        QCOMPARE(accounts->stores().size(), 2);

        // Confirmed for the shown account: the other one is shown, and the
        // tab is built anew for it.
        vm->requestSignOut(QStringLiteral("u2"));
        QVERIFY(vm->isConfirmingSignOut());
        vm->confirmSignOut(false);
        QTRY_COMPARE(accounts->stores().size(), 1);
        QTRY_VERIFY(accounts->active() && accounts->active()->userId() == QLatin1String("u1"));
        QTRY_VERIFY(vm.isNull());
        QTRY_VERIFY((pane = item(settings, "accountSettings")));
        QCOMPARE(pane->findChild<AccountSettingsModel *>()->store()->userId(), QStringLiteral("u1"));
    }

    // Dark turns every open window dark, and the choice applies with the main
    // window closed as well.
    void theAppearanceReachesEveryWindow()
    {
        SignedInApp running;
        QVERIFY(running.start());
        QQuickWindow *settings = running.openSettings();
        QVERIFY(settings);
        QTRY_VERIFY(shown(settings, "appearancePicker"));
        QVERIFY(!looksDark(running.main));
        QVERIFY(!looksDark(settings));
        QQuickItem *picker = item(settings, "appearancePicker");
        // The third segment: Dark.
        const QList<QQuickItem *> segments = picker->childItems();
        QVERIFY(segments.size() >= 3);
        click(settings, segments.at(2));
        QCOMPARE(AppSettings::shared().appearanceText(), QStringLiteral("dark"));
        QTRY_VERIFY(looksDark(settings));
        QTRY_VERIFY(looksDark(running.main));

        QPointer<QQuickWindow> main(running.main);
        running.main->close();
        QTRY_VERIFY(main.isNull());
        click(settings, segments.at(1));
        QCOMPARE(AppSettings::shared().appearanceText(), QStringLiteral("light"));
        QTRY_VERIFY(!looksDark(settings));
    }

    void everyTabAtBothZooms_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("appearance");
        QTest::newRow("1.0 light") << 1.0 << QStringLiteral("light");
        QTest::newRow("2.0 light") << 2.0 << QStringLiteral("light");
        QTest::newRow("1.0 dark") << 1.0 << QStringLiteral("dark");
        QTest::newRow("2.0 dark") << 2.0 << QStringLiteral("dark");
    }
    void everyTabAtBothZooms()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        Appearance::shared().setSettingText(appearance);
        InterfaceZoom::shared().setScale(zoom);
        SignedInApp running;
        QVERIFY(running.start());
        QVERIFY(running.signIn("u1"));
        QQuickWindow *settings = running.openSettings();
        QVERIFY(settings);
        const QSize size = settings->size();
        const QList<std::pair<QString, QString>> tabs{{"tabGeneral", "generalSettings"},
                                                      {"tabSmartLabels", "smartLabelsSettings"},
                                                      {"tabAutoDrafts", "autoDraftsSettings"},
                                                      {"tabAccount", "accountSettings"}};
        for (const auto &[tab, page] : tabs) {
            click(settings, item(settings, tab));
            QTRY_VERIFY2(shown(settings, page), qPrintable(page));
            QTest::qWait(300);
            const QImage image = AppTestSupport::grab(settings);
            QCOMPARE(looksDark(settings), appearance == QLatin1String("dark"));
            QCOMPARE(settings->size(), size);
            AppTestSupport::saveScreenshot(
                image, QStringLiteral("settings-%1-zoom-%2-%3").arg(page).arg(zoom, 0, 'f', 1).arg(appearance));
        }
        // Fixed sizes: the zoom leaves the window as it is.
        QCOMPARE(size.width(), 560);
    }

    // A choice made in the window is back after a restart.
    void choicesSurviveARestart()
    {
        {
            SignedInApp running;
            QVERIFY(running.start());
            QVERIFY(running.signIn("u1"));
            QQuickWindow *settings = running.openSettings();
            QVERIFY(settings);
            click(settings, item(settings, "handsFreeSwitch"));
            QTRY_VERIFY(AppSettings::shared().voiceHandsFree());
        }
        AppSettings restarted;
        QVERIFY(restarted.voiceHandsFree());
    }
};

QH_TEST(SettingsWindowTests)
#include "SettingsWindowTests.moc"
