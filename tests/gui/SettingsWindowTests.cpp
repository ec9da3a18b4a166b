#include "AppTestSupport.h"
#include "SignedInApp.h"
#include "FrameCounter.h"
#include "TestMain.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "database/MailDatabase.h"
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

#include <QAccessible>
#include <QGuiApplication>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QPointer>
#include <QRegularExpression>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

extern Q_DECL_IMPORT quintptr qtHookData[];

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
    nextFrame(window, 1000);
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

// Shown where a person sees it: visible, of some size, inside the window.
bool onScreen(QQuickWindow *window, const QString &name)
{
    QQuickItem *found = window ? findShown(window->contentItem(), name) : nullptr;
    if (!found || found->width() < 1 || found->height() < 1)
        return false;
    const QRectF area = found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
    return QRectF(0, 0, window->width(), window->height()).contains(area.center());
}

void typeInto(QQuickWindow *window, QQuickItem *field, const QString &text)
{
    click(window, field);
    QTRY_VERIFY(field->hasActiveFocus() || window->activeFocusItem() != nullptr);
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Whether a shown text under `in` reads exactly `text`.
bool showsText(QQuickItem *in, const QString &text)
{
    for (QQuickItem *child : in->childItems()) {
        if (!child->isVisible())
            continue;
        if ((child->inherits("QQuickText") || child->inherits("QQuickTextEdit"))
            && child->property("text").toString() == text && child->width() > 0)
            return true;
        if (showsText(child, text))
            return true;
    }
    return false;
}

// The first shown button or menu entry whose text is `text`.
QQuickItem *findShownText(QQuickItem *in, const QString &text)
{
    for (QQuickItem *child : in->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->inherits("QQuickAbstractButton") && child->property("text").toString() == text)
            return child;
        if (QQuickItem *found = findShownText(child, text))
            return found;
    }
    return nullptr;
}

// What a person operates: buttons, switches, tabs, text fields.
bool isControl(const QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput")
           || item->inherits("QQuickTextEdit") || item->inherits("QQuickComboBox");
}

// Every shown control under `in` that a screen reader could not name, with
// its class and object name.
QStringList unnamedControls(QQuickItem *in)
{
    QStringList found;
    for (QQuickItem *child : in->childItems()) {
        if (!child->isVisible())
            continue;
        if (isControl(child)) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(child);
            if (!accessible || accessible->role() == QAccessible::NoRole
                || accessible->text(QAccessible::Name).trimmed().isEmpty())
                found << QStringLiteral("%1 \"%2\" (role %3)")
                             .arg(child->metaObject()->className(), child->objectName())
                             .arg(accessible ? int(accessible->role()) : -1);
        }
        found << unnamedControls(child);
    }
    return found;
}

// How many items under `in` have a name starting with `prefix`.
int madeNamed(QQuickItem *in, const QString &prefix)
{
    int made = 0;
    for (QQuickItem *child : in->childItems())
        made += (child->objectName().startsWith(prefix) ? 1 : 0) + madeNamed(child, prefix);
    return made;
}

// Whether the switch of the row named `row` shows off. The rows are made
// again when a label changes: while the row is away it does not count as off.
bool switchedOff(QQuickWindow *window, const QString &row)
{
    QQuickItem *shownRow = findShown(window->contentItem(), row);
    QQuickItem *toggle = shownRow ? find(shownRow, QStringLiteral("activeSwitch")) : nullptr;
    return toggle && !toggle->property("checked").toBool();
}

// Whether all of `name` lies inside the window, as a click anywhere on it
// needs.
bool whollyOnScreen(QQuickWindow *window, const QString &name)
{
    QQuickItem *found = window ? findShown(window->contentItem(), name) : nullptr;
    return found && onScreen(window, name)
           && QRectF(0, 0, window->width(), window->height())
                  .contains(found->mapRectToScene(QRectF(0, 0, found->width(), found->height())));
}

// Whether `item` keeps its place over a few frames in a row: what is laid out
// again after a scroll may still move it.
bool restsBetweenFrames(QQuickWindow *window, QQuickItem *item)
{
    const QPointer<QQuickItem> watched = item;
    for (int still = 0, frame = 0; frame < 200 && watched; ++frame) {
        const QPointF at = watched->mapToScene(QPointF());
        settle(window);
        if (!watched)
            return false;
        still = watched->mapToScene(QPointF()) == at ? still + 1 : 0;
        if (still == 3)
            return true;
    }
    return false;
}

// Scrolls low in `window` (below the About you field, which scrolls by
// itself) by short two-finger strokes on a touchpad until `name` rests on
// screen (`whole`: all of it), as a person scrolls to a row before clicking
// it. A stroke moves a list by its pixels and stops (the first of them only
// starts the drag); a wheel's notches would set it flicking on, by a distance
// that depends on how fast the machine delivers them, and carry the row past
// the window under load.
bool wheelUntilOnScreen(QQuickWindow *window, const QString &name, bool whole = false)
{
    const QPointF centre(window->width() / 2.0, window->height() * 0.85);
    static ulong time = 0;
    const auto stroke = [&](Qt::ScrollPhase phase, int pixels) {
        QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(0, pixels), QPoint(0, pixels), Qt::NoButton,
                          Qt::NoModifier, phase, false, Qt::MouseEventSynthesizedBySystem);
        // The list takes its speed from the events' times.
        time += 50;
        wheel.setTimestamp(time);
        QGuiApplication::sendEvent(window, &wheel);
    };
    const auto there = [&] { return whole ? whollyOnScreen(window, name) : onScreen(window, name); };
    for (int step = 0; step < 200; ++step) {
        QQuickItem *row = findShown(window->contentItem(), name);
        if (row && there() && restsBetweenFrames(window, row) && there())
            return true;
        stroke(Qt::ScrollBegin, 0);
        for (int i = 0; i < 4; ++i)
            stroke(Qt::ScrollUpdate, -40);
        stroke(Qt::ScrollEnd, 0);
        settle(window);
    }
    return false;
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

// Every QObject made while it is alive and not yet destroyed, on any thread,
// through the hooks Qt calls for each object made and destroyed.
class MadeObjects {
public:
    MadeObjects()
    {
        current = this;
        previousAdd = qtHookData[addHook];
        previousRemove = qtHookData[removeHook];
        qtHookData[addHook] = reinterpret_cast<quintptr>(&added);
        qtHookData[removeHook] = reinterpret_cast<quintptr>(&removed);
    }
    ~MadeObjects()
    {
        qtHookData[addHook] = previousAdd;
        qtHookData[removeHook] = previousRemove;
        current = nullptr;
    }
    MadeObjects(const MadeObjects &) = delete;
    MadeObjects &operator=(const MadeObjects &) = delete;

    // The class names of the objects still alive on this thread that are or
    // belong to a window, with how many of each. (Timers and network
    // objects of the running account come and go on their own.)
    QMap<QString, int> aliveOfWindows() const
    {
        const QMutexLocker locker(&mutex);
        QMap<QString, int> classes;
        for (QObject *object : live) {
            if (object->thread() != QThread::currentThread())
                continue;
            const QMetaObject *meta = object->metaObject();
            const bool ofAWindow = object->inherits("QQuickItem") || object->inherits("QWindow")
                                   || object->inherits("QQmlContext") || object->inherits("QAbstractItemModel")
                                   || QByteArray(meta->className()).endsWith("Model")
                                   || QByteArray(meta->className()).contains("_QMLTYPE_");
            if (ofAWindow)
                ++classes[QString::fromLatin1(meta->className())];
        }
        return classes;
    }

private:
    // Their places in Qt's hook table.
    static constexpr int addHook = 3;
    static constexpr int removeHook = 4;
    using Hook = void (*)(QObject *);

    static void added(QObject *object)
    {
        if (!current)
            return;
        {
            const QMutexLocker locker(&current->mutex);
            current->live.insert(object);
        }
        if (current->previousAdd)
            reinterpret_cast<Hook>(current->previousAdd)(object);
    }
    static void removed(QObject *object)
    {
        if (!current)
            return;
        {
            const QMutexLocker locker(&current->mutex);
            current->live.remove(object);
        }
        if (current->previousRemove)
            reinterpret_cast<Hook>(current->previousRemove)(object);
    }

    static inline MadeObjects *current = nullptr;
    mutable QMutex mutex;
    QSet<QObject *> live;
    quintptr previousAdd = 0;
    quintptr previousRemove = 0;
};

} // namespace

class SettingsWindowTests : public QObject {
    Q_OBJECT

private slots:
    // As with a screen reader running: the controls make their accessible
    // parts as they are made.
    void initTestCase() { QAccessible::setActive(true); }
    void cleanupTestCase() { QAccessible::setActive(false); }

    void init()
    {
        SignedInApp::forgetEverything();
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

    void everyTabAtBothZooms_data() { AppTestSupport::zoomsAndAppearances(); }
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
        // Each tab with controls that must show on it: a card whose rows
        // were made while it was hidden once stayed empty.
        struct Tab {
            QString tab, page;
            QStringList controls;
        };
        const QList<Tab> tabs{
            {"tabGeneral", "generalSettings", {"appearancePicker", "handsFreeSwitch", "notificationsPicker"}},
            {"tabSmartLabels", "smartLabelsSettings", {"newLabel", "noSmartLabels"}},
            {"tabAutoDrafts", "autoDraftsSettings", {"autoDraftsSwitch", "aboutYou"}},
            {"tabAccount", "accountSettings", {"addAccount", "signOut_u1"}}};
        for (const Tab &tab : tabs) {
            click(settings, item(settings, tab.tab));
            QTRY_VERIFY2(shown(settings, tab.page), qPrintable(tab.page));
            for (const QString &control : tab.controls)
                QTRY_VERIFY2(onScreen(settings, control), qPrintable(control));
            QTest::qWait(300);
            const QImage image = AppTestSupport::grab(settings);
            QCOMPARE(looksDark(settings), appearance == QLatin1String("dark"));
            QCOMPARE(settings->size(), size);
            const QStringList unnamed = unnamedControls(settings->contentItem());
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
            const QString page = tab.page;
            AppTestSupport::saveScreenshot(
                image, QStringLiteral("settings-%1-zoom-%2-%3").arg(page).arg(zoom, 0, 'f', 1).arg(appearance));
        }
        // Fixed sizes: the zoom leaves the window as it is.
        QCOMPARE(size.width(), 560);
    }

    // A label "Invoices" is tried, made, sorts the inbox with progress and
    // Stop, is switched off and removed, by clicks and keys against the
    // stand-in.
    void aSmartLabelFromTrialToRemoval()
    {
        SignedInApp running(50);
        QVERIFY(running.start());
        // More inbox conversations than the newest hundred that a save sorts.
        running.cloud.addIncoming(150);
        QVERIFY(running.signIn("u1"));
        MailStore *store = running.app->accounts()->active();
        // The save below sorts the mail there is: the first sync is over
        // first (a save during it could find nothing yet to sort).
        QTRY_VERIFY_WITH_TIMEOUT(!store->syncStatus().isInitialSync
                                     && store->syncStatus().phase == SyncStatus::Phase::idle
                                     && store->counts().inboxTotal >= 150,
                                 30000);
        QQuickWindow *settings = running.openSettings();
        QVERIFY(settings);
        click(settings, item(settings, "tabSmartLabels"));
        QTRY_VERIFY(onScreen(settings, "noSmartLabels"));

        click(settings, item(settings, "newLabel"));
        QTRY_VERIFY(onScreen(settings, "labelName"));
        typeInto(settings, findShown(settings->contentItem(), "labelName"), QStringLiteral("Invoices"));
        QTRY_VERIFY(onScreen(settings, "labelDescription"));
        typeInto(settings, findShown(settings->contentItem(), "labelDescription"),
                 QStringLiteral("Invoices, receipts and payment reminders"));
        QQuickItem *test = findShown(settings->contentItem(), "testButton");
        QTRY_VERIFY(test->isEnabled());
        click(settings, test);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(settings, "testSummary"), 15000);
        const QString summary = findShown(settings->contentItem(), "testSummary")->property("text").toString();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^(\\d+ of \\d+ conversations match|No match in \\d+ conversations\\.)$"))
                .match(summary)
                .hasMatch(),
            qPrintable(summary));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(settings), QStringLiteral("settings-label-sheet-trial"));

        QQuickItem *create = findShown(settings->contentItem(), "saveButton");
        QCOMPARE(create->property("text").toString(), QStringLiteral("Create"));
        click(settings, create);
        QTRY_VERIFY(!shown(settings, "labelName"));
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(settings, "smartLabelRow_Invoices"), 15000);
        QVERIFY(!shown(settings, "noSmartLabels"));
        // The row draws its own name, description and state.
        QQuickItem *made = findShown(settings->contentItem(), "smartLabelRow_Invoices");
        QVERIFY(showsText(made, QStringLiteral("Invoices")));
        QVERIFY(showsText(made, QStringLiteral("Invoices, receipts and payment reminders")));
        QVERIFY(find(made, "activeSwitch")->property("checked").toBool());
        const auto hasInvoices = [store] {
            return std::any_of(store->userLabels().cbegin(), store->userLabels().cend(),
                               [](const LabelRecord &l) { return l.name == QLatin1String("Invoices"); });
        };
        QTRY_VERIFY(hasInvoices());
        // Saving sorts the newest conversations by itself; then the whole
        // inbox, slowed down so that its progress shows and Stop meets it.
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(settings, "sortResult"), 30000);
        QTRY_VERIFY(findShown(settings->contentItem(), "sortEntireInbox")->isEnabled());
        FakeCloud::Fault held;
        held.route = QStringLiteral("api/kestrova/v1/systemone");
        held.hold = true;
        held.times = -1;
        running.cloud.addFault(held);
        click(settings, findShown(settings->contentItem(), "sortEntireInbox"));
        QTRY_VERIFY(onScreen(settings, "dialogAction"));
        click(settings, findShown(settings->contentItem(), "dialogAction"));
        QTRY_VERIFY(onScreen(settings, "stopSort"));
        // The progress pushes the other labels down rather than lying over them.
        settle(settings);
        const auto sceneRect = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        QQuickItem *nextRow = findShown(settings->contentItem(), "otherLabelRow_Family");
        QVERIFY(nextRow);
        QVERIFY(sceneRect(findShown(settings->contentItem(), "stopSort")).bottom() <= sceneRect(nextRow).top());
        AppTestSupport::saveScreenshot(AppTestSupport::grab(settings), QStringLiteral("settings-label-sorting"));
        click(settings, findShown(settings->contentItem(), "stopSort"));
        running.cloud.clearFaults();
        running.cloud.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!shown(settings, "stopSort"), 15000);
        QTRY_VERIFY(onScreen(settings, "sortResult"));
        QCOMPARE(findShown(settings->contentItem(), "sortResult")->property("text").toString(),
                 QStringLiteral("Stopped. Labels already applied are kept."));

        // Switched off at its row, then removed through its editor.
        QQuickItem *row = findShown(settings->contentItem(), "smartLabelRow_Invoices");
        QVERIFY(row->property("isEnabled").toBool());
        click(settings, find(row, "activeSwitch"));
        QTRY_VERIFY(switchedOff(settings, "smartLabelRow_Invoices"));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(settings), QStringLiteral("settings-label-off"));
        row = findShown(settings->contentItem(), "smartLabelRow_Invoices");
        const QPointF centre = row->mapToScene(QPointF(row->width() / 3, row->height() / 2));
        QTest::mouseDClick(settings, Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(onScreen(settings, "removeButton"));
        QTRY_VERIFY(onScreen(settings, "sheetCancel"));
        click(settings, findShown(settings->contentItem(), "sheetCancel"));
        QTRY_VERIFY(!shown(settings, "removeButton"));
        click(settings, find(findShown(settings->contentItem(), "smartLabelRow_Invoices"), "rowMenu"));
        QQuickItem *removeEntry = nullptr;
        QTRY_VERIFY((removeEntry = findShownText(settings->contentItem(), QStringLiteral("Remove Label…"))));
        click(settings, removeEntry);
        QTRY_VERIFY(onScreen(settings, "dialogAction"));
        click(settings, findShown(settings->contentItem(), "dialogAction"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown(settings, "smartLabelRow_Invoices"), 15000);
        QTRY_VERIFY(!hasInvoices());
        QTRY_VERIFY(onScreen(settings, "noSmartLabels"));
    }

    // An account with many labels: the lists make the rows in view only and
    // the rest as they scroll in, each working as the first ones do.
    void manyLabelsScroll_data() { AppTestSupport::zoomsAndAppearances(); }
    void manyLabelsScroll()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        Appearance::shared().setSettingText(appearance);
        InterfaceZoom::shared().setScale(zoom);
        constexpr int labels = 40;
        const auto topic = [](int i) { return QStringLiteral("Topic %1").arg(i, 2, 10, QLatin1Char('0')); };
        SignedInApp running;
        QVERIFY(running.start());
        running.cloud.withMailbox([&](FakeMailbox &mailbox) {
            for (int i = 0; i < labels; ++i) {
                QJsonObject body{{QStringLiteral("name"), topic(i)}};
                if (i % 3 == 0)
                    body.insert(QStringLiteral("color"), QJsonObject{{QStringLiteral("backgroundColor"), "#16a766"},
                                                                     {QStringLiteral("textColor"), "#ffffff"}});
                mailbox.createLabel(body);
            }
        });
        QVERIFY(running.signIn("u1"));
        MailStore *store = running.app->accounts()->active();
        QTRY_VERIFY_WITH_TIMEOUT(store->userLabels().size() >= labels, 15000);
        // Every other label a smart label, the first of them off.
        store->backend()->database()->pool().writeBlocking([&](Database &db) {
            for (const LabelRecord &label : store->userLabels()) {
                const int i = label.name.mid(6).toInt();
                if (label.name.startsWith(QLatin1String("Topic ")) && i % 2 == 0)
                    db.execute(QStringLiteral("INSERT INTO smart_labels (label_id, description, is_enabled, "
                                              "created_at) VALUES (?, ?, ?, 0)"),
                               label.id, QStringLiteral("Mail about topic %1").arg(i), i != 0);
            }
        });
        QQuickWindow *settings = running.openSettings();
        QVERIFY(settings);
        click(settings, item(settings, "tabSmartLabels"));
        QTRY_VERIFY(onScreen(settings, "smartLabelRow_" + topic(0)));
        QVERIFY(!shown(settings, "noSmartLabels"));
        QVERIFY(showsText(findShown(settings->contentItem(), "smartLabelRow_" + topic(2)),
                          QStringLiteral("Mail about topic 2")));
        const int made =
            madeNamed(settings->contentItem(), "smartLabelRow_") + madeNamed(settings->contentItem(), "otherLabelRow_");
        QVERIFY2(made < labels, qPrintable(QString::number(made)));
        const QString suffix = QStringLiteral("zoom-%1-%2").arg(zoom, 0, 'f', 1).arg(appearance);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(settings), "settings-many-labels-top-" + suffix);

        // The last smart label, made as it scrolls in, switches off.
        QVERIFY(wheelUntilOnScreen(settings, "smartLabelRow_" + topic(38)));
        QQuickItem *last = findShown(settings->contentItem(), "smartLabelRow_" + topic(38));
        QVERIFY(find(last, "activeSwitch")->property("checked").toBool());
        click(settings, find(last, "activeSwitch"));
        QTRY_VERIFY(switchedOff(settings, "smartLabelRow_" + topic(38)));
        // Between the lists: the footer, the sort section and the other
        // labels' heading; the list ends with the last other label.
        QVERIFY(wheelUntilOnScreen(settings, "otherLabelRow_" + topic(1)));
        QVERIFY(showsText(settings->contentItem(), QStringLiteral("Other Gmail Labels")));
        QVERIFY(onScreen(settings, "sortEntireInbox"));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(settings), "settings-many-labels-between-" + suffix);
        // Wholly in view: a row cut by the window's edge may take the
        // double click below its visible part.
        QVERIFY(wheelUntilOnScreen(settings, "otherLabelRow_" + topic(39), true));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(settings), "settings-many-labels-end-" + suffix);
        // A double click on a label made late sets it up in the editor.
        QQuickItem *other = findShown(settings->contentItem(), "otherLabelRow_" + topic(39));
        QTest::mouseDClick(settings, Qt::LeftButton, {},
                           other->mapToScene(QPointF(other->width() / 3, other->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(settings, "sheetCancel"), 15000);
        QQuickItem *sheet = findShown(settings->contentItem(), "sheetCancel");
        while (sheet->parentItem() && !sheet->parentItem()->inherits("QQuickOverlay"))
            sheet = sheet->parentItem();
        QVERIFY(showsText(sheet, topic(39)));
        click(settings, findShown(settings->contentItem(), "sheetCancel"));
        QTRY_VERIFY(!shown(settings, "sheetCancel"));

        // The auto drafts' label list: its last switch, made as it scrolls in.
        click(settings, item(settings, "tabAutoDrafts"));
        QTRY_VERIFY(onScreen(settings, "aboutYou"));
        QTRY_VERIFY(item(settings, "autoDraftsSwitch")->isEnabled());
        QVERIFY(madeNamed(settings->contentItem(), "exclude_") < labels);
        QVERIFY(wheelUntilOnScreen(settings, "exclude_" + topic(39)));
        click(settings, findShown(settings->contentItem(), "exclude_" + topic(39)));
        QTRY_VERIFY(findShown(settings->contentItem(), "exclude_" + topic(39))->property("checked").toBool());
        AppTestSupport::saveScreenshot(AppTestSupport::grab(settings), "settings-many-labels-drafts-" + suffix);
        AutoDrafts &drafts = store->backend()->autoDrafts();
        const auto excluded = [&] {
            const QStringList ids = blockOn(drafts.settings()).excludedLabelIds;
            return ids.size() == 1
                   && std::any_of(store->userLabels().cbegin(), store->userLabels().cend(),
                                  [&](const LabelRecord &l) { return l.id == ids.first() && l.name == topic(39); });
        };
        QTRY_VERIFY(excluded());
    }

    // A closed window takes everything it made with it: opened and closed
    // again and again, on every tab, it leaves no window, pane, model or
    // item behind.
    void closedWindowsLeaveNothing()
    {
        SignedInApp running;
        QVERIFY(running.start());
        QVERIFY(running.signIn("u1"));
        const auto cycle = [&] {
            QQuickWindow *settings = running.openSettings();
            QVERIFY(settings);
            for (const char *tab : {"tabGeneral", "tabSmartLabels", "tabAutoDrafts", "tabAccount"}) {
                click(settings, item(settings, tab));
                settle(settings);
            }
            QPointer<QQuickWindow> closing(settings);
            settings->close();
            QTRY_VERIFY(closing.isNull());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // The first window fills what the application keeps for every
        // window after it.
        cycle();
        MadeObjects made;
        for (int i = 0; i < 3; ++i)
            cycle();
        // What only script values still held goes with the next collection.
        running.app->engine().collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QMap<QString, int> left = made.aliveOfWindows();
        QString listed;
        for (auto it = left.cbegin(); it != left.cend(); ++it)
            listed += QStringLiteral(" %1 x%2").arg(it.key()).arg(it.value());
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left behind:") + listed));
    }

    // Choices made in the window are back after a restart; About you typed
    // and the window closed at once is kept.
    void choicesSurviveARestart()
    {
        SignedInApp running;
        QVERIFY(running.start());
        QVERIFY(running.signIn("u1"));
        QQuickWindow *settings = running.openSettings();
        QVERIFY(settings);
        click(settings, item(settings, "handsFreeSwitch"));
        QTRY_VERIFY(AppSettings::shared().voiceHandsFree());
        click(settings, item(settings, "appearancePicker")->childItems().at(2));
        QTRY_COMPARE(AppSettings::shared().appearanceText(), QStringLiteral("dark"));
        click(settings, item(settings, "tabAutoDrafts"));
        QTRY_VERIFY(onScreen(settings, "autoDraftsSwitch"));
        QTRY_VERIFY(item(settings, "autoDraftsSwitch")->isEnabled());
        click(settings, item(settings, "autoDraftsSwitch"));
        typeInto(settings, item(settings, "aboutYou"), QStringLiteral("Support lead, short replies"));
        // Closed before the save delay has passed.
        QPointer<QQuickWindow> closing(settings);
        settings->close();
        QTRY_VERIFY(closing.isNull());
        AutoDrafts &drafts = running.app->accounts()->active()->backend()->autoDrafts();
        QTRY_COMPARE(blockOn(drafts.settings()).about, QStringLiteral("Support lead, short replies"));
        QVERIFY(blockOn(drafts.settings()).isEnabled);

        QVERIFY(running.restart());
        QTRY_VERIFY(running.app->accounts()->active());
        QVERIFY(AppSettings::shared().voiceHandsFree());
        settings = running.openSettings();
        QVERIFY(settings);
        QTRY_VERIFY(item(settings, "handsFreeSwitch")->property("checked").toBool());
        QTRY_VERIFY(looksDark(settings));
        click(settings, item(settings, "tabAutoDrafts"));
        QTRY_VERIFY(onScreen(settings, "aboutYou"));
        QTRY_COMPARE(item(settings, "aboutYou")->property("text").toString(),
                     QStringLiteral("Support lead, short replies"));
        QVERIFY(item(settings, "autoDraftsSwitch")->property("checked").toBool());
    }
};

QH_TEST(SettingsWindowTests)
#include "SettingsWindowTests.moc"
