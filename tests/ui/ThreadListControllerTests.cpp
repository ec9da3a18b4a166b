/*
 * Drives ThreadListController directly, with no view, and reads the results back from the
 * MailStore it was given. A test fills a StoreFixture, calls launched() to get the store, hands
 * that store to a controller, acts, and compares the selection, cursor, path or labels. Selection
 * and cursor live in the store, so tests set them there before the call. Changes that reach the
 * database finish later, so those tests call settle() and then spin until the expected state
 * shows.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/list/ThreadListController.h"

#include <QSignalSpy>
#include <QTest>

// Clicks on rows, the context menu's targets, paging and the inbox tabs,
// against a store over a real database.
class ThreadListControllerTests : public QObject {
    Q_OBJECT

    // Five inbox threads, listed t4 (newest) to t0.
    static MailStore &five(StoreFixture &f)
    {
        // A higher last argument makes a newer thread, so t4 heads the list; the shift range in
        // click_data() depends on this order. The threads go in before launched(), so the store
        // starts with them.
        for (int i = 0; i < 5; ++i)
            f.addThread(QStringLiteral("t%1").arg(i), {SystemLabel::inbox}, i);
        return f.launched();
    }

    static QStringList sorted(const QSet<QString> &ids)
    {
        // A QSet has no fixed order, so the ids are sorted before they are compared with a list
        // written out by hand.
        QStringList list(ids.cbegin(), ids.cend());
        list.sort();
        return list;
    }

private slots:
    void click_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::addColumn<QString>("cursorAfter");
        QTest::addColumn<bool>("opens");
        // QTest checks that a value has its column's type, so the modifier flags are turned into
        // ints before they go into an int column.
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        QTest::newRow("plain opens and clears")
            << QStringList{"t0", "t1"} << "t4" << 0 << QStringList{} << "t2" << true;
        // Ctrl toggles: t2 was selected, so the click takes it out and leaves the selection empty,
        // yet the cursor still moves to t2.
        QTest::newRow("ctrl on the only selected row")
            << QStringList{"t2"} << "" << ctrl << QStringList{} << "t2" << false;
        QTest::newRow("ctrl adds and moves the cursor")
            << QStringList{"t0"} << "t4" << ctrl << QStringList{"t0", "t2"} << "t2" << false;
        // With both keys down a range from t4 would have selected t2, t3 and t4; the expected
        // result is t2 alone.
        QTest::newRow("ctrl wins over shift")
            << QStringList{} << "t4" << (ctrl | shift) << QStringList{"t2"} << "t2" << false;
        QTest::newRow("shift without a cursor") << QStringList{} << "" << shift << QStringList{"t2"} << "t2" << false;
        // The range runs from the cursor t4 down to the clicked t2 and includes both ends. t0 was
        // selected before and stays, while t1 lies outside the range and is not added.
        QTest::newRow("shift adds the range from the cursor")
            << QStringList{"t0"} << "t4" << shift << QStringList{"t0", "t2", "t3", "t4"} << "t2" << false;
        QTest::newRow("alt opens") << QStringList{} << "" << int(Qt::AltModifier) << QStringList{} << "t2" << true;
        QTest::newRow("meta opens") << QStringList{} << "" << int(Qt::MetaModifier) << QStringList{} << "t2" << true;
    }

    void click()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, cursor);
        QFETCH(int, modifiers);
        QFETCH(QStringList, selectedAfter);
        QFETCH(QString, cursorAfter);
        QFETCH(bool, opens);
        StoreFixture f;
        MailStore &s = five(f);
        s.setSelectedThreadIDs(QSet<QString>(selected.cbegin(), selected.cend()));
        // The data rows write "no cursor" as an empty string, which must become nullopt here.
        s.setCursorID(cursor.isEmpty() ? std::nullopt : std::optional<QString>(cursor));
        ThreadListController controller;
        controller.setStore(&s);
        QSignalSpy released(&controller, &ThreadListController::focusReleased);
        controller.click(QStringLiteral("t2"), modifiers);
        // Focus is released exactly once per click, whether the click opens the thread or just
        // changes the selection.
        QCOMPARE(released.size(), 1);
        QCOMPARE(sorted(s.selectedThreadIDs()), selectedAfter);
        QCOMPARE(s.cursorID().value_or(QString()), cursorAfter);
        QCOMPARE(s.path(), opens ? QStringList{"t2"} : QStringList{});
    }

    void menuTargets()
    {
        StoreFixture f;
        MailStore &s = five(f);
        s.setSelectedThreadIDs({"t0", "t1", "t2"});
        s.setCursorID(QStringLiteral("t0"));
        ThreadListController controller;
        controller.setStore(&s);
        // The clicked t1 belongs to the selection, so the menu acts on the whole selection. t4
        // below is outside it and is the sole target.
        QStringList inside = controller.menuTargets(QStringLiteral("t1"));
        inside.sort();
        QCOMPARE(inside, (QStringList{"t0", "t1", "t2"}));
        QCOMPARE(controller.menuTargets(QStringLiteral("t4")), QStringList{"t4"});
        // Asking changes neither the selection nor the cursor.
        QCOMPARE(s.selectedThreadIDs().size(), 3);
        QCOMPARE(s.cursorID(), std::optional<QString>("t0"));
    }

    // A full page asks for the next 200 from row 181 on; a short page never.
    void paging_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rowsAfter");
        // The row column counts from zero, so 180 is the 181st row. With 450 threads the first
        // page holds 200, and asking from there brings the list to 400.
        QTest::newRow("row 181 of 200") << 450 << 180 << 400;
        QTest::newRow("row 180 of 200") << 450 << 179 << 200;
        QTest::newRow("last row of a short page") << 150 << 149 << 150;
    }

    void paging()
    {
        QFETCH(int, threads);
        QFETCH(int, row);
        QFETCH(int, rowsAfter);
        StoreFixture f;
        f.addInboxThreads(threads);
        MailStore &s = f.launched();
        QCOMPARE(s.threadModel()->rowCount(), std::min(threads, 200));
        ThreadListController controller;
        controller.setStore(&s);
        s.setCursorID(QStringLiteral("t5"));
        // The controller is told the id of a row, not its index, so the id is looked up in the
        // model first.
        controller.loadMoreIfNeeded(s.threadModel()->rows()[row].record.id);
        f.settle();
        QVERIFY(spinUntil([&] { return s.threadModel()->rowCount() == rowsAfter; }));
        QCOMPARE(s.cursorID(), std::optional<QString>("t5"));
    }

    // The unread filter finds unread threads beyond the first page of the
    // whole list, and keeps the selection.
    void unreadFilterReachesPastThePage()
    {
        StoreFixture f;
        f.addInboxThreads(260);
        // These three are the oldest of the 260 threads, so the first page of 200 does not hold
        // them. Filtering just the loaded rows would find nothing; the list has to be read again.
        for (int i = 0; i < 3; ++i)
            f.relabel(QStringLiteral("t%1").arg(i), {SystemLabel::unread}, {});
        MailStore &s = f.launched();
        QCOMPARE(s.threadModel()->rowCount(), 200);
        s.setSelectedThreadIDs({"t250"});
        s.setShowUnreadOnly(true);
        f.settle();
        QVERIFY(spinUntil([&] { return s.threadModel()->rowCount() == 3; }));
        QCOMPARE(idsOf(s.threadModel()->rows()), (QStringList{"t2", "t1", "t0"}));
        // t250 is read and so not in the filtered list, but being out of view must not drop it
        // from the selection.
        QCOMPARE(s.selectedThreadIDs(), QSet<QString>{"t250"});
        s.setShowUnreadOnly(false);
        f.settle();
        QVERIFY(spinUntil([&] { return s.threadModel()->rowCount() == 200; }));
    }

    void tabs()
    {
        StoreFixture f;
        MailStore &s = five(f);
        ThreadListController controller;
        controller.setStore(&s);
        QVERIFY(controller.showsTabs());
        QStringList titles;
        for (const QVariant &tab : controller.tabs())
            titles << tab.toMap().value("title").toString();
        QCOMPARE(titles, (QStringList{"Primary", "Social", "Promotions", "Updates", "Forums"}));
        QVERIFY(controller.tabs()[0].toMap().value("isSelected").toBool());

        s.setSelectedThreadIDs({"t1", "t2", "t3"});
        s.setCursorID(QStringLiteral("t1"));
        // Tab 0 is already the selected one. Choosing it again still clears both the selection and
        // the cursor.
        controller.selectTab(0);
        QVERIFY(s.selectedThreadIDs().isEmpty());
        QCOMPARE(s.cursorID(), std::nullopt);

        // The index follows the order of the titles checked above, so 2 is Promotions.
        controller.selectTab(2);
        QCOMPARE(s.category(), InboxCategory(InboxCategory::promotions));
        QVERIFY(controller.tabs()[2].toMap().value("isSelected").toBool());

        s.beginSearch();
        QVERIFY(!controller.showsTabs());
        QVERIFY(!controller.showsGetToZero());
        // The search ends before Starred is chosen, so the last check shows that the mailbox alone
        // is enough to hide the tabs.
        s.endSearch();
        s.select(SidebarItem::mailbox(Mailbox::starred));
        QVERIFY(!controller.showsTabs());
    }

    void bottomBandFromTwoSelected()
    {
        StoreFixture f;
        MailStore &s = five(f);
        ThreadListController controller;
        controller.setStore(&s);
        s.setSelectedThreadIDs({"t1"});
        QVERIFY(!controller.showsBottomBand());
        s.setSelectedThreadIDs({"t1", "t2"});
        QVERIFY(controller.showsBottomBand());
    }

    // The row buttons act on their own row even with others selected.
    void rowButtonsActOnTheirRow()
    {
        StoreFixture f;
        MailStore &s = five(f);
        ThreadListController controller;
        controller.setStore(&s);
        s.setSelectedThreadIDs({"t0", "t1"});
        // t3 is not among the selected t0 and t1. The star must land on t3 and leave t0 as it was.
        controller.toggleStar(QStringLiteral("t3"));
        f.settle();
        QVERIFY(spinUntil([&] { return s.summary("t3") && s.summary("t3")->record.isStarred; }));
        QVERIFY(!s.summary("t0")->record.isStarred);
        // t4 is in the inbox, so this call takes the "done" way and removes the inbox label; the
        // selected t0 must keep its own.
        controller.markDoneOrMoveToInbox(QStringLiteral("t4"));
        f.settle();
        QVERIFY(spinUntil([&] { return !f.labelsOf("t4").contains(SystemLabel::inbox); }));
        QVERIFY(f.labelsOf("t0").contains(SystemLabel::inbox));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
QH_TEST(ThreadListControllerTests)
#include "ThreadListControllerTests.moc"
