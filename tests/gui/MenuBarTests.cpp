/*
 * Drives the menu bar with mouse clicks and key presses sent to real windows, then reads the
 * outcome from the visual tree, from grabbed pixels and from the shared zoom and accounts. The
 * helpers above the class find items by walking child items, because menus and their entries are
 * reached through their visual parents. Zoom and appearance are shared by the whole process, so
 * init() resets them before each test. Where the result depends on the accounts, a test first
 * waits for the phase it needs.
 */
#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"

#include "account/AccountRegistry.h"
#include "account/AppConfig.h"

#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/Onboarding.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "ui/kit/Appearance.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

namespace {

// The visible item of a class whose "text" is `text`, by the visual tree
// (the open menu lies in the window's overlay).
QQuickItem *findText(QQuickItem *in, const char *className, const QString &text)
{
    for (QQuickItem *child : in->childItems()) {
        // The class name is matched as a part, since QML adds a suffix to the names of types it
        // generates. isVisible() is also false below a hidden parent, so nothing inside a hidden
        // menu is found. `in` itself is never tested, only what lies below it.
        if (child->isVisible() && QByteArray(child->metaObject()->className()).contains(className) &&
            child->property("text").toString() == text)
            return child;
        if (QQuickItem *found = findText(child, className, text))
            return found;
    }
    return nullptr;
}

// Searches depth first and returns the first match, or null. Unlike findText() it also returns
// hidden items, so a caller that needs a visible one has to check that itself.
QQuickItem *findNamed(QQuickItem *in, const QString &name)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

void click(QQuickWindow *window, QQuickItem *item)
{
    // Scene coordinates are what mouseClick() expects for a window. An item of 60 by 24 whose
    // corner is at (100, 0) is clicked at (130, 12).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

class MenuBarTests : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        AppTestSupport::clearSettings();
        Appearance::shared().setSetting(AppAppearance::light);
        // The "Actual Size" row relies on this: its entry is expected to be disabled at a scale of
        // 1.0.
        InterfaceZoom::shared().setScale(1.0);
        // Stored data outlives a test, and the tests that wait for the signed-out phase must not
        // start with what another one saved.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
    }

    void openMenuShowsItsItemsWithTheirKeys_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("enabled");
        // Signed out: the zoom works, what needs an account is off.
        QTest::newRow("View") << "View"
                              << "Zoom In"
                              << "Ctrl+=" << true;
        QTest::newRow("View, at actual size") << "View"
                                              << "Actual Size"
                                              << "Ctrl+0" << false;
        QTest::newRow("Mailbox") << "Mailbox"
                                 << "Done"
                                 << "Ctrl+6" << true;
        QTest::newRow("Message") << "Message"
                                 << "Mark as Read/Unread"
                                 << "Ctrl+Shift+U" << false;
        QTest::newRow("Mailbox, dark") << "Mailbox"
                                       << "Done"
                                       << "Ctrl+6" << true;
        QTest::newRow("Message, dark") << "Message"
                                       << "Mark as Read/Unread"
                                       << "Ctrl+Shift+U" << false;
    }
    void openMenuShowsItsItemsWithTheirKeys()
    {
        QFETCH(QString, menu);
        QFETCH(QString, item);
        QFETCH(QString, keys);
        QFETCH(bool, enabled);
        // The look comes from the row's name, not from a column: renaming a row so that it no
        // longer ends in "dark" makes it run in light.
        const bool dark = QString(QTest::currentDataTag()).endsWith(QLatin1String("dark"));
        if (dark)
            Appearance::shared().setSettingText(QStringLiteral("dark"));
        QuernholdApp app(nullptr);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Which entries are enabled depends on the accounts, so the menu is opened only after the
        // launch has settled.
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);
        QQuickItem *bar = findNamed(window->contentItem(), "menuBar");
        QVERIFY(bar);
        QCOMPARE(bar->y(), 0.0);
        QQuickItem *title = nullptr;
        // The inner parentheses make the assignment the tested value: the search is repeated until
        // it finds the title, and `title` keeps the result.
        QTRY_VERIFY((title = findText(bar, "MenuBarItem", menu)));
        click(window, title);
        QQuickItem *entry = nullptr;
        // Searched from the window's content item, as the open menu isn't a child of the bar.
        QTRY_VERIFY((entry = findText(window->contentItem(), "CommandMenuItem", item)));
        // Its menu has faded in.
        QQuickItem *popup = entry;
        // Climbs from the entry to the popup that holds it, because the fade is on the popup and
        // the entry's own opacity doesn't show it. Without such a parent the loop ends at null and
        // the check below fails.
        while (popup && !QByteArray(popup->metaObject()->className()).contains("PopupItem"))
            popup = popup->parentItem();
        QVERIFY(popup);
        // Both pixel checks further down need the final colours, so the grab has to wait for full
        // opacity.
        QTRY_COMPARE(popup->opacity(), 1.0);
        QCOMPARE(entry->isEnabled(), enabled);
        QQuickItem *shortcut = findNamed(entry, "shortcutText");
        QVERIFY(shortcut && shortcut->isVisible());
        QCOMPARE(shortcut->property("text").toString(), keys);
        // The title ends before its keys begin.
        QQuickItem *name = findNamed(entry, "titleText");
        QVERIFY(name);
        // Compares the title's right edge with the left edge of the keys, both in scene
        // coordinates, so a long title that runs into its shortcut fails.
        QVERIFY(name->mapToScene(QPointF(name->width(), 0)).x() < shortcut->mapToScene(QPointF(0, 0)).x());
        // The menu draws below the bar, over the window's content.
        const QRectF area = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
        QVERIFY(area.top() >= bar->height());
        const QImage image = AppTestSupport::grab(window);
        // The comma with its space is replaced before single spaces, so "Mailbox, dark" becomes
        // "menu-Mailbox-dark" and not "menu-Mailbox,-dark".
        AppTestSupport::saveScreenshot(image, QStringLiteral("menu-") + QString(QTest::currentDataTag()).replace(", ", "-").replace(' ', '-'));
        int ink = 0;
        // Two pixels are left out on each side, so the entry's edges and its neighbours don't
        // count as text.
        for (int y = int(area.top()) + 2; y < int(area.bottom()) - 2; ++y) {
            for (int x = int(area.left()) + 2; x < int(area.right()) - 2; ++x) {
                // Text, also the dimmed text of a disabled item, on the menu's
                // light or dark ground.
                if (dark ? qGray(image.pixel(x, y)) > 60 : qGray(image.pixel(x, y)) < 220)
                    ++ink;
            }
        }
        // An entry can have the right properties and still draw nothing; more than 30 contrasting
        // pixels show that it was painted.
        QVERIFY2(ink > 30, qPrintable(QString::number(ink)));
        // The menu's ground follows the look.
        QCOMPARE(qGray(image.pixel(int(area.right()) - 2, int(area.top()) + 2)) < 128, dark);
    }

    void shortcutsActWithTheMenusClosed()
    {
        QuernholdApp app(nullptr);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The shortcuts are tested with the window active, so the keys are sent only after
        // activation has been confirmed.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
        // QCOMPARE compares floating-point numbers with a tolerance, so rounding in steps of 0.1
        // doesn't matter.
        QCOMPARE(InterfaceZoom::shared().scale(), 1.1);
        QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
        // Two steps down from 1.1 pass 1.0 and end at 0.9, which leaves Ctrl+0 below something to
        // reset.
        QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(InterfaceZoom::shared().scale(), 0.9);
        QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(InterfaceZoom::shared().scale(), 1.0);
    }

    void shortcutsStayWhenTheMenusAreMadeAnew()
    {
        // Two accounts from an earlier run, without sessions: once launched
        // they add their items, and the menus are made anew.
        AccountsStore::Options options;
        options.root = AppConfig::standard();
        options.keychain = std::make_shared<MemoryKeychain>();
        // Saved before the app is built, so that its launch finds both accounts. The second
        // argument makes u1 the active one, which lets the switch to u2 at the end show.
        AccountRegistry{{"u1", "u2"}, QStringLiteral("u1")}.save(*options.root);
        for (const char *userId : {"u1", "u2"})
            options.root->account(userId);
        Onboarding::setState(Onboarding::State::done);
        QuernholdApp app(nullptr, options);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::Ready);
        // The command for an account exists only after the launch has added it, so this wait puts
        // the key presses below after that change.
        QTRY_VERIFY(app.commands()->command("account.1").has_value());
        QQuickItem *bar = findNamed(window->contentItem(), "menuBar");
        QTRY_VERIFY(findText(bar, "MenuBarItem", "Mailbox"));
        // Zoom In was there before the accounts came, so this checks that an old shortcut still
        // works; Alt+2 below checks one that came with them.
        QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(InterfaceZoom::shared().scale(), 1.1);
        QTest::keyClick(window, Qt::Key_2, Qt::AltModifier);
        QCOMPARE(app.accounts()->active()->userId(), QStringLiteral("u2"));
        InterfaceZoom::shared().setScale(1.0);
    }

    void everyWindowHasTheMenuBar()
    {
        QuernholdApp app(nullptr);
        const QJsonObject request{{QStringLiteral("userId"), QStringLiteral("u1")},
                                  {QStringLiteral("draft"), QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}}};
        // Both windows are opened while the list is built, before the first pass of the loop, so
        // each is checked with the other already open.
        for (QQuickWindow *window : {app.windows()->openComposeWindow(request), app.windows()->openSettingsWindow()}) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QQuickItem *bar = findNamed(window->contentItem(), "menuBar");
            QVERIFY(bar);
            // The titles are looked for with retries, as they may appear after the bar itself. The
            // menu's name is passed as the message, so a failure says which one is absent.
            for (const char *menu : {"Quernhold", "File", "View", "Mailbox", "Message", "Window"})
                QTRY_VERIFY2(findText(bar, "MenuBarItem", menu), menu);
        }
    }
};

QH_TEST(MenuBarTests)
#include "MenuBarTests.moc"
