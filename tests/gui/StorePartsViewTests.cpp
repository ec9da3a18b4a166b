/*
 * Shows QML views over a real MailStore and checks that their items change when the store does.
 * One QuernholdApp lends its QML engine to all the tests; each test takes a store from its own
 * StoreFixture and hands it to a QML file as the initial property `store`. The helpers find items
 * by objectName and read their properties, so the object names in the QML files must match the
 * strings here. A plain QCOMPARE after a store call demands that the binding has updated by the
 * time the call returns; the QTRY macros and spinUntil are for changes that need the event loop.
 */
#include "AppTestSupport.h"
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "shell/QuernholdApp.h"
#include "ui/kit/Theme.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// A view binds to one part of the store (`store.list`, `store.reader`,
// `store.compose`, `store.toasts`) from QML, in a real window, and follows
// the store as it changes.
class StorePartsViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;

    // The caller owns the window and has to declare it after the fixture: locals die in reverse
    // order, so the window and its bindings go before the store they read. Null when the file
    // doesn't load or its root isn't a window.
    std::unique_ptr<QQuickWindow> show(const char *file, MailStore &store)
    {
        QQmlComponent component(&m_app->engine(),
                                QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/") + QString::fromLatin1(file)));
        // Initial properties are set before the bindings are first evaluated, so the view sees the
        // store from the start instead of a null that is filled in later.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)}})));
        // The QML error carries the file and line of the cause; the caller's QVERIFY alone would
        // only say that the window is null.
        if (!window)
            qWarning().noquote() << component.errorString();
        return window;
    }

    // The item of that name in the window's tree of items, or null.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        // Searches depth first, the root included, and the first match wins. It follows the visual
        // children, since the rows a list view makes hang in that tree and needn't be QObject
        // children of the window.
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }

    static QQuickItem *named(QQuickWindow &window, const QString &name) { return find(window.contentItem(), name); }

    // A missing item ends the whole run through qFatal: QVERIFY returns without a value and so
    // can't be used in a function that returns a string. An item without a `text` property gives
    // an empty string.
    static QString text(QQuickWindow &window, const char *name)
    {
        QQuickItem *item = named(window, QString::fromLatin1(name));
        if (!item)
            qFatal("no item named %s", name);
        return item->property("text").toString();
    }

    static void grab(QQuickWindow &window, const QString &name)
    {
        // Lets the events already queued run, so that updates posted by the last store call get in
        // before the picture is taken.
        QTest::qWait(0);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(&window), name);
    }

private slots:
    void initTestCase()
    {
        // The settings are cleared first, so that the application can't pick up at construction
        // what an earlier run left behind.
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
    }
    // Each window is a local of its test, so none still uses the engine when the application that
    // holds it goes.
    void cleanupTestCase() { m_app.reset(); }

    void listViewFollowsTheList()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1, "Quarterly figures");
        f.addThread("b", {SystemLabel::inbox, SystemLabel::unread}, 2, "Lunch on Friday?");
        MailStore &s = f.launched();
        auto window = show("StoreListView.qml", s);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(text(*window, "title"), "Inbox (2)");
        QCOMPARE(text(*window, "loaded"), "Loaded");
        // The view makes its row items while it lays out, which may be after the window is
        // exposed, hence the wait here and not for the title.
        QTRY_VERIFY(named(*window, "row-a") && named(*window, "row-b"));
        // The newest thread stands on top: "b" has time 2, "a" time 1.
        QVERIFY(named(*window, "row-b")->y() < named(*window, "row-a")->y());

        // The cursor row is drawn in the accent colour.
        s.moveCursor(1);
        QCOMPARE(named(*window, "row-b")->property("isCursor").toBool(), true);
        const QImage image = AppTestSupport::grab(window.get());
        AppTestSupport::saveScreenshot(image, QStringLiteral("store-list"));
        QQuickItem *cursorRow = named(*window, "row-b");
        // The sample point lies 4 units in from the row's top right corner and has to hit bare
        // background, as the colour must match exactly. Scene coordinates serve as pixel
        // coordinates, so the picture needs one pixel per unit.
        const QPointF inside = cursorRow->mapToScene(QPointF(cursorRow->width() - 4, 4));
        QCOMPARE(image.pixelColor(inside.toPoint()), Theme().accent());

        // A new thread arrives as a row.
        f.addThread("c", {SystemLabel::inbox}, 3, "New arrival");
        f.settle();
        QTRY_VERIFY(named(*window, "row-c"));
        QCOMPARE(text(*window, "title"), "Inbox (3)");
        s.select(SidebarItem::mailbox(Mailbox::sent));
        QCOMPARE(text(*window, "title"), "Sent (0)");
    }

    void readerViewFollowsTheOpenConversation()
    {
        StoreFixture f;
        f.addMessage("m1", "t", {SystemLabel::inbox}, 1, "Plans for the weekend");
        f.addMessage("m2", "t", {SystemLabel::inbox}, 2, "Plans for the weekend");
        f.addThread("u", {SystemLabel::inbox}, 3, "Other");
        MailStore &s = f.launched();
        auto window = show("StoreReaderView.qml", s);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(text(*window, "subject"), "No conversation");
        s.open("t");
        QTRY_COMPARE(text(*window, "subject"), "Plans for the weekend");
        QCOMPARE(text(*window, "messages"), "Messages: 2");
        // The position counts threads, not messages: "u" at time 3 is first, and "t", whose latest
        // message has time 2, is second of two.
        QCOMPARE(text(*window, "position"), "2 of 2");
        // The view writes the selected message into the store.
        QQmlExpression select(qmlContext(window.get()), window.get(), QStringLiteral("selectMessage(\"m1\")"));
        // The expression runs in the window's own QML context and scope, so it calls the function
        // just as a handler in the file would. A failing script doesn't stop the test by itself,
        // which is why hasError is checked next.
        select.evaluate();
        QVERIFY2(!select.hasError(), qPrintable(select.error().toString()));
        QCOMPARE(s.selectedMessageID(), std::optional<QString>("m1"));
        QCOMPARE(text(*window, "selected"), "m1");
        grab(*window, QStringLiteral("store-reader"));
        // An empty path closes the conversation; the selected message has to go with it, or the
        // view would still name "m1".
        s.setPath({});
        QCOMPARE(text(*window, "subject"), "No conversation");
        QCOMPARE(text(*window, "selected"), QString());
    }

    void composeViewFollowsTheDraft()
    {
        StoreFixture f;
        MailStore &s = f.make();
        auto window = show("StoreComposeView.qml", s);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(text(*window, "state"), "Closed");
        // isVisible also counts hidden ancestors, so this holds whether the body itself or
        // something around it is hidden.
        QVERIFY(!named(*window, "body")->isVisible());
        ComposeDraft draft;
        draft.body = QStringLiteral("See you at noon.");
        s.replaceCompose(draft);
        QCOMPARE(text(*window, "state"), "Editing");
        QVERIFY(named(*window, "body")->isVisible());
        QCOMPARE(text(*window, "body"), "See you at noon.");
        grab(*window, QStringLiteral("store-compose"));
        // The states are set by hand, so the words for Sending and Failed are checked without a
        // mail being sent.
        s.setComposeState(MailStore::ComposeState::Sending);
        QCOMPARE(text(*window, "state"), "Sending");
        s.setComposeState(MailStore::ComposeState::Failed);
        QCOMPARE(text(*window, "state"), "Failed");
    }

    void toastViewShowsAndUndoes()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        auto window = show("StoreToastsView.qml", s);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!named(*window, "toast")->isVisible());
        s.archive({"a", "b"});
        QVERIFY(named(*window, "toast")->isVisible());
        QCOMPARE(text(*window, "message"), "2 conversations marked done");
        QQuickItem *action = named(*window, "action");
        QVERIFY(action->isVisible());
        QCOMPARE(action->property("title").toString(), "Undo");
        grab(*window, QStringLiteral("store-toast"));
        // One queued change per thread.
        QVERIFY(f.waitForOutboxRows(2));

        // A click on the button runs the undo.
        const QPointF centre = action->mapToScene(QPointF(action->width() / 2, action->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(!named(*window, "toast")->isVisible());
        QVERIFY(!s.toast());
        // The undo queues its own changes after the first ones: two rows from archiving "a" and
        // "b" plus two that reverse them make four.
        QVERIFY(f.waitForOutboxRows(4));
        QVERIFY(spinUntil([&] { return f.labelsOf("a").contains(SystemLabel::inbox); }));

        // The offline toast has no button; clearing takes it away.
        f.connectivity.report(false);
        // The report reaches the store through the event loop; archiving before that would still
        // take the online path and show the other message.
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        s.archive({"a"});
        QCOMPARE(text(*window, "message"), "You’re offline. This needs a connection.");
        QVERIFY(!named(*window, "action")->isVisible());
        s.clearToast();
        QVERIFY(!named(*window, "toast")->isVisible());
    }
};

QH_TEST(StorePartsViewTests)

#include "StorePartsViewTests.moc"
