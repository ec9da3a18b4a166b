/*
 * Drives a store's list and reader state (cursor, multi-selection, open path, search text,
 * unread-only view) and checks how a change to one moves the others. Threads are put into a
 * StoreFixture first, and launched() then gives the running store the calls go to. Time moves only
 * when a test advances the fixture's clock: a changed search text restarts the list 0.15 s later,
 * and settle() then lets the new rows arrive. Checks made between advance() and settle() therefore
 * see the list restarted but not yet filled, and that order has to stay.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "store/MailEvents.h"

#include <QSignalSpy>

namespace {

// Inbox rows [A, B, C, D] top to bottom (A newest); B and D unread.
void addFourRows(StoreFixture &f)
{
    // The last argument orders the rows: the higher number is listed first, so A with 4 is on top
    // and D with 1 is at index 3. Later tests count on these places, and on B and D being the
    // whole unread-only view.
    f.addThread("D", {SystemLabel::inbox, SystemLabel::unread}, 1);
    f.addThread("C", {SystemLabel::inbox}, 2);
    f.addThread("B", {SystemLabel::inbox, SystemLabel::unread}, 3);
    f.addThread("A", {SystemLabel::inbox}, 4);
}

} // namespace

// Qt Test runs each private slot as a test, and one with a partner named with _data once per row
// of it. Each test builds its own fixture, so no cursor, search or clock time carries over to the
// next.
class MailStoreNavigationTests : public QObject {
    Q_OBJECT

private slots:
    // The keystrokes fall at 0, 0.1 and 0.2 s, and the loop leaves the clock at 0.3 s. Each one
    // replaces the wait of the one before: if it did not, "q" would already restart the list at
    // 0.15 s.
    void searchRestartsOnceAfterTheLastKeystroke()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1, "Quarterly report");
        f.addThread("b", {SystemLabel::inbox}, 2, "Lunch");
        MailStore &s = f.launched();
        s.setCursorID("a");
        s.beginSearch();
        QList<bool> loaded; // the list's state at each change
        connect(&s, &MailStore::isListLoadedChanged, &s, [&] { loaded << s.isListLoaded(); });
        for (const QString text : {"q", "qu", "qua"}) {
            s.setSearchText(text);
            f.clock.advance(0.1);
        }
        // 0.1 s after the last keystroke nothing has restarted yet.
        QVERIFY(loaded.isEmpty());
        // A restart drops the cursor, so a cursor still on "a" is a second sign that nothing has
        // run.
        QCOMPARE(s.cursorID(), std::optional<QString>("a"));
        QCOMPARE(f.clock.sleepers(), 1); // only the pending search waits
        // This reaches 0.15 s after "qua". The cursor goes as the restart begins, before any row
        // is loaded, so it is checked ahead of settle().
        f.clock.advance(0.05);
        QVERIFY(!s.cursorID());
        f.settle();
        // The search list started empty and not loaded (it is never cached).
        QCOMPARE(loaded, QList<bool>({false, true}));
        // "qua" finds "Quarterly report" by the start of a word and without regard to case;
        // "Lunch" drops out.
        QCOMPARE(idsOf(s.threads()), QStringList({"a"}));
        QVERIFY(!s.hasCachedPage(s.filter()));
        QCOMPARE(s.listTitle(), "Search");
    }

    void blankSearchTextKeepsTheSelectionsList()
    {
        // An open search and a search with text are two states: isSearchActive() follows the open
        // search, while isSearching() needs text other than spaces and tabs. With blanks only, the
        // list goes on showing the inbox, though its title is already "Search".
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        s.beginSearch(QString(" \t "));
        QVERIFY(s.isSearchActive());
        QVERIFY(!s.isSearching());
        f.clock.advance(0.15);
        f.settle();
        QCOMPARE(idsOf(s.threads()), QStringList({"a"}));
        QCOMPARE(s.listTitle(), "Search");
        // A line break is text.
        s.setSearchText("\n");
        QVERIFY(s.isSearching());
    }

    void beginSearchClosesTheReaderAndAsksForFocus()
    {
        // The focus request is a counter, not a flag, so a second beginSearch() on a search that
        // is already open can still be noticed: it goes from 1 to 2.
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        s.setPath({"a"});
        s.beginSearch();
        QVERIFY(s.path().isEmpty());
        QCOMPARE(s.searchFocusRequest(), 1);
        QCOMPARE(f.clock.sleepers(), 0); // no text, nothing scheduled
        s.setSearchText("x");
        // Lets the search for "x" run, so that any sleeper counted below could only come from the
        // second beginSearch().
        f.clock.advance(0.15);
        // The same text again schedules nothing.
        s.beginSearch(QString("x"));
        QCOMPARE(f.clock.sleepers(), 0);
        QCOMPARE(s.searchFocusRequest(), 2);
    }

    void endSearchRestartsOnceAtOnceAndOnceLater()
    {
        // Ending a search restarts the list twice: at once, from the cached inbox page, and again
        // after 0.15 s because the search text changed as well. The cursor set in between is the
        // marker, since only the second restart can clear it.
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1, "Quarterly");
        f.addThread("b", {SystemLabel::inbox}, 2, "Lunch");
        MailStore &s = f.launched();
        s.beginSearch(QString("quarterly"));
        f.clock.advance(0.15);
        f.settle();
        QCOMPARE(idsOf(s.threads()), QStringList({"a"}));
        s.endSearch();
        // The inbox page is cached: it shows at once.
        QCOMPARE(idsOf(s.threads()), QStringList({"b", "a"}));
        s.setCursorID("b");
        f.clock.advance(0.15);
        QVERIFY(!s.cursorID()); // the second, delayed restart
    }

    void unreadOnlyEntersTheSearchAtTheNextRestart()
    {
        // The unread-only switch neither reloads a running search nor filters its rows locally;
        // the flag is read when the search next restarts. Both rows therefore stay until the text
        // changes.
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox, SystemLabel::unread}, 1, "Report one");
        f.addThread("b", {SystemLabel::inbox}, 2, "Report two");
        MailStore &s = f.launched();
        s.beginSearch(QString("report"));
        f.clock.advance(0.15);
        f.settle();
        QCOMPARE(s.threads().size(), 2);
        s.setShowUnreadOnly(true);
        f.settle();
        QCOMPARE(s.threads().size(), 2);
        QCOMPARE(s.visibleThreads().size(), 2); // no local filter while searching
        // The added blank is a change of text and so schedules a restart, yet it finds the same
        // two subjects. The fall from two rows to one is thus due to the unread flag alone.
        s.setSearchText("report ");
        f.clock.advance(0.15);
        f.settle();
        QCOMPARE(idsOf(s.threads()), QStringList({"a"}));
    }

    void aPendingSearchDoesNothingAfterSignOut()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        s.beginSearch(QString("x"));
        // The task is kept and not awaited yet, so the clock passes the search delay while the
        // sign-out is under way. The spy is made after this call and does not count what signOut()
        // itself changes before returning.
        auto out = s.signOut(false);
        QSignalSpy loaded(&s, &MailStore::isListLoadedChanged);
        f.clock.advance(0.15);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(idsOf(s.threads()), QStringList({"a"}));
        // Awaited last, so that the sign-out has ended before the fixture is destroyed.
        await(std::move(out), 30000);
    }

    void moveCursor_data()
    {
        // Without a cursor, a positive offset lands on the first row and zero or a negative one on
        // the last. With a cursor the target is held within the list: A at index 0 moved by -3
        // stays at 0. With unreadOnly the rows are [B, D]; C is not among them, so it counts as no
        // cursor and +1 gives B, while B at index 0 moved by 1 gives D.
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("unreadOnly");
        QTest::addColumn<QString>("expected");
        QTest::newRow("down without cursor") << "" << 1 << false << "A";
        QTest::newRow("up without cursor") << "" << -1 << false << "D";
        QTest::newRow("zero without cursor") << "" << 0 << false << "D";
        QTest::newRow("down") << "B" << 1 << false << "C";
        QTest::newRow("stops at the end") << "D" << 1 << false << "D";
        QTest::newRow("stops at the top") << "A" << -3 << false << "A";
        QTest::newRow("hidden cursor counts as none") << "C" << 1 << true << "B";
        QTest::newRow("unread rows only") << "B" << 1 << true << "D";
    }

    void moveCursor()
    {
        QFETCH(QString, cursor);
        QFETCH(int, offset);
        QFETCH(bool, unreadOnly);
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        if (!cursor.isEmpty())
            s.setCursorID(cursor);
        // Switched on after the cursor is set, so that C can be a cursor which the filtered list
        // does not show.
        s.setShowUnreadOnly(unreadOnly);
        s.moveCursor(offset);
        // QTEST compares with the "expected" column of the current row. The list part gives the
        // cursor as a plain string, where the store itself gives an optional.
        QTEST(s.listPart()->cursorID(), "expected");
        // The list scrolls to the cursor even when it stayed where it was.
        QCOMPARE(s.cursorScrollRequest(), 1);
    }

    void moveCursorOnAnEmptyListDoesNothing()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        // With no row to land on, even the scroll request stays at 0, unlike a move that is merely
        // stopped at an end.
        s.moveCursor(1);
        QVERIFY(!s.cursorID());
        QCOMPARE(s.cursorScrollRequest(), 0);
    }

    void extendSelectionNeverDeselects()
    {
        StoreFixture f;
        f.addInboxThreads(10); // rows t9 .. t0
        MailStore &s = f.launched();
        // Looks a row up by its place, not by its number: the newest is on top, so id(0) is t9 and
        // id(5) is t4.
        const auto id = [&](int row) { return s.threads().at(row).record.id; };
        // With no selection and no cursor there is no range yet, so the row itself is selected and
        // becomes the cursor.
        s.extendSelection(id(5));
        QCOMPARE(s.selectedThreadIDs(), QSet<QString>({id(5)}));
        QCOMPARE(s.cursorID(), std::optional<QString>(id(5)));
        s.extendSelection(id(8));
        QCOMPARE(s.selectedThreadIDs(), QSet<QString>({id(5), id(6), id(7), id(8)}));
        // The new range is added to the old one: rows 5 to 8 stay selected and 2 to 4 join them,
        // which makes seven. A selection that followed only the latest range from row 5 would have
        // shrunk to rows 2 to 5.
        s.extendSelection(id(2));
        QCOMPARE(s.selectedThreadIDs().size(), 7); // rows 2 to 8
        s.toggleSelected(id(4));
        QVERIFY(!s.selectedThreadIDs().contains(id(4)));
        // An id that is not in the list has no range; the six rows left by the toggle (7 - 1) stay
        // as they are.
        s.extendSelection("not-listed");
        QCOMPARE(s.selectedThreadIDs().size(), 6);
    }

    void openMarksReadOnlyOnline()
    {
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        // The events object is shared by the whole process, so the spy is made here and counts
        // from this point on.
        QSignalSpy opened(&MailEvents::shared(), &MailEvents::conversationOpened);
        s.setSelectedThreadIDs({"A", "C"});
        f.connectivity.report(false);
        // The store learns of the report a little later. Opening B before that would still count
        // as online and mark it read.
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        s.open("B");
        QCOMPARE(s.path(), QStringList({"B"}));
        QVERIFY(s.selectedThreadIDs().isEmpty());
        QCOMPARE(s.listPart()->cursorID(), "B");
        QVERIFY(!s.toast()); // silently left unread
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), "B");
        QCOMPARE(opened.at(0).at(1).toString(), "u1");
        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return s.isOnline(); }));
        s.open("D");
        // Opening D online writes its outbox row. B is checked after that and is still unread:
        // coming back online does not make up for the read mark skipped earlier.
        QVERIFY(f.waitForOutboxRows(1));
        QVERIFY(!f.labelsOf("D").contains(SystemLabel::unread));
        QVERIFY(f.labelsOf("B").contains(SystemLabel::unread));
    }

    void openAdjacentStopsAtTheEnds()
    {
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        // C is at index 2, so +1 gives D at 3 and a further +1 stays there. Position holds the
        // zero-based index and the row count, hence {3, 4}. From D, -3 reaches A at 0, where -1
        // stops as well.
        s.open("C");
        s.openAdjacent(1);
        QCOMPARE(s.path(), QStringList({"D"}));
        s.openAdjacent(1);
        QCOMPARE(s.path(), QStringList({"D"}));
        QCOMPARE(s.openPosition(), std::optional<MailStore::Position>(MailStore::Position{3, 4}));
        s.openAdjacent(-3);
        QCOMPARE(s.path(), QStringList({"A"}));
        s.openAdjacent(-1);
        QCOMPARE(s.path(), QStringList({"A"}));
        s.setShowUnreadOnly(true);
        QVERIFY(!s.openPosition()); // A is hidden by the unread-only view
    }

    void openAdjacentLoadsMoreAtAFullPage()
    {
        StoreFixture f;
        // The move from index 198 to 199 lands on the 200th thread, with one more behind it. That
        // raises the page limit to 400, and after settle() all 201 are listed while the open
        // thread keeps its index.
        f.addInboxThreads(201);
        MailStore &s = f.launched();
        s.open(s.threads().at(198).record.id);
        s.openAdjacent(1);
        QCOMPARE(s.pageLimit(), 400);
        f.settle();
        QCOMPARE(s.threads().size(), 201);
        QCOMPARE(s.openPosition(), std::optional<MailStore::Position>(MailStore::Position{199, 201}));
    }

    void theMessageSelectionStopsAtTheEnds()
    {
        StoreFixture f;
        // The draft m3 is newest and so comes last. It is passed over as the default message, but
        // moving the selection can still reach it.
        f.addMessage("m1", "t", {SystemLabel::inbox}, 1);
        f.addMessage("m2", "t", {SystemLabel::inbox}, 2);
        f.addMessage("m3", "t", {SystemLabel::draft}, 3);
        MailStore &s = f.launched();
        s.setPath({"t"});
        f.settle();
        QVERIFY(s.openThread());
        // Nothing selected: the last message that is not a draft.
        QCOMPARE(s.selectedMessage(*s.openThread())->id(), "m2");
        s.moveMessageSelection(1);
        QCOMPARE(s.selectedMessageID(), std::optional<QString>("m3"));
        s.moveMessageSelection(1);
        QCOMPARE(s.selectedMessageID(), std::optional<QString>("m3"));
        // A hovered message is where the next move starts, ahead of the selected one: the
        // selection is on m3, yet +1 from the hovered m1 gives m2.
        s.setHoveredMessageID("m1");
        s.moveMessageSelection(1);
        QCOMPARE(s.selectedMessageID(), std::optional<QString>("m2"));
        // A hovered id that is not in the open thread is ignored, and the selection on m2 counts
        // again.
        s.setHoveredMessageID("elsewhere");
        QCOMPARE(s.selectedMessage(*s.openThread())->id(), "m2");
    }

    void actionTargets()
    {
        StoreFixture f;
        // Uses make() and not launched(), as the answer rests on ids alone and no thread has to
        // exist. The ids are set from the weakest source to the strongest: the cursor yields to a
        // selection, and a selection yields to the open thread.
        MailStore &s = f.make();
        QVERIFY(s.actionTargetIDs().isEmpty());
        s.setCursorID("t4");
        QCOMPARE(s.actionTargetIDs(), QSet<QString>({"t4"}));
        s.setSelectedThreadIDs({"t2", "t3"});
        QCOMPARE(s.actionTargetIDs(), QSet<QString>({"t2", "t3"}));
        s.setPath({"t1"});
        QCOMPARE(s.actionTargetIDs(), QSet<QString>({"t1"}));
    }

    void draftOnlyThreads_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("draftOnly");
        // A thread that is only listed is judged by its labels: one draft label together with sent
        // or inbox is already enough to make it an ordinary conversation.
        QTest::newRow("draft alone") << QStringList{SystemLabel::draft} << true;
        QTest::newRow("draft and sent") << QStringList{SystemLabel::draft, SystemLabel::sent} << false;
        QTest::newRow("draft in the inbox") << QStringList{SystemLabel::draft, SystemLabel::inbox} << false;
        QTest::newRow("no draft") << QStringList{"Label_1"} << false;
    }

    void draftOnlyThreads()
    {
        QFETCH(QStringList, labels);
        StoreFixture f;
        f.addThread("t", labels, 1);
        MailStore &s = f.launched();
        // Found by a search, so that every kind of thread is listed.
        s.beginSearch(QString("hello"));
        // The thread was added without a subject of its own, so the search has to match text which
        // the fixture gives it.
        f.clock.advance(0.15);
        f.settle();
        QCOMPARE(idsOf(s.threads()), QStringList({"t"}));
        QTEST(s.isDraftOnly("t"), "draftOnly");
        QVERIFY(!s.isDraftOnly("unknown"));
    }

    void anOpenThreadOfDraftsIsDraftOnlyWhateverItsLabels()
    {
        // Before it is opened, the thread is judged by its labels, and the inbox label makes the
        // answer no. Once open, its messages decide: d1 is the only one and is a draft. settle()
        // must come between, since setPath() alone has not loaded the messages.
        StoreFixture f;
        f.addMessage("d1", "t", {SystemLabel::draft, SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        QVERIFY(!s.isDraftOnly("t"));
        s.setPath({"t"});
        f.settle();
        QVERIFY(s.isDraftOnly("t"));
    }

    void revealEndsTheSearchAndOpensByItsOwnRead()
    {
        StoreFixture f;
        // The subject does not match "other", so "u" is not among the listed rows when reveal() is
        // called and cannot be opened from them.
        f.addThread("u", {SystemLabel::unread, "CATEGORY_UPDATES", SystemLabel::inbox}, 1, "Shipping");
        f.addThread("x", {SystemLabel::inbox}, 2, "Other");
        MailStore &s = f.launched();
        s.beginSearch(QString("other"));
        f.clock.advance(0.15);
        f.settle();
        // A reminder choice and an open palette are put in place because reveal() has to clear
        // both, along with the search. The checks after it run without settle(), so all of this
        // must be done when the call returns.
        s.setReminderTargets(QSet<QString>{"x"});
        s.setCommandPaletteVisible(true);
        s.reveal(QString("u"), InboxCategory::updates);
        QVERIFY(!s.isSearchActive());
        QVERIFY(s.searchText().isEmpty());
        QVERIFY(!s.reminderTargets());
        QVERIFY(!s.isCommandPaletteVisible());
        QCOMPARE(s.category(), InboxCategory::updates);
        QCOMPARE(s.path(), QStringList({"u"}));
        QCOMPARE(s.listPart()->cursorID(), "u");
        // Marked read by its own read of the database.
        QVERIFY(f.waitForOutboxRows(1));
        QVERIFY(!f.labelsOf("u").contains(SystemLabel::unread));
        // The delayed restart of the ended search clears the cursor later;
        // the conversation stays open.
        f.clock.advance(0.15);
        QVERIFY(!s.cursorID());
        QCOMPARE(s.path(), QStringList({"u"}));
    }

    void leavingAThreadClosesItsInlineReply()
    {
        StoreFixture f;
        f.addThread("t1", {SystemLabel::inbox}, 1);
        f.addThread("t2", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        s.setPath({"t1"});
        ComposeDraft reply;
        reply.threadId = "t1";
        reply.body = "Thanks!";
        s.replaceCompose(reply);
        s.setComposeHasContent(true);
        // Made after the reply is in place, so that it counts only what the path changes show.
        // Setting the same path must not raise a toast; leaving t1 raises exactly one.
        QSignalSpy toasts(&s, &MailStore::toastChanged);
        s.setPath({"t1"}); // the same path: nothing
        QVERIFY(s.compose());
        s.setPath({"t2"});
        QVERIFY(!s.compose());
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(s.toastsPart()->message(), "Draft saved");
        // A draft of neither thread stays.
        ComposeDraft other;
        other.threadId = "t9";
        s.replaceCompose(other);
        s.setPath({"t1"});
        QVERIFY(s.compose());
    }
};

// The .moc file has to be included below, because the Q_OBJECT class is defined in this source
// file and not in a header.
QH_TEST(MailStoreNavigationTests)

#include "MailStoreNavigationTests.moc"
