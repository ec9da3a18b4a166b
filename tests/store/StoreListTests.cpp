/*
 * Checks the list part against a store over a real database. Threads are written through the
 * fixture, the store reads them, and each test then acts on the part or the store and compares the
 * two. Signal spies are attached just before the step they count, so earlier changes stay out of
 * the numbers. Rows and totals arrive by asynchronous fetches, so a test must call settle() or
 * spinUntil() after a write or a change of list before it reads them; title, category, selection
 * and cursor are checked right after the call that sets them.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include <QSignalSpy>

// The list part as a list view binds to it: its values are the store's, and
// it signals when, and only when, what it shows changed.
class StoreListTests : public QObject {
    Q_OBJECT

private slots:
    // The threads are written before the launch so that the first page already holds them. "w"
    // carries only its own label, so the inbox total is 2 and not 3.
    void followsTheStoresList()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        f.addThread("w", {"Label_1"}, 3);
        f.sql("INSERT INTO labels (id, name, type) VALUES ('Label_1', 'Clients/Work', 'user')");
        MailStore &s = f.make();
        StoreList &list = *s.listPart();
        QSignalSpy loaded(&list, &StoreList::isLoadedChanged);
        QSignalSpy total(&list, &StoreList::totalChanged);
        QVERIFY(!list.isLoaded());
        // launched() reuses the store that make() built, so the part and the spies taken above
        // stay valid and see the launch itself.
        f.launched();
        QVERIFY(list.isLoaded());
        QCOMPARE(list.total(), 2);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(total.count(), 1);
        QCOMPARE(list.rows(), s.threadModel());
        QCOMPARE(list.rows()->rowCount(), 2);
        QCOMPARE(list.title(), "Inbox");

        QSignalSpy title(&list, &StoreList::titleChanged);
        // The title is the last segment of the label's name, "Work" out of "Clients/Work", and it
        // changes at once. The total follows only when the new list has been fetched, hence the
        // settle() before it is compared.
        s.select(SidebarItem::label("Label_1"));
        QCOMPARE(list.title(), "Work");
        QCOMPARE(title.count(), 1);
        f.settle();
        QCOMPARE(list.total(), 1);
    }

    // A row's senders as the list shows them: the account's own address as
    // "me", redrawn when the account arrives.
    void rowsShowTheSenderLine()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        ThreadListModel &rows = *s.threadModel();
        const QModelIndex first = rows.index(0);
        // There is no account row yet, so the sender's name from the message is shown.
        QCOMPARE(rows.data(first, ThreadListModel::SenderLineRole).toString(), "Ann");
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        f.sql("INSERT INTO account (id, user_id, email, session_state) VALUES (1, 'u1', 'ANN@example.com', 'active')");
        QVERIFY(spinUntil([&] { return s.account().has_value(); }));
        QCOMPARE(rows.data(first, ThreadListModel::SenderLineRole).toString(), "me");
        // One row is shown, and the account's arrival redraws it with a single signal.
        QCOMPARE(changed.count(), 1);
        QVERIFY(rows.roleNames().values().contains("senderLine"));
    }

    void categoryIsTheInboxTab_data()
    {
        // Each row pairs a category of the part with the store's own tab as a number. The test
        // compares both after setting, so a wrong mapping fails whether it is in the setter or in
        // the getter.
        QTest::addColumn<StoreList::Category>("category");
        QTest::addColumn<int>("inbox");
        QTest::newRow("primary") << StoreList::Category::Primary << int(InboxCategory::primary);
        QTest::newRow("social") << StoreList::Category::Social << int(InboxCategory::social);
        QTest::newRow("promotions") << StoreList::Category::Promotions << int(InboxCategory::promotions);
        QTest::newRow("updates") << StoreList::Category::Updates << int(InboxCategory::updates);
        QTest::newRow("forums") << StoreList::Category::Forums << int(InboxCategory::forums);
    }
    void categoryIsTheInboxTab()
    {
        QFETCH(StoreList::Category, category);
        QFETCH(int, inbox);
        StoreFixture f;
        // "p" has no category label and belongs to the primary tab; "u" belongs to updates. The
        // other three tabs must come out empty.
        f.addThread("p", {SystemLabel::inbox}, 1);
        f.addThread("u", {SystemLabel::inbox, "CATEGORY_UPDATES"}, 2);
        MailStore &s = f.launched();
        StoreList &list = *s.listPart();
        QSignalSpy changed(&list, &StoreList::categoryChanged);
        list.setCategory(category);
        QCOMPARE(int(s.category().value()), inbox);
        QCOMPARE(list.category(), category);
        // Primary is the tab at the start, so setting it again changes nothing and must not
        // signal.
        QCOMPARE(changed.count(), category == StoreList::Category::Primary ? 0 : 1);
        f.settle();
        const QString expected = category == StoreList::Category::Primary   ? "p"
                                 : category == StoreList::Category::Updates ? "u"
                                                                            : QString();
        QCOMPARE(idsOf(s.threads()), expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    void searchingChangesOnlyWithItsValue()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        StoreList &list = *s.listPart();
        QSignalSpy active(&list, &StoreList::isSearchActiveChanged);
        QSignalSpy searching(&list, &StoreList::isSearchingChanged);
        QSignalSpy focus(&list, &StoreList::searchFocusRequestChanged);
        // Opening the search field makes search active and asks for focus, but with no text there
        // is nothing to search for, so isSearching stays false.
        list.beginSearch();
        QVERIFY(list.isSearchActive());
        QVERIFY(!list.isSearching());
        QCOMPARE(active.count(), 1);
        QCOMPARE(focus.count(), 1);
        QCOMPARE(searching.count(), 0);
        // Blank text is no search yet; a line break is text.
        list.setSearchText(" \t");
        QCOMPARE(searching.count(), 0);
        list.setSearchText("\n");
        QVERIFY(list.isSearching());
        QCOMPARE(searching.count(), 1);
        // Going from one searchable text to another keeps isSearching true, so the count stays at
        // 1 although the text changed.
        list.setSearchText("hello");
        QCOMPARE(searching.count(), 1);
        QCOMPARE(s.searchText(), "hello");
        // Ending the search also clears its text, which turns isSearching off and gives the second
        // signal.
        list.endSearch();
        QVERIFY(!list.isSearching());
        QCOMPARE(searching.count(), 2);
        QVERIFY(list.searchText().isEmpty());
        // Beginning with a text starts from it.
        list.beginSearch("from");
        QCOMPARE(s.searchText(), "from");
        QCOMPARE(searching.count(), 3);
    }

    void selectionIsListedInRowOrder()
    {
        StoreFixture f;
        // The loop index is the minute of the message, so "t4" is the newest and comes first.
        for (int i = 0; i < 5; ++i)
            f.addThread(QStringLiteral("t%1").arg(i), {SystemLabel::inbox}, i);
        MailStore &s = f.launched();
        StoreList &list = *s.listPart();
        QCOMPARE(idsOf(s.threads()), QStringList({"t4", "t3", "t2", "t1", "t0"}));
        QSignalSpy selected(&list, &StoreList::selectedThreadIDsChanged);
        // The ids are given out of row order, and "gone" names no thread. The store keeps all
        // three as a set; the order is made only when the part lists them.
        list.setSelectedThreadIDs({"t0", "gone", "t3"});
        QCOMPARE(selected.count(), 1);
        QCOMPARE(s.selectedThreadIDs(), QSet<QString>({"t0", "gone", "t3"}));
        // Rows first in their order; an id without a row after them.
        QCOMPARE(list.selectedThreadIDs(), QStringList({"t3", "t0", "gone"}));
        QVERIFY(list.isSelected("t3"));
        QVERIFY(!list.isSelected("t4"));

        // A new row on top moves the order along.
        f.addMessage("t0-m2", "t0", {SystemLabel::inbox}, 9);
        // The message at minute 9 makes "t0" the newest thread and lifts it above "t3". The
        // selected set is the same as before, yet its listed order is not, so the part has to
        // signal again.
        f.settle();
        QCOMPARE(list.selectedThreadIDs(), QStringList({"t0", "t3", "gone"}));
        QVERIFY(selected.count() >= 2);

        list.toggleSelected("t3");
        QCOMPARE(list.selectedThreadIDs(), QStringList({"t0", "gone"}));
        // Selecting all takes exactly the five rows of the page, so "gone", which has no row,
        // drops out.
        list.selectAll();
        QCOMPARE(list.selectedThreadIDs(), QStringList({"t0", "t4", "t3", "t2", "t1"}));
    }

    void cursorAndOpening()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        StoreList &list = *s.listPart();
        QSignalSpy cursor(&list, &StoreList::cursorIDChanged);
        QSignalSpy scroll(&list, &StoreList::cursorScrollRequestChanged);
        QCOMPARE(list.cursorID(), QString());
        // With no cursor yet, a step down lands on the top row, "b", rather than passing over it.
        // The next step reaches "a", and each move also raises the scroll request by one.
        list.moveCursor(1);
        QCOMPARE(list.cursorID(), "b");
        list.moveCursor(1);
        QCOMPARE(list.cursorID(), "a");
        QCOMPARE(cursor.count(), 2);
        QCOMPARE(scroll.count(), 2);
        QCOMPARE(list.cursorScrollRequest(), 2);
        // The cursor is on "a" and the selection is extended upwards to "b". Both rows are
        // selected, listed in row order and not in the direction of the move.
        list.extendSelection("b");
        QCOMPARE(list.selectedThreadIDs(), QStringList({"b", "a"}));
        // Opening a conversation sets the store's path and drops the selection in the same call.
        list.open("a");
        QCOMPARE(s.path(), QStringList({"a"}));
        QVERIFY(list.selectedThreadIDs().isEmpty());
    }

    // The summary of a row is found through an index of the page: it must
    // follow every change of the page, not the page it was built from.
    void summariesFollowThePage()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1, "First");
        f.addThread("b", {SystemLabel::inbox}, 2, "Second");
        f.addThread("d", {SystemLabel::draft}, 3, "Draft");
        f.addThread("c", {SystemLabel::inbox}, 4, "Third");
        MailStore &s = f.launched();
        QCOMPARE(s.summary("a")->record.subject, "First");
        QCOMPARE(s.rowOf("c"), std::optional<qsizetype>(0));
        QVERIFY(!s.summary("d")); // not in the inbox
        // The only message of "d" is a draft, but without a summary on this page the answer is
        // false.
        QVERIFY(!s.listPart()->isDraftOnly("d"));

        // "a" moves to the top, "b" leaves.
        f.addMessage("a-m2", "a", {SystemLabel::inbox}, 9, "Again");
        f.relabel("b", {}, {SystemLabel::inbox});
        // One settle() covers both commits. "a" now dates from minute 9 and "c" from minute 4, so
        // their rows are 0 and 1, and "b" has lost its inbox label.
        f.settle();
        QCOMPARE(idsOf(s.threads()), QStringList({"a", "c"}));
        QCOMPARE(s.rowOf("a"), std::optional<qsizetype>(0));
        QCOMPARE(s.rowOf("c"), std::optional<qsizetype>(1));
        QVERIFY(!s.rowOf("b"));
        QVERIFY(!s.summary("b"));
        QCOMPARE(s.summary("c")->record.subject, "Third");
        QCOMPARE(s.summary("a")->record.messageCount, 2);

        s.select(SidebarItem::mailbox(Mailbox::drafts));
        f.settle();
        // The page now holds drafts, so inbox threads must no longer be found through the index.
        QVERIFY(!s.summary("a"));
        QCOMPARE(s.summary("d")->record.subject, "Draft");
        QVERIFY(s.listPart()->isDraftOnly("d"));
        QVERIFY(s.isDraftOnly("d"));

        // The open conversation answers for a thread off the page.
        s.setPath({"c"});
        // The list still shows drafts, so "c" has no row there. Its summary can be found only once
        // the conversation has been read, which needs the event loop.
        QVERIFY(spinUntil([&] { return s.openThread().has_value(); }));
        QCOMPARE(s.summary("c")->record.subject, "Third");
        QVERIFY(!s.isDraftOnly("c"));
    }
};

QH_TEST(StoreListTests)

#include "StoreListTests.moc"
