/*
 * Runs the main mail window as a user would, with keys typed through the X server and some mouse
 * clicks, and checks the outcome in the store, in the window's items and in the fake cloud.
 * initTestCase signs in u1 and then u2 and ends with u1 active and its list loaded. The tests
 * share that one running app in declaration order, so those that trash, search, switch accounts or
 * break the sync also undo it. Keys, layout and sync take effect later, hence the polling with
 * QTRY checks instead of immediate ones.
 */
#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"

#include "FakeCloud.h"
#include "MailWindowSupport.h"
#include "SignedInApp.h"

#include "account/Keychain.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/SignInFlow.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/Appearance.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace MailWindowSupport;

// The window at its smallest, at `zoom` in `appearance`, while this
// lives; then back to its size at 1.0 in light, also after a failed check.
struct SmallestWindow {
    QQuickWindow *window;
    // The size to return to, taken before the constructor resizes the window.
    QSize before;
    SmallestWindow(QQuickWindow *shown, double zoom, const QString &appearance) : window(shown), before(shown->size())
    {
        Appearance::shared().setReduceMotion(true);
        Appearance::shared().setSettingText(appearance);
        InterfaceZoom::shared().setScale(zoom);
        // The resize is a request that the window system carries out later, so tests wait for 1024
        // by 680 before they measure.
        window->resize(1024, 680);
    }
    // Runs on every way out of the test function, including the early return of a failed check, so
    // the next row does not inherit this one's zoom, look or size.
    ~SmallestWindow()
    {
        window->resize(before);
        // Waits for the old size, since the next test would otherwise measure a window still
        // changing; if it does not come, a warning is all that is left to give here.
        if (!QTest::qWaitFor([this] { return window->size() == before; }))
            qWarning("the main window did not return to its size");
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }
};

// The main window against the stand-in, with two accounts signed in through
// its browser sign-in, driven by keys typed into the X server.
class MailWindowTests : public QObject {
    Q_OBJECT

    SignedInApp m_running{30};
    // The application's parts by the names the tests use.
    FakeCloud &m_cloud = m_running.cloud;
    // These are references into m_running, so they see the objects it puts there later, when it
    // starts.
    std::shared_ptr<MemoryKeychain> &m_keychain = m_running.keychain;
    std::unique_ptr<QuernholdApp> &m_app = m_running.app;
    // A reference to the pointer itself, so it follows whatever window m_running holds; item()
    // needs that window to exist.
    QQuickWindow *&m_window = m_running.main;

    // Null when there is no such item, and a hidden item counts as found, so callers check
    // isVisible() where it matters.
    QQuickItem *item(const QString &name) { return find(m_window->contentItem(), name); }
    // Belongs to the account active at the time of the call and may be null before the first
    // sign-in; ask again after a switch instead of keeping the pointer.
    MailStore *store() { return m_app->accounts()->active(); }
    // The thread ids in list order, as a copy: it does not follow later changes, so polling checks
    // call it anew.
    QStringList rows()
    {
        QStringList ids;
        for (const ThreadSummary &t : store()->threads())
            ids << t.record.id;
        return ids;
    }
    // True once the browser sign-in has succeeded and the active account shows a loaded list with
    // at least one thread. The store is fetched again at each poll, because signing in changes
    // which one is active.
    bool signIn(const QString &userId, SignIn::Source source)
    {
        return m_running.signInThroughBrowser(userId, source)
               && QTest::qWaitFor([&] { return store() && store()->isListLoaded() && !store()->threads().isEmpty(); },
                                  30000);
    }
    // Typed keys go to whichever window has the focus, so this one must be active. The check
    // returns from this helper alone; the failure is recorded, but the caller runs on.
    void activate()
    {
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    // What the cloud holds for a thread of u1, read from the thread's first message; a thread
    // without messages gives an empty list.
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
        SignedInApp::forgetEverything();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        m_running.browserSignIn = true;
        QVERIFY(m_running.start());
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut, 10000);
        // The first account's inbox gets rows of its own; the generated
        // mailbox may keep few in the primary tab.
        m_cloud.addIncoming(6);
        m_cloud.addUser(2, 12, QStringLiteral("u2"));
        // The order of the two sign-ins decides the digits: u1 answers to alt+1 and u2 to alt+2.
        QVERIFY(signIn(QStringLiteral("u1"), SignIn::Source::welcome));
        QVERIFY(signIn(QStringLiteral("u2"), SignIn::Source::menu));
        activate();
        // The first key of the run, so a missing xdotool shows here: the process cannot start, its
        // result is not 0, and key() returns false.
        QVERIFY2(key(QStringLiteral("alt+1")), "xdotool is missing: run scripts/setup.sh");
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->activeUserIdText(), QStringLiteral("u1"), 10000);
        // Later tests take rows 0 and 1 by index without checking the count.
        QTRY_VERIFY_WITH_TIMEOUT(store()->isListLoaded() && rows().size() > 3, 20000);
        QTRY_VERIFY(item("threadList"));
    }

    void cleanupTestCase() { m_running.quit(); }

    // Runs before each test and each of its data rows, so keys reach the window even if the focus
    // went elsewhere in between.
    void init() { activate(); }

    void jAndKMoveTheCursor()
    {
        // With no cursor, the first j lands on row 0 and the second on row 1; k then goes back to
        // row 0.
        store()->setCursorID(std::nullopt);
        QVERIFY(key("j j"));
        QTRY_COMPARE(store()->cursorID(), std::optional<QString>(rows().at(1)));
        QVERIFY(key("k"));
        QTRY_COMPARE(store()->cursorID(), std::optional<QString>(rows().at(0)));
    }

    // Follows one change through both places: the row leaves the list, then the cloud's thread
    // loses its inbox label, and undo reverses both in the same order.
    void markDoneReachesTheCloudAndUndoes()
    {
        const QString first = rows().at(0);
        store()->setCursorID(first);
        QVERIFY(key("e"));
        QTRY_VERIFY(!rows().contains(first));
        // The cloud learns of the change after the list has shown it, so it gets a longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(!cloudLabels(first).contains(SystemLabel::inbox), 20000);
        QTRY_VERIFY(item("toast") && item("toast")->isVisible());
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("mail-window-marked-done"));
        QVERIFY(key("z"));
        QTRY_VERIFY(rows().contains(first));
        // Waits for the cloud too, so that the undo is complete and the following tests find the
        // same inbox.
        QTRY_VERIFY_WITH_TIMEOUT(cloudLabels(first).contains(SystemLabel::inbox), 20000);
    }

    // The second press takes the star off again. The summary is looked up at each poll and checked
    // for null, as the thread may be missing for a moment.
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
        // xdotool takes X key names, so "#" is written as numbersign.
        QVERIFY(key("numbersign"));
        // A popup is not an item in the window's visual tree, so item() would miss it; findChild
        // goes through the object tree instead.
        QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("confirmationDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(store()->pendingTrash() && dialog->property("opened").toBool());
        QTest::qWait(300); // the popup's entrance
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("mail-window-trash-question"));
        QVERIFY(key("j"));
        // Nothing is meant to happen, so there is no condition to poll for; the pause gives a
        // wrongly handled j time to move the cursor before the comparison.
        QTest::qWait(200);
        QCOMPARE(store()->cursorID(), std::optional<QString>(first));
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!store()->pendingTrash());
        // The pending question is cleared first and the popup hides after it, so each is awaited;
        // only then is the row's presence checked.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(rows().contains(first));
    }

    void slashTypesIntoTheSearchField()
    {
        QVERIFY(key("slash"));
        QTRY_VERIFY(store()->isSearchActive());
        // As list commands these would move the cursor; here they must arrive as the text "jk",
        // both in the store and in the field.
        QVERIFY(key("j k"));
        QTRY_COMPARE(store()->searchText(), QStringLiteral("jk"));
        QCOMPARE(item("searchField")->property("text").toString(), QStringLiteral("jk"));
        // Leaves the search, since the next tests need single letters to act as commands again.
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!store()->isSearchActive());
    }

    void altDigitSwitchesAccounts()
    {
        QVERIFY(key("alt+2"));
        QTRY_COMPARE(m_app->accounts()->activeUserIdText(), QStringLiteral("u2"));
        QTRY_VERIFY(m_window->title().startsWith("Inbox — "));
        // Back to u1, whose mailbox cloudLabels() and the session test work on; the list has to
        // load again before rows are used.
        QVERIFY(key("alt+1"));
        QTRY_COMPARE(m_app->accounts()->activeUserIdText(), QStringLiteral("u1"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->isListLoaded() && rows().size() > 3, 20000);
    }

    void failingSyncOffersRetry()
    {
        m_cloud.addFault({QString(), QStringLiteral("*"), 500, QByteArray("{}"), 0, false, false, false, -1});
        store()->refresh();
        QQuickItem *retry = nullptr;
        // The assignment inside the polled condition keeps the item from the last poll, which is
        // the one measured and clicked below.
        QTRY_VERIFY_WITH_TIMEOUT((retry = item("syncRetry")) && retry->isVisible(), 20000);
        QCOMPARE(item("syncLabel")->property("text").toString(), QStringLiteral("Sync failed"));
        // Lifted before the click, so that the retry meets a cloud that answers.
        m_cloud.clearFaults();
        // The button's centre in scene coordinates, which are the window coordinates that
        // mouseClick expects.
        const QPointF at = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at.toPoint());
        // The same pointer is read after the sync recovers, so the item must be hidden then and
        // not destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!retry->isVisible(), 60000);
    }

    void revokedSessionShowsTheBannerUntilSignedInAgain()
    {
        // Takes u1's session from the in-memory keychain, where it is stored as JSON, to learn the
        // token that the cloud is to reject.
        const QJsonObject session =
            QJsonDocument::fromJson(m_keychain->items.value(Keychain::sessionAccount(QStringLiteral("u1")))).object();
        // A missing or unreadable entry parses to an empty object and so to an empty token;
        // without this check the test would fail much later, waiting for a banner.
        QVERIFY(!session.value("token").toString().isEmpty());
        m_cloud.revokeToken(session.value("token").toString());
        store()->refresh();
        QQuickItem *banner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((banner = item("sessionBanner")) && banner->isVisible(), 20000);
        QTRY_COMPARE(item("syncLabel")->property("text").toString(), QStringLiteral("Signed out"));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("mail-window-session-expired"));
        // Makes the coming browser sign-in answer as u1, so that it renews this account's session.
        m_cloud.setNextSignInUser(QStringLiteral("u1"));
        QQuickItem *again = item("signInAgain");
        QVERIFY(again && again->isEnabled());
        const QPointF at = again->mapToScene(QPointF(again->width() / 2, again->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at.toPoint());
        // Either state will do: the sign-in may finish between two polls, and by then the banner
        // is already gone.
        QTRY_VERIFY(m_app->signIn()->isSigningIn() || !banner->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 30000);
    }

    // What a person sees, at both zoom levels in both looks.
    void screenshots_data() { AppTestSupport::zoomsAndAppearances(); }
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
        // Gives the layout time to settle at the new zoom before it is measured.
        QTest::qWait(300);
        QQuickItem *sidebar = item("sidebar");
        QVERIFY(sidebar);
        // 240 x zoom, as far as the window leaves the list its room.
        QVERIFY2(sidebar->width() >= 240 && sidebar->width() <= 240 * zoom,
                 qPrintable(QString::number(sidebar->width())));
        // At zoom 2 the bounds above allow 240 to 480; at 1.0 they meet, and the sidebar must be
        // exactly 240 wide.
        if (zoom == 1.0)
            QCOMPARE(sidebar->width(), 240.0);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window),
                                       QStringLiteral("mail-window-%1-%2").arg(zoom).arg(appearance));
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }

    // In the smallest window the panes share the room: at every zoom the
    // rows' dates and the last tab stay inside the list, and the subject
    // keeps a place.
    void smallestWindowFits_data() { screenshots_data(); }
    void smallestWindowFits()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        // Needs a name: an unnamed temporary would be destroyed at the end of this line and put
        // the window back before any measurement.
        const SmallestWindow smallest(m_window, zoom, appearance);
        QTRY_COMPARE(m_window->size(), QSize(1024, 680));
        QTRY_VERIFY(rows().size() > 1);
        store()->setCursorID(rows().at(1));
        store()->setSelectedThreadIDs({});
        QTest::qWait(300);

        QQuickItem *list = item("listLayer");
        QVERIFY(list && list->isVisible());
        const double right = list->mapToScene(QPointF(list->width(), 0)).x();
        QCOMPARE(right, 1024.0);
        // 0.69 of 1024 is 706.56, so whatever stands left of the list gets at most about 317
        // pixels, at any zoom.
        QVERIFY2(list->width() >= 1024 * 0.69, qPrintable(QString::number(list->width())));
        QList<QQuickItem *> dates;
        QList<QQuickItem *> subjects;
        QList<QQuickItem *> todo{list};
        // Walks the list's items with a stack instead of recursion. A hidden item is dropped
        // together with everything below it, so rows that are not shown do not count.
        while (!todo.isEmpty()) {
            QQuickItem *at = todo.takeLast();
            if (!at->isVisible())
                continue;
            if (at->objectName() == u"date")
                dates << at;
            if (at->objectName() == u"subject")
                subjects << at;
            todo << at->childItems();
        }
        // Without dates the loop below would pass having checked nothing.
        QVERIFY(dates.size() > 1);
        // Each date ends at least 22 x zoom before the list's right edge, with half a pixel for
        // rounding: at zoom 2 that is 980.5 at most.
        for (QQuickItem *date : dates)
            QVERIFY2(date->mapToScene(QPointF(date->width(), 0)).x() <= right - 22 * zoom + 0.5,
                     qPrintable(QString::number(date->mapToScene(QPointF(date->width(), 0)).x())));
        for (QQuickItem *subject : subjects)
            QVERIFY2(subject->width() >= 50 * zoom, qPrintable(QString::number(subject->width())));
        QQuickItem *tab = item("tab-Forums");
        QVERIFY(tab && tab->isVisible());
        QVERIFY2(tab->mapToScene(QPointF(tab->width(), 0)).x() <= right,
                 qPrintable(QString::number(tab->mapToScene(QPointF(tab->width(), 0)).x())));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window),
                                       QStringLiteral("mail-window-smallest-%1-%2").arg(zoom).arg(appearance));

        // The conversation takes the list's place, in the same room.
        store()->open(rows().at(1));
        QTRY_VERIFY_WITH_TIMEOUT(item("reader") && item("reader")->isVisible(), 10000);
        QTest::qWait(500);
        // Its toolbar's two ends do not meet.
        QQuickItem *next = find(item("reader"), "next");
        QQuickItem *star = find(item("reader"), "star");
        QVERIFY(next && star && next->isVisible() && star->isVisible());
        QVERIFY2(next->mapToScene(QPointF(next->width(), 0)).x() < star->mapToScene(QPointF(0, 0)).x(),
                 qPrintable(QStringLiteral("%1 %2")
                                .arg(next->mapToScene(QPointF(next->width(), 0)).x())
                                .arg(star->mapToScene(QPointF(0, 0)).x())));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window),
                                       QStringLiteral("mail-window-smallest-reader-%1-%2").arg(zoom).arg(appearance));
        // An empty path closes the conversation. The reader has to leave the item tree, not just
        // hide, before the next row starts from the list.
        store()->setPath({});
        QTRY_VERIFY(!item("reader"));
    }

    // The sidebar's rows end 12 x zoom above the sync footer; where they do
    // not all fit, the list scrolls far enough to show the last row whole.
    void sidebarRowsEndAboveTheFooter_data() { screenshots_data(); }
    void sidebarRowsEndAboveTheFooter()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        const SmallestWindow smallest(m_window, zoom, appearance);
        QTRY_COMPARE(m_window->size(), QSize(1024, 680));
        QTest::qWait(300);

        QQuickItem *list = item("sidebarRows");
        QQuickItem *footer = item("syncFooter");
        QQuickItem *label = find(footer, "syncLabel");
        QVERIFY(list && footer && label && label->isVisible());
        const double listTop = list->mapToScene(QPointF(0, 0)).y();
        const double listBottom = list->mapToScene(QPointF(0, list->height())).y();
        const double footerTop = footer->mapToScene(QPointF(0, 0)).y();
        // With half a pixel for rounding: at zoom 2 and a footer starting at 600, the rows must
        // end by 576.5.
        QVERIFY2(listBottom <= footerTop - 12 * zoom + 0.5,
                 qPrintable(QStringLiteral("rows end at %1, the footer begins at %2").arg(listBottom).arg(footerTop)));
        QVERIFY(label->mapToScene(QPointF(0, 0)).y() >= footerTop - 0.5);
        // In the smallest window the rows overflow at both zooms.
        const double contentHeight = list->property("contentHeight").toDouble();
        // The premise of the scrolling check: if everything fitted, the last row would be in view
        // without scrolling.
        QVERIFY2(contentHeight > list->height(),
                 qPrintable(QStringLiteral("%1 in %2").arg(contentHeight).arg(list->height())));

        // Called by name through the meta-object system, as the list view's C++ class is not part
        // of Qt's public interface.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTest::qWait(100);
        QQuickItem *last = nullptr;
        // A list view's rows are children of its content item, not of the view itself.
        auto *content = list->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        // Child order need not be row order, so the last row is the lowest one by y; hidden and
        // zero-height children are left out.
        for (QQuickItem *row : content->childItems()) {
            if (row->isVisible() && row->height() > 0 && (!last || row->y() > last->y()))
                last = row;
        }
        QVERIFY(last);
        // Confirms that the lowest row present is really the end of the list and not just the last
        // one created so far.
        QCOMPARE(last->property("title").toString(), QStringLiteral("Travel"));
        const double lastTop = last->mapToScene(QPointF(0, 0)).y();
        const double lastBottom = last->mapToScene(QPointF(0, last->height())).y();
        QVERIFY2(
            lastTop >= listTop - 0.5 && lastBottom <= listBottom + 0.5,
            qPrintable(
                QStringLiteral("last row %1-%2 in %3-%4").arg(lastTop).arg(lastBottom).arg(listTop).arg(listBottom)));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window),
                                       QStringLiteral("mail-window-sidebar-end-%1-%2").arg(zoom).arg(appearance));

        // Scrolls back to the top, so that the next data row starts from the same position.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    }
};

QH_TEST(MailWindowTests)
#include "MailWindowTests.moc"
