/*
 * Drives the reminder picker, toasts, the get-to-zero sheet and the outbox in a real QML window
 * and checks both what is shown and what reaches the database. Qt Test runs the private slots in
 * order, with one application and QML engine shared between them, while each test makes its own
 * fixture, store and window. Input goes through simulated keys and clicks or store calls, and
 * results are read back through named visual items, thread labels and direct queries. Zoom and
 * appearance are process-wide, so whatever changes them has to put them back before the next test.
 */
#include "AppTestSupport.h"
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/kit/Appearance.h"

#include <QAccessible>
#include <QLocale>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

namespace {

// The accessibility events posted while a test listens: their object and
// that object's accessible name at the time.
struct Posted {
    // Not owned, and the list can outlive the object it points at, so treat the pointer as an
    // identity and do not dereference it later.
    QObject *object;
    QAccessible::Event type;
    QString name;
};
// A global because an accessibility update handler is a plain function pointer, with no way to
// hand it a context.
QList<Posted> posted;

// While installed, this takes the place of the previous handler. The test that installs it keeps
// the old one and puts it back.
void record(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    // The name is copied now because the object may have changed or gone by the time the list is
    // read. An event without an interface gets an empty name.
    posted.append({event->object(), event->type(), iface ? iface->text(QAccessible::Name) : QString()});
}

} // namespace

// The triage views in a real window over a real store, driven by keys and
// clicks: the reminder popup, inbox zero with the get-to-zero sheet, the
// toast and the outbox.
class TriageViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;

    // Loads the test window from the source tree and hands it to the caller, who owns it. The
    // result is null if loading fails or the root is not a window. Tests declare the fixture
    // before the window, so the window is destroyed first and its bindings do not outlive the
    // store.
    std::unique_ptr<QQuickWindow> show(MailStore &store, const QString &page)
    {
        QQmlComponent component(&m_app->engine(),
                                QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/TriageViewsWindow.qml")));
        // Passing the store and page as initial properties puts them in place before the window's
        // bindings are first evaluated.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("store"), QVariant::fromValue(&store)}, {QStringLiteral("page"), page}})));
        // The caller sees just a null pointer, so the QML error is logged here while the component
        // still holds it.
        if (!window)
            qWarning().noquote() << component.errorString();
        return window;
    }

    // Searches depth first through visual children, which also reaches delegates made by a view.
    // The name must match exactly, and isVisible() is false under a hidden ancestor, so a closed
    // panel counts as absent. The root must not be null.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name && root->isVisible())
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    static QQuickItem *named(QQuickWindow &window, const QString &name) { return find(window.contentItem(), name); }

    // Clicks the middle of an item. A 100 by 40 item whose corner is at (20, 10) in the scene is
    // clicked at (70, 30); mapping through the scene also accounts for any scale on the item or
    // its ancestors.
    static void click(QQuickWindow &window, QQuickItem *item, Qt::KeyboardModifiers modifiers = {})
    {
        // A failure here marks the test as failed but returns from this helper alone; the calling
        // test runs on.
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, modifiers, centre.toPoint());
    }

    // Types as a user does, a key at a time.
    static void type(QQuickWindow &window, const QString &text)
    {
        // toLatin1() turns a character outside Latin-1 into 0, so the text has to keep to simple
        // characters.
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
    }

    // The marker for a missing item lets QTRY_COMPARE keep polling until the item appears, and
    // makes a failure tell a missing item from one with empty text.
    static QString text(QQuickWindow &window, const QString &name)
    {
        QQuickItem *item = named(window, name);
        return item ? item->property("text").toString() : QStringLiteral("<absent>");
    }

    // The bounding rectangle as drawn, with scaling included, so it can differ from the item's own
    // width and height.
    static QRectF sceneRect(QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    // Whether the whole of `item` lies within `area`, in scene pixels.
    static bool shownWithin(QQuickItem *item, const QRectF &area)
    {
        // Half a pixel of slack absorbs rounding at fractional positions: against an area ending
        // at 1024, a right edge at 1024.3 passes and one at 1024.6 does not.
        return area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(item));
    }

    // Counts rows in the database itself rather than asking the store, so a test sees what was
    // really written. A query that yields no value gives -1, which matches no expected count.
    static qint64 reminders(StoreFixture &f)
    {
        return f.backend->database()->pool().readBlocking([](Database &tx) {
            return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM reminders")).value_or(-1);
        });
    }

    // Saves four images, one for each pairing of zoom and appearance, with names such as
    // "triage-toast-zoom2.0-dark". The waits alone add up to 4 × 300 + 100 = 1300 ms, which passes
    // in the middle of the calling test.
    static void screenshots(QQuickWindow &window, const QString &name)
    {
        for (double scale : {1.0, 2.0}) {
            for (bool dark : {false, true}) {
                InterfaceZoom::shared().setScale(scale);
                Appearance::shared().setApplied(dark);
                // Gives the window time to lay out and repaint before it is grabbed.
                QTest::qWait(300);
                AppTestSupport::saveScreenshot(AppTestSupport::grab(&window),
                                               QStringLiteral("triage-%1-zoom%2-%3")
                                                   .arg(name)
                                                   .arg(scale, 0, 'f', 1)
                                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            }
        }
        // The rest of the calling test clicks and measures at zoom 1.0 in the light appearance, so
        // both are put back.
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
        QTest::qWait(100);
    }

private slots:
    void initTestCase()
    {
        // The expected texts are English and include a time as "9:00 AM", so the machine's own
        // locale must not decide the format.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        AppTestSupport::clearSettings();
        // Made after the settings are cleared, so that values left by an earlier run are not there
        // for it to read. Its engine builds the window of each test.
        m_app = std::make_unique<QuernholdApp>(nullptr);
    }
    // Each test's window is a local variable and already gone, so the engine can be destroyed
    // here.
    void cleanupTestCase() { m_app.reset(); }

    // Follows one reminder from the typed phrase to the database and back through Undo, with both
    // the label and the reminder row checked each way.
    void reminderByKeysAndUndo()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1, "Quarterly figures");
        f.addThread("b", {SystemLabel::inbox}, 2, "Lunch");
        MailStore &s = f.launched();
        auto window = show(s, "list");
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The picker is opened without ids below, so it works on the conversation under the
        // cursor.
        s.setCursorID(QStringLiteral("a"));
        s.showReminderPicker();
        QTRY_VERIFY(named(*window, "panel"));
        QTRY_VERIFY(named(*window, "query")->hasActiveFocus());
        // "a" has no reminder yet, so there is nothing to offer to remove.
        QVERIFY(named(*window, "option-remove") == nullptr);
        QVERIFY(named(*window, "option-custom"));
        screenshots(*window, "reminder");

        type(*window, QStringLiteral("tomorrow 9am"));
        // A phrase that parses as a time replaces the custom row with a parsed one, which Return
        // then accepts.
        QTRY_VERIFY(named(*window, "option-parsed"));
        QVERIFY(!named(*window, "option-custom"));
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(!named(*window, "panel"));
        QTRY_COMPARE(text(*window, "toastMessage"), "Reminder set for tomorrow at 9:00 AM");
        // Setting the reminder takes the conversation out of the inbox. The write finishes after
        // the toast may already be showing, so the label is polled for.
        QVERIFY(spinUntil([&] { return !f.labelsOf("a").contains(SystemLabel::inbox); }));
        QCOMPARE(reminders(f), 1);
        screenshots(*window, "toast");

        // The toast's Undo brings it back.
        QVERIFY(named(*window, "keyCap"));
        click(*window, named(*window, "action"));
        QVERIFY(spinUntil([&] { return f.labelsOf("a").contains(SystemLabel::inbox); }));
        // Undo has two effects, the label coming back and the row being deleted, and each is
        // waited for separately.
        QVERIFY(spinUntil([&] { return reminders(f) == 0; }));
        QTRY_VERIFY(!named(*window, "toast"));
    }

    // Each new toast is a view of its own and announces its message; a toast
    // without an action has no divider and no button.
    void toastsAnnounceThemselves()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        auto window = show(s, "list");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QAccessible::setActive(true);
        // Events reach the handler only once the accessibility bridge has
        // heard that a listener is on the bus, which comes over D-Bus.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 15000);
        // The list is global and may hold events from before; the handler goes in after the window
        // is up, so its opening is not recorded.
        posted.clear();
        QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(record);
        s.archive({"a"});
        QTRY_VERIFY(named(*window, "toast"));
        // Kept to compare addresses: the second toast must be a different object, not the first
        // one with new text.
        QObject *first = named(*window, "toast");
        s.archive({"b"});
        QTRY_VERIFY(named(*window, "toast") && named(*window, "toast") != first);
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        // The same call that gave "Marked done" above gives the offline message now that the
        // connection is reported down.
        s.archive({"a"});
        QTRY_COMPARE(text(*window, "toastMessage"), "You’re offline. This needs a connection.");
        // Put back before the comparisons, because a failing QCOMPARE leaves the function at once.
        QAccessible::installUpdateHandler(previous);
        QStringList alerts;
        for (const Posted &event : std::as_const(posted)) {
            // The handler records every type of event, so other kinds are dropped here. The exact
            // list below then catches a missing, repeated or misordered announcement.
            if (event.type == QAccessible::Alert)
                alerts.append(event.name);
        }
        QCOMPARE(alerts, (QStringList{"Marked done", "Marked done", "You’re offline. This needs a connection."}));
        QVERIFY(!named(*window, "action"));
        QVERIFY(!named(*window, "divider"));
    }

    void escapeAndTheBackdropSetNothing_data()
    {
        QTest::addColumn<bool>("backdrop");
        QTest::newRow("Escape") << false;
        QTest::newRow("a click on the backdrop") << true;
    }
    // Runs once per row of the data function above, leaving the picker by key or by mouse.
    void escapeAndTheBackdropSetNothing()
    {
        QFETCH(bool, backdrop);
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        auto window = show(s, "list");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        s.showReminderPicker(QSet<QString>{"a"});
        QTRY_VERIFY(named(*window, "query") && named(*window, "query")->hasActiveFocus());
        // With text in the query, a single Escape must still close the picker and not merely clear
        // the field.
        type(*window, QStringLiteral("z"));
        // Ten pixels in from the bottom left corner, which is outside the panel: in a window 800
        // high this is (10, 790).
        if (backdrop)
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(10, window->height() - 10));
        else
            QTest::keyClick(window.get(), Qt::Key_Escape);
        // Checked without polling, since the targets are cleared while the input is handled; the
        // panel may take longer to disappear.
        QVERIFY(!s.reminderTargets());
        QTRY_VERIFY(!named(*window, "panel"));
        // The expected state is the same as the starting one, so polling would pass at once.
        // Settling first gives an unwanted write the chance to show up.
        f.settle();
        QCOMPARE(reminders(f), 0);
        QVERIFY(!s.toast());
        QVERIFY(f.labelsOf("a").contains(SystemLabel::inbox));
    }

    // At 1.5 the panel is 690 wide and 165 below the top, in a window with
    // room for it.
    void thePanelFollowsTheZoom()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        auto window = show(s, "list");
        window->resize(1400, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        InterfaceZoom::shared().setScale(1.5);
        s.showReminderPicker(QSet<QString>{"a"});
        QTRY_VERIFY(named(*window, "panel"));
        QQuickItem *panel = named(*window, "panel");
        // 690 is 460 × 1.5 and 165 is 110 × 1.5. These are the layout values, which do not include
        // the entrance effect.
        QCOMPARE(panel->width(), 690.0);
        QCOMPARE(panel->y(), 165.0);
        // Once its entrance has settled the panel is drawn there too.
        QTRY_COMPARE(panel->mapToScene(QPointF(0, 0)).y(), 165.0);
        InterfaceZoom::shared().setScale(1.0);
    }

    // In the smallest mail window at a large zoom, and in the smallest compose
    // window, the panel stays inside the window and every row, the calendar
    // and its confirm button can be reached and used.
    void thePickerFitsItsWindow_data()
    {
        // Scaled straight from 690 at 1.5, the panel would be 920 wide at 2.0. That fits in 1024
        // but not in 480, so the last row needs a panel narrower than its zoom asks for.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("calendar");
        QTest::newRow("mail window, 2.0") << QSize(1024, 680) << 2.0 << false;
        QTest::newRow("mail window, 2.0, calendar") << QSize(1024, 680) << 2.0 << true;
        QTest::newRow("compose window, 1.0, calendar") << QSize(480, 360) << 1.0 << true;
        QTest::newRow("compose window, 2.0") << QSize(480, 360) << 2.0 << false;
    }
    void thePickerFitsItsWindow()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        QFETCH(bool, calendar);
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        auto window = show(s, "list");
        window->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        InterfaceZoom::shared().setScale(scale);
        // A guard rather than a last line, because the rows without the calendar return early and
        // a failed check does too.
        const auto restore = qScopeGuard([] { InterfaceZoom::shared().setScale(1.0); });
        s.showReminderPicker(QSet<QString>{"a"});
        QTRY_VERIFY(named(*window, "query") && named(*window, "query")->hasActiveFocus());
        QQuickItem *panel = named(*window, "panel");
        // The panel grows in as it opens. Measuring before its scale reaches 1.0 would give
        // rectangles that are too small.
        QTRY_COMPARE(panel->scale(), 1.0);
        const QRectF windowRect(0, 0, size.width(), size.height());
        QTRY_VERIFY(shownWithin(panel, windowRect));
        // The scroller's viewport in scene pixels. Rows are compared with this and not with the
        // panel, since a row scrolled out of it cannot be seen.
        const QRectF visible = sceneRect(named(*window, "optionsScroller"));
        QVERIFY(visible.height() > 0);

        // Up from the first row reaches the last one, "Pick date & time…",
        // scrolled into view; Down brings the first one back.
        QTest::keyClick(window.get(), Qt::Key_Up);
        QQuickItem *custom = named(*window, "option-custom");
        QVERIFY(custom);
        QTRY_VERIFY(shownWithin(custom, visible));
        QTest::keyClick(window.get(), Qt::Key_Down);
        QTRY_VERIFY(custom->property("isHighlighted").toBool() == false);
        if (!calendar)
            return;

        // Wraps to the last row again, so that it is highlighted and in view before it is clicked.
        QTest::keyClick(window.get(), Qt::Key_Up);
        QTRY_VERIFY(custom->property("isHighlighted").toBool());
        click(*window, custom);
        QTRY_VERIFY(named(*window, "confirm"));
        QQuickItem *confirm = named(*window, "confirm");
        // The viewport is measured anew on each try, because opening the calendar can change the
        // size of the scroller.
        QTRY_VERIFY(shownWithin(confirm, sceneRect(named(*window, "optionsScroller"))));
        QVERIFY(shownWithin(panel, windowRect));
        click(*window, confirm);
        QTRY_VERIFY(!named(*window, "panel"));
        QVERIFY(spinUntil([&] { return reminders(f) == 1; }));
    }

    // The calendar section: the next month's first day and the confirm
    // button set the reminder on that day.
    void theCalendarPicksADay()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        auto window = show(s, "list");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        s.showReminderPicker(QSet<QString>{"a"});
        QTRY_VERIFY(named(*window, "option-custom"));
        click(*window, named(*window, "option-custom"));
        QTRY_VERIFY(named(*window, "confirm"));
        QTest::qWait(300);
        screenshots(*window, "calendar");

        const QDate now = QDateTime::fromMSecsSinceEpoch(storeEpoch).date();
        // Counting from the first of the month gives the next month's first day across a year's
        // end too: 15 December 2024 goes to 1 December and then to 1 January 2025.
        const QDate chosen = QDate(now.year(), now.month(), 1).addMonths(1);
        // Remembered before the click, so that a changed title shows the page has turned.
        const QString shown = text(*window, "monthTitle");
        click(*window, named(*window, "nextMonth"));
        QTRY_VERIFY(text(*window, "monthTitle") != shown);
        // The month's days are made anew, all at the grid's corner until its
        // next layout pass: a click before that lands on the last of them.
        QTRY_VERIFY(named(*window, "day-1") && named(*window, "day-28")
                    && named(*window, "day-1")->position() != named(*window, "day-28")->position());
        click(*window, named(*window, "day-1"));
        // The hour's "+" moves the time an hour on.
        QQuickItem *hour = named(*window, "hour");
        QVERIFY(hour);
        const int startHour = hour->property("value").toInt();
        // The "+" has no name of its own to look up here, so the click goes 6 pixels in from the
        // right edge of the hour field, halfway down.
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          hour->mapToScene(QPointF(hour->width() - 6, hour->height() / 2)).toPoint());
        // Expecting one more assumes the starting hour is below 23.
        QTRY_COMPARE(hour->property("value").toInt(), startHour + 1);
        click(*window, named(*window, "confirm"));
        QTRY_VERIFY(!named(*window, "panel"));
        QVERIFY(spinUntil([&] { return reminders(f) == 1; }));
        const double at = f.backend->database()->pool().readBlocking([](Database &tx) {
            return tx.fetchOne<double>(QStringLiteral("SELECT remind_at FROM reminders")).value_or(0);
        });
        // The column holds seconds as a floating-point number and Qt wants milliseconds:
        // 1700000000.5 becomes 1700000000500. Date and hour are then compared in local time, as
        // the chosen day was worked out.
        const QDateTime remindAt = QDateTime::fromMSecsSinceEpoch(qint64(at * 1000));
        QCOMPARE(remindAt.date(), chosen);
        QCOMPARE(remindAt.time().hour(), startHour + 1);
    }

    // Widens the sheet's choice step by step until it covers the whole inbox, marks it done and
    // undoes that.
    void getToZeroAndUndo()
    {
        StoreFixture f;
        // The offsets are in minutes: three days, twenty days in another category, and one minute.
        // With the sheet's starting choices none of the three qualifies.
        f.addThread("a", {SystemLabel::inbox}, -3 * 24 * 60);
        f.addThread("b", {SystemLabel::inbox, "CATEGORY_UPDATES"}, -20 * 24 * 60);
        f.addThread("c", {SystemLabel::inbox}, -1);
        MailStore &s = f.launched();
        auto window = show(s, "zero");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        s.setGetToZeroVisible(true);
        QTRY_VERIFY(named(*window, "sheet"));
        QTRY_COMPARE(text(*window, "markDone"), "Nothing to Mark Done");
        screenshots(*window, "get-to-zero");
        click(*window, named(*window, "scopeWhole"));
        // Whole inbox and no age limit together take in the other category and the newest mail, so
        // the count goes from nothing to 3.
        click(*window, named(*window, "cutoff-everything"));
        QTRY_COMPARE(text(*window, "markDone"), "Mark 3 Done");
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(!named(*window, "sheet"));
        QTRY_COMPARE(text(*window, "title"), "Inbox zero");
        QCOMPARE(text(*window, "details"), "3 done today");
        QCOMPARE(text(*window, "toastMessage"), "3 conversations marked done");
        screenshots(*window, "inbox-zero");
        click(*window, named(*window, "action"));
        // "b" is the conversation outside Primary. Once it is back the inbox as a whole is no
        // longer empty, and the title returns to the wording for Primary alone.
        QVERIFY(spinUntil([&] { return f.labelsOf("b").contains(SystemLabel::inbox); }));
        QTRY_COMPARE(text(*window, "title"), "All done in Primary");
    }

    void escapeCancelsTheSheet()
    {
        StoreFixture f;
        // Thirty days is old enough for the sheet's starting choices, so the button counts 1 and
        // Escape has something it must leave alone.
        f.addThread("a", {SystemLabel::inbox}, -30 * 24 * 60);
        MailStore &s = f.launched();
        auto window = show(s, "zero");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        s.setGetToZeroVisible(true);
        QTRY_COMPARE(text(*window, "markDone"), "Mark 1 Done");
        // Keys reach the sheet only once its window is the active one (under
        // load the window manager may not have made it so yet).
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!s.isGetToZeroVisible());
        f.settle();
        QVERIFY(f.labelsOf("a").contains(SystemLabel::inbox));
    }

    void outboxActs()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        // Writes a draft straight to the database, past the store, and returns its id. The outbox
        // rows are named after that id.
        const auto put = [&](DraftRecord::Status status, const QString &subject, double updated,
                             std::optional<QString> error = std::nullopt) {
            DraftRecord d = DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                                              std::nullopt, QStringLiteral("Ann <ann@example.com>"), {}, {}, subject,
                                              QStringLiteral("Hi"), false, {}, std::nullopt, std::nullopt);
            d.status = status;
            d.error = std::move(error);
            d.updatedAt = updated;
            // A scheduled draft needs a time to go out. The epoch is in milliseconds and this
            // field in seconds, so it falls 86,400 seconds, one day, after the fixture's epoch.
            if (status == DraftRecord::Status::scheduled)
                d.sendAt = double(storeEpoch) / 1000 + 86'400;
            f.backend->database()->pool().writeBlocking([&](Database &db) { Record::upsert(db, d); });
            return d.id;
        };
        auto window = show(s, "outbox");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(named(*window, "empty"));
        const QString queued = put(DraftRecord::Status::queued, "On its way", 3);
        // The empty subject is deliberate: the row must show "(No subject)" in its place.
        const QString scheduled = put(DraftRecord::Status::scheduled, "", 2);
        const QString failed = put(DraftRecord::Status::failed, "<img src=http://127.0.0.1:9/x.png>", 1,
                                   QStringLiteral("Recipient address rejected"));
        f.settle();
        QTRY_VERIFY(named(*window, "entry-" + failed));
        QVERIFY(!named(*window, "empty"));
        QQuickItem *failedRow = named(*window, "entry-" + failed);
        // Mail text is plain text: the subject's markup shows as typed.
        QQuickItem *subject = find(failedRow, "subject");
        QCOMPARE(subject->property("text").toString(), "<img src=http://127.0.0.1:9/x.png>");
        QCOMPARE(subject->property("textFormat").toInt(), int(Qt::PlainText));
        // Laid out as characters, the long tag is well over 100 pixels wide; an image that could
        // not load would not take up that room.
        QVERIFY(subject->property("implicitWidth").toDouble() > 100);
        QCOMPARE(find(failedRow, "status")->property("text").toString(), "Not sent: Recipient address rejected");
        QCOMPARE(find(named(*window, "entry-" + scheduled), "subject")->property("text").toString(), "(No subject)");
        QVERIFY(!find(named(*window, "entry-" + queued), "action-edit"));
        screenshots(*window, "outbox");

        // Try Again: queued again and due at once, so no Undo that could
        // not win is offered.
        click(*window, find(failedRow, "action-retry"));
        // The row is looked up again on each try, since a change of status may rebuild it and
        // leave the earlier pointer stale.
        QTRY_COMPARE(find(named(*window, "entry-" + failed), "status")->property("text").toString(),
                     "Sending in a moment");
        QVERIFY(!find(named(*window, "entry-" + failed), "action-undo"));

        // Offline, Send Now only shows the toast.
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        click(*window, find(named(*window, "entry-" + scheduled), "action-sendNow"));
        QTRY_COMPARE(text(*window, "toastMessage"), "You’re offline. This needs a connection.");
        // Names match exactly, so this is the toast's button; the rows' own "action-…" buttons do
        // not count.
        QVERIFY(!named(*window, "action"));
        f.settle();
        QVERIFY(named(*window, "entry-" + scheduled));
    }

    // Fills the outbox before the store starts, then jumps from the newest entry to the oldest to
    // check that rows are made on demand and show the right buttons.
    void fiveThousandEntriesScroll()
    {
        StoreFixture f;
        f.backend->database()->pool().writeBlocking([&](Database &db) {
            for (int i = 0; i < 5000; ++i) {
                DraftRecord d = DraftRecord::make(
                    QStringLiteral("d%1").arg(i), std::nullopt, std::nullopt, QStringLiteral("bob@example.com"), {}, {},
                    QStringLiteral("Subject %1").arg(i), {}, false, {}, std::nullopt, std::nullopt);
                // Failed and scheduled rows alternate, so a row reused for
                // another entry must change its buttons.
                d.status = i % 2 ? DraftRecord::Status::scheduled : DraftRecord::Status::failed;
                if (i % 2)
                    d.sendAt = double(storeEpoch) / 1000 + 86'400;
                // The time rises with the number and the newest comes first, so d4999 is at the
                // top and d0 at the very end.
                d.updatedAt = i;
                Record::upsert(db, d);
            }
        });
        MailStore &s = f.launched();
        auto window = show(s, "outbox");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(named(*window, "entry-d4999"));
        QQuickItem *list = named(*window, "list");
        QVERIFY(list);
        // A method of the QML list itself, called by name because the test has it as a plain item.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(named(*window, "entry-d0"));
        // d0 is even and so failed, which offers a retry; d1 is odd and so scheduled, which offers
        // sending now. Each must also lack the other's button, which a reused row could have kept.
        for (const auto &[id, shown, absent] : {std::tuple{"entry-d0", "action-retry", "action-sendNow"},
                                                std::tuple{"entry-d1", "action-sendNow", "action-retry"}}) {
            QQuickItem *row = named(*window, id);
            QVERIFY2(row && find(row, shown) && !find(row, absent), id);
            QVERIFY(find(row, "action-edit"));
        }
        // Built lazily: far fewer delegates than entries.
        QVERIFY(list->property("contentItem").value<QQuickItem *>()->childItems().size() < 100);
    }
};

QH_TEST(TriageViewTests)

#include "TriageViewTests.moc"
