/*
 * Drives the store's actions on conversations (mark done, trash, spam, labels, reminders, the
 * inbox sweep) and checks them at three levels: what the store shows at once, what reaches the
 * labels and the outbox a little later, and what the done counter keeps in the settings. State in
 * memory is compared directly after a call, while database and settings are polled. The clock is
 * virtual, so toasts end and days change only when a test advances it. Offline, actions stop at a
 * gate that shows a toast and writes nothing.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include <QSignalSpy>

namespace {

// The toast text that shows an action was stopped at the connection gate; the tests compare it to
// tell a refusal from a success.
const QString offline = QStringLiteral("You’re offline. This needs a connection.");

// Inbox rows [A, B, C, D] top to bottom (A newest); C unread.
void addFourRows(StoreFixture &f)
{
    // The last argument orders the rows, larger meaning newer, so adding D first with 1 and A last
    // with 4 gives the list A, B, C, D.
    f.addThread("D", {SystemLabel::inbox}, 1);
    f.addThread("C", {SystemLabel::inbox, SystemLabel::unread}, 2);
    f.addThread("B", {SystemLabel::inbox}, 3);
    f.addThread("A", {SystemLabel::inbox}, 4);
}

// Returns only when the store itself has noticed, because a test that acted sooner could still
// pass the gate. A QVERIFY that fails in here leaves this helper, not the calling test.
void goOffline(StoreFixture &f, MailStore &s)
{
    f.connectivity.report(false);
    QVERIFY(spinUntil([&] { return !s.isOnline(); }));
}

QSet<QString> ids(const QString &list)
{
    // Skipping empty parts makes "" an empty set. Without it the split would give one empty id,
    // and a row with no selection would compare against a set of one.
    const QStringList parts = list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(parts.begin(), parts.end());
}

// Writes to the outbox fail from now on, as a full disk would make them.
void breakTheOutbox(StoreFixture &f)
{
    // Only inserts into this one table are refused. Reads and all other tables still work, so the
    // tests can look at the labels after the failure.
    f.sql("CREATE TRIGGER refuse BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
}

} // namespace

class MailStoreActionsTests : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the state before and after archiving from the list A, B, C, D. The cursor
    // moves to the row below the lowest archived one, or above the archived ones if none is left
    // below. With "A C" archived and the cursor on A it lands on D, not on B.
    void whereTheReaderAndCursorGo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("archived");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QString>("expectedCursor");
        QTest::addColumn<QString>("expectedSelected");
        QTest::newRow("open row goes, next opens") << "B" << "B" << "" << "B" << "C" << "C" << "";
        QTest::newRow("the last rows go, back up") << "" << "D" << "" << "C D" << "" << "B" << "";
        QTest::newRow("rows apart go") << "" << "A" << "" << "A C" << "" << "D" << "";
        QTest::newRow("every row goes") << "B" << "B" << "" << "A B C D" << "" << "" << "";
        // Neither the open row A nor the cursor row D is archived, so archiving B between them
        // must move neither.
        QTest::newRow("others stay where they are") << "A" << "D" << "" << "B" << "A" << "D" << "";
        // Only the archived id leaves the selection: "A B C" without B is "A C". With no cursor
        // set, none appears.
        QTest::newRow("selection trimmed") << "" << "" << "A B C" << "B" << "" << "" << "A C";
    }

    void whereTheReaderAndCursorGo()
    {
        QFETCH(QString, path);
        QFETCH(QString, cursor);
        QFETCH(QString, selected);
        QFETCH(QString, archived);
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        if (!path.isEmpty())
            s.setPath({path});
        // An empty column means no cursor at all, which is not the same as a cursor on an empty
        // id.
        s.setCursorID(cursor.isEmpty() ? std::nullopt : std::optional<QString>(cursor));
        s.setSelectedThreadIDs(ids(selected));
        // What the database held when the reader moved.
        std::optional<QStringList> labelsWhenMoved;
        // Connected after setPath(), so it does not record the setup. The slot runs inside
        // archive(), at the first move of the reader, and reads the labels of the row that was
        // open then.
        connect(&s, &MailStore::pathChanged, &s, [&] {
            if (!labelsWhenMoved)
                labelsWhenMoved = f.labelsOf(path);
        });
        s.archive(ids(archived));
        QTEST(s.path().isEmpty() ? QString() : s.path().last(), "expectedPath");
        QTEST(s.listPart()->cursorID(), "expectedCursor");
        QFETCH(QString, expectedSelected);
        QCOMPARE(s.selectedThreadIDs(), ids(expectedSelected));
        // Holds only for rows whose open thread is archived. An empty path is never in the set,
        // since ids() drops empty parts.
        if (ids(archived).contains(path)) {
            QVERIFY(labelsWhenMoved);
            QVERIFY2(labelsWhenMoved->contains(SystemLabel::inbox), "the reader moved after the database changed");
        }
        // Each archived thread makes one outbox row. Landing on C adds one more, as C is unread
        // and opening it marks it read: archiving B alone gives two.
        QVERIFY(f.waitForOutboxRows(ids(archived).size() + (s.path() == QStringList{"C"} ? 1 : 0)));
    }

    void anOpenThreadOutsideTheVisibleRowsCloses()
    {
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        s.setShowUnreadOnly(true); // only C is visible
        s.setPath({"A"});
        s.setCursorID(QString("A"));
        // A is open but filtered out of the list, so it has no neighbours there. The reader and
        // the cursor are cleared instead of jumping to C, the one visible row.
        s.archive({"A"});
        QVERIFY(s.path().isEmpty());
        QVERIFY(!s.cursorID());
    }

    void openingTheNextRowMarksItRead()
    {
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        // B is already read, so opening it writes nothing. The two outbox rows expected below are
        // the archive of B and the read mark on C.
        s.open("B");
        s.archive({"B"});
        QCOMPARE(s.path(), QStringList({"C"}));
        QVERIFY(f.waitForOutboxRows(2));
        QVERIFY(!f.labelsOf("C").contains(SystemLabel::unread));
    }

    // Three kinds of thread in one call, counted in two ways. The draft is left out altogether; a
    // and b make the "2 conversations" of the toast; only a was in the inbox, so the counter rises
    // by one.
    void markDoneCountsTheInboxOnesAndUndoes()
    {
        StoreFixture f;
        f.addThread("d", {SystemLabel::draft}, 1);
        f.addThread("a", {SystemLabel::inbox}, 2);
        f.addThread("b", {"Label_1"}, 3);
        MailStore &s = f.launched();
        s.beginSearch(QString("hello")); // lists all three
        // The clock is moved by hand and the fixture settled before the rows are checked, as the
        // search results do not arrive within beginSearch().
        f.clock.advance(0.15);
        f.settle();
        QCOMPARE(s.threads().size(), 3);
        s.archive({"d", "a", "b"});
        QCOMPARE(s.toastsPart()->message(), "2 conversations marked done");
        QCOMPARE(s.toastsPart()->symbol(), "checkmark.circle.fill");
        QVERIFY(s.toastsPart()->hasAction());
        QCOMPARE(s.doneToday(), 1);
        QVERIFY(f.waitForOutboxRows(2));
        QVERIFY(!f.labelsOf("a").contains(SystemLabel::inbox));
        // The counter is right in memory straight after archive(), but its value in the settings
        // is polled for.
        QTRY_COMPARE(QSettings().value("doneCount").toInt(), 1);
        s.undo();
        QVERIFY(!s.toast());
        QCOMPARE(s.doneToday(), 0);
        // Two rows came from marking done and the undo adds one, for a. Putting b back as well
        // would give it an inbox label it never had.
        QVERIFY(f.waitForOutboxRows(3)); // only a goes back
        QVERIFY(f.labelsOf("a").contains(SystemLabel::inbox));
        QVERIFY(!f.labelsOf("b").contains(SystemLabel::inbox));
        QTRY_COMPARE(QSettings().value("doneCount").toInt(), 0);
    }

    void markDoneOfAThreadNotInTheInbox()
    {
        StoreFixture f;
        f.addThread("b", {"Label_1"}, 1);
        MailStore &s = f.launched();
        s.select(SidebarItem::label("Label_1"));
        f.settle();
        // The thread was not in the inbox, so marking it done gives a toast but nothing to undo
        // and nothing to count.
        s.archive({"b"});
        QCOMPARE(s.toastsPart()->message(), "Marked done");
        QVERIFY(!s.toastsPart()->hasAction());
        QCOMPARE(s.doneCount(), 0);
        QVERIFY(!s.doneDay()); // nothing counted, nothing written
    }

    // Walks through the gate's cases on one store. Each step relies on the toast the step before
    // it left, so the order matters.
    void offlineActionsOnlyShowTheOfflineToast()
    {
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        goOffline(f, s);
        // Opening works offline. B is read already, so no read mark is due, and the refused
        // archive must leave it open.
        s.open("B");
        s.archive({"B"});
        QCOMPARE(s.toastsPart()->message(), offline);
        QCOMPARE(s.toastsPart()->symbol(), "wifi.slash");
        QVERIFY(!s.toastsPart()->hasAction());
        QCOMPARE(s.path(), QStringList({"B"}));
        QCOMPARE(s.doneCount(), 0);
        s.setPendingTrash(QSet<QString>{"A"});
        s.confirmTrash();
        QVERIFY(!s.pendingTrash()); // cleared before the gate
        // An empty set asks nothing, not even the gate.
        s.undo();
        // The offline toast has no action, so undo() leaves it standing. It goes only when its six
        // seconds are up.
        QVERIFY(s.toast());
        f.clock.advance(6);
        QVERIFY(!s.toast());
        // With no toast on screen, any toast seen after this call could come only from the empty
        // set.
        s.perform(MailAction::archive, {});
        QVERIFY(!s.toast());
        // Mark done tells its caller that the gate refused.
        QVERIFY(!await(s.markDone(QDateTime::fromMSecsSinceEpoch(storeEpoch + 86'400'000, QTimeZone::utc()), true)));
        QCOMPARE(s.toastsPart()->message(), offline);
        QCOMPARE(s.doneCount(), 0);
        // Checked at the very end, so it covers every refused action above at once.
        QCOMPARE(f.outboxRows(), 0);
    }

    // Undoing "mark done" offline moves nothing back, so it must not take
    // the cleared conversations off the counter either.
    void undoingMarkDoneOfflineKeepsTheCounter()
    {
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        // This archive runs online and counts two. Only the undo that follows meets the gate, and
        // its toast replaces the one that offered the undo.
        s.archive({"A", "B"});
        QCOMPARE(s.doneToday(), 2);
        goOffline(f, s);
        s.undo();
        QCOMPARE(s.toastsPart()->message(), offline);
        QCOMPARE(s.doneToday(), 2);
        QTRY_COMPARE(QSettings().value("doneCount").toInt(), 2);
    }

    // A write that fails changed nothing: the success toast and the counter
    // must not claim otherwise.
    void aFailedWriteSaysSoAndTakesBackTheCounter()
    {
        StoreFixture f;
        addFourRows(f);
        MailStore &s = f.launched();
        breakTheOutbox(f);
        // A is read, so opening it does not try to write and raises no alert of its own.
        s.open("A");
        s.archive({"A", "B"});
        // The reader moved on to C, which is unread: marking it read fails too.
        QCOMPARE(s.path(), QStringList({"C"}));
        // The archive of A and B fails as one change and raises one alert; the read mark on C
        // raises the other. Waiting for both means that no late failure can alter the toast or the
        // counter checked below.
        QVERIFY(spinUntil([&] { return f.alerts == 2; }));
        QCOMPARE(s.toastsPart()->message(), "Couldn’t save this change.");
        QVERIFY(!s.toastsPart()->hasAction());
        QCOMPARE(s.doneToday(), 0);
        QTRY_COMPARE(QSettings().value("doneCount").toInt(), 0);
        // The reader stays where the action moved it; the rows are unchanged.
        QCOMPARE(s.path(), QStringList({"C"}));
        QVERIFY(f.labelsOf("A").contains(SystemLabel::inbox));
        f.settle();
        // The list must show all four rows again: A and B are still in the inbox, so hiding them
        // would disagree with the database.
        QCOMPARE(s.threads().size(), 4);
    }

    void trashAsksForConfirmationAndUndoes()
    {
        StoreFixture f;
        f.addThread("m", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        // Only asks: the ids are kept as pending, with no toast and no write until confirmTrash().
        s.trash({"m"});
        QCOMPARE(s.pendingTrash(), std::optional<QSet<QString>>(QSet<QString>{"m"}));
        QVERIFY(!s.toast());
        QCOMPARE(f.outboxRows(), 0);
        s.confirmTrash();
        QVERIFY(!s.pendingTrash());
        QCOMPARE(s.toastsPart()->message(), "Moved to Trash");
        QVERIFY(f.waitForOutboxRows(1));
        QVERIFY(f.labelsOf("m").contains(SystemLabel::trash));
        // Undoing is a second change with its own outbox row, not the removal of the first. It
        // also has to bring the inbox label back, not just take the trash label away.
        s.undo();
        QVERIFY(f.waitForOutboxRows(2));
        QVERIFY(!f.labelsOf("m").contains(SystemLabel::trash));
        QVERIFY(f.labelsOf("m").contains(SystemLabel::inbox));
        // Nothing pending: nothing happens.
        s.confirmTrash();
        QCOMPARE(f.outboxRows(), 2);
    }

    void trashOfDraftOnlyThreadsAsksNothing()
    {
        StoreFixture f;
        f.addThread("d", {SystemLabel::draft}, 1);
        f.addThread("e", {SystemLabel::draft}, 2);
        MailStore &s = f.launched();
        s.select(SidebarItem::mailbox(Mailbox::drafts));
        f.settle();
        s.setCursorID(QString("e"));
        // Conversations made only of drafts skip the question. The toast offers no undo, and the
        // cursor is cleared because no row is left for it.
        s.trash({"d", "e"});
        QVERIFY(!s.pendingTrash());
        QCOMPARE(s.toastsPart()->message(), "2 drafts discarded");
        QVERIFY(!s.toastsPart()->hasAction());
        QVERIFY(!s.cursorID());
        // The drafts leave the mail at once and wait, discarded, for their
        // deletion from Gmail.
        QVERIFY(spinUntil([&] { return f.labelsOf("d").isEmpty() && f.labelsOf("e").isEmpty(); }));
        const QStringList discarded = f.backend->database()->pool().readBlocking([](Database &tx) {
            return tx.fetchAll<QString>(
                "SELECT gmail_message_id FROM drafts WHERE status = 'discarded' ORDER BY gmail_message_id");
        });
        // The discarded rows keep the Gmail message ids, which the later deletion needs to name
        // what it removes.
        QCOMPARE(discarded, QStringList({"d-m1", "e-m1"}));
    }

    // What the draft sender reports, and how long it stays.
    void draftEventToasts_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<std::optional<QString>>("thread");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hasAction");
        QTest::addColumn<double>("duration");
        QTest::newRow("failed") << true << std::optional<QString>() << "Couldn’t send: Quota"
                                << "exclamationmark.triangle.fill" << "Open" << true << 10.0;
        QTest::newRow("sent to a thread") << false << std::optional<QString>("a") << "Message sent"
                                          << "paperplane.fill" << "View" << true << 6.0;
        // Without a thread there is nothing to view. The title still reads "Undo", so hasAction,
        // not the title, tells whether the toast has a button.
        QTest::newRow("sent, thread unknown") << false << std::optional<QString>() << "Message sent"
                                              << "paperplane.fill" << "Undo" << false << 6.0;
    }
    void draftEventToasts()
    {
        QFETCH(bool, failed);
        QFETCH(std::optional<QString>, thread);
        QFETCH(QString, message);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        QFETCH(bool, hasAction);
        QFETCH(double, duration);
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        // Starts away from the inbox, so that the switch made by "View" can be seen in the
        // selection.
        s.select(SidebarItem::mailbox(Mailbox::sent));
        f.settle();
        s.handle(DraftEvent{failed ? DraftEvent::Kind::failed : DraftEvent::Kind::sent, "D1", thread,
                            failed ? "Quota" : QString()});
        QCOMPARE(s.toastsPart()->message(), message);
        QCOMPARE(s.toastsPart()->symbol(), symbol);
        QCOMPARE(s.toastsPart()->actionTitle(), title);
        QCOMPARE(s.toastsPart()->hasAction(), hasAction);
        // Stops a tenth of a second before the end: at 9.9 of 10 seconds for a failure, at 5.9 of
        // 6 for a sent message. The toast must still be up here, and gone after the last tenth.
        f.clock.advance(duration - 0.1);
        QVERIFY(s.toastsPart()->isShown());
        if (thread) {
            // "View" shows the thread in the inbox.
            s.undo();
            QVERIFY(s.selection().isMailbox(Mailbox::inbox));
            QVERIFY(spinUntil([&] { return s.path() == QStringList{"a"}; }));
            return;
        }
        f.clock.advance(0.1);
        QVERIFY(spinUntil([&] { return !s.toastsPart()->isShown(); }));
    }

    void spamRoundTrip()
    {
        StoreFixture f;
        f.addThread("s1", {SystemLabel::spam}, 1);
        f.addThread("s2", {SystemLabel::spam}, 2);
        f.addThread("i", {SystemLabel::inbox}, 3);
        MailStore &s = f.launched();
        s.select(SidebarItem::mailbox(Mailbox::spam));
        f.settle();
        // A set made up of spam asks first, as trashing does. Nothing is shown or written until
        // confirmNotSpam().
        s.moveToInbox({"s1", "s2"});
        QCOMPARE(s.pendingNotSpam(), std::optional<QSet<QString>>(QSet<QString>{"s1", "s2"}));
        QVERIFY(!s.toast());
        s.confirmNotSpam();
        QCOMPARE(s.toastsPart()->message(), "2 conversations moved to Inbox");
        QVERIFY(f.waitForOutboxRows(2));
        QVERIFY(f.labelsOf("s1").contains(SystemLabel::inbox));
        s.undo();
        // Two rows for the move and two for the undo, which must return the threads to spam and
        // not merely take them out of the inbox.
        QVERIFY(f.waitForOutboxRows(4));
        QVERIFY(f.labelsOf("s1").contains(SystemLabel::spam));

        s.select(SidebarItem::mailbox(Mailbox::inbox));
        f.settle();
        s.setPendingSpam(QSet<QString>{"i"});
        s.confirmReportSpam();
        QCOMPARE(s.toastsPart()->message(), "Reported as spam");
        QVERIFY(f.waitForOutboxRows(5));
        // Compares the whole label list: reporting must take the inbox label away as well as add
        // the spam one.
        QCOMPARE(f.labelsOf("i"), QStringList({SystemLabel::spam}));
    }

    void moveToInboxUntrashesInTheTrash()
    {
        StoreFixture f;
        f.addThread("t", {SystemLabel::trash}, 1);
        f.addThread("s", {SystemLabel::spam}, 2);
        MailStore &s = f.launched();
        s.select(SidebarItem::mailbox(Mailbox::trash));
        f.settle();
        // From the trash the move needs no question and shows no toast. It swaps the trash label
        // for the inbox one in a single outbox row.
        s.moveToInbox({"t"});
        QVERIFY(!s.toast());
        QVERIFY(f.waitForOutboxRows(1));
        QVERIFY(!f.labelsOf("t").contains(SystemLabel::trash));
        QVERIFY(f.labelsOf("t").contains(SystemLabel::inbox));
        // One spam thread among others: moved at once, no confirmation.
        s.beginSearch(QString("hello"));
        f.clock.advance(0.15);
        f.settle();
        s.select(SidebarItem::mailbox(Mailbox::spam));
        f.settle();
        // The unknown id cannot be told to be spam, so the set no longer counts as all spam and
        // the question is skipped. The outbox goes from one row to three.
        s.moveToInbox({"s", "unknown"});
        QVERIFY(!s.pendingNotSpam());
        QVERIFY(f.waitForOutboxRows(3));
    }

    // Three drafts differ in how far they got: never was not saved, local exists only in the
    // database, synced also has a Gmail draft. Discarding the first two needs no connection; the
    // third needs one, because its copy in Gmail must go too.
    void draftsAndTheDiscardGate()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft local, synced, never;
        const auto save = [&](const ComposeDraft &draft, const QString &status, std::optional<QString> gmailId,
                              std::optional<QString> error, const QString &thread) {
            // Rows are keyed by the upper-case id, as every writer stores them.
            DraftRecord record = DraftRecord::make(draft.idText(), thread, std::nullopt, {}, {}, {}, "s", "b", false,
                                                   {}, std::nullopt, std::nullopt);
            // The status must be one of the raw values DraftRecord knows, as the result is
            // dereferenced directly.
            record.status = *DraftRecord::statusFromRawValue(status);
            record.gmailDraftId = gmailId;
            record.error = error;
            f.backend->database()->pool().writeBlocking([&](Database &tx) { Record::insert(tx, record); });
        };
        save(local, "editing", std::nullopt, QString("upload failed"), "t1");
        save(synced, "queued", QString("r-1"), QString("upload failed"), "t2");
        f.settle();
        QCOMPARE(s.savedDrafts().size(), 2);
        QCOMPARE(s.unsent().size(), 2); // queued, and editing with a failure
        // Only t1 counts as unsynced. The draft in t2 also carries an error, but its Gmail id
        // shows that it was uploaded.
        QCOMPARE(s.unsyncedDraftThreads(), QSet<QString>({"t1"}));
        goOffline(f, s);
        QVERIFY(s.canDiscard(never));
        QVERIFY(s.canDiscard(local));
        QVERIFY(!s.toast());
        // The check itself raises the offline toast, so a caller that gets false has nothing more
        // to show.
        QVERIFY(!s.canDiscard(synced));
        QCOMPARE(s.toastsPart()->message(), offline);
        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return s.isOnline(); }));
        QVERIFY(s.canDiscard(synced));
    }

    // A toggle on several threads removes the label only if all of them have it, and otherwise
    // adds it to all. So "u r" becomes unread throughout, while "u u2" becomes read.
    void toggles_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("targets");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("present");
        QTest::newRow("unread and read: both unread") << "unread" << "u r" << SystemLabel::unread << true;
        QTest::newRow("both unread: both read") << "unread" << "u u2" << SystemLabel::unread << false;
        QTest::newRow("starred and not: both starred") << "star" << "s r" << SystemLabel::starred << true;
        QTest::newRow("both starred: unstarred") << "star" << "s s2" << SystemLabel::starred << false;
        QTest::newRow("label on all: removed") << "label" << "l l2" << "Label_1" << false;
        // A thread the store does not know counts as lacking the label, so l keeps it instead of
        // losing it.
        QTest::newRow("unknown thread: added to all") << "label" << "l unknown" << "Label_1" << true;
    }

    void toggles()
    {
        QFETCH(QString, operation);
        QFETCH(QString, targets);
        QFETCH(QString, label);
        StoreFixture f;
        f.addThread("u", {SystemLabel::inbox, SystemLabel::unread}, 1);
        f.addThread("u2", {SystemLabel::inbox, SystemLabel::unread}, 2);
        f.addThread("r", {SystemLabel::inbox}, 3);
        f.addThread("s", {SystemLabel::inbox, SystemLabel::starred}, 4);
        f.addThread("s2", {SystemLabel::inbox, SystemLabel::starred}, 5);
        f.addThread("l", {SystemLabel::inbox, "Label_1"}, 6);
        f.addThread("l2", {SystemLabel::inbox, "Label_1"}, 7);
        MailStore &s = f.launched();
        const QSet<QString> set = ids(targets);
        if (operation == "unread")
            s.toggleUnread(set);
        else if (operation == "star")
            s.toggleStar(set);
        else
            s.toggleLabel(label, set);
        QVERIFY(!s.toast());
        QVERIFY(spinUntil([&] { return f.outboxRows() > 0; }));
        QFETCH(bool, present);
        for (const QString &id : set) {
            // The unknown id has no thread behind it, so there are no labels to compare.
            if (id != "unknown")
                QCOMPARE(f.labelsOf(id).contains(label), present);
        }
    }

    void markUnreadAndClose()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        // The thread is already read, so opening it writes nothing and the single outbox row below
        // belongs to the unread mark.
        s.open("a");
        s.markUnreadAndClose("a");
        QVERIFY(s.path().isEmpty());
        QVERIFY(f.waitForOutboxRows(1));
        QVERIFY(f.labelsOf("a").contains(SystemLabel::unread));
    }

    // Traces two toasts on one timeline: a's starts at 0 and would end at 6.0 seconds, b's starts
    // at 0.5 and ends at 6.5.
    void toastsReplaceEachOtherAndLastTheirTime()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        QSignalSpy toasts(&s, &MailStore::toastChanged);
        s.archive({"a"});
        const QUuid first = s.toast()->id;
        f.clock.advance(0.5);
        s.archive({"b"});
        QCOMPARE(s.toastsPart()->message(), "Marked done"); // the same message, another toast
        // The text is the same for both, so only the id shows that the second toast replaced the
        // first and began its own six seconds.
        QVERIFY(s.toast()->id != first);
        // The clock now stands at 6.1 seconds. If the first toast's timer were still live, it
        // would have taken down the second one.
        f.clock.advance(5.6); // the first one's time is up, not the second's
        QVERIFY(s.toast());
        f.clock.advance(0.4);
        QVERIFY(!s.toast());
        // One change for each toast and one for the end. Replacing a toast must not pass through
        // an empty state, which would add a fourth.
        QCOMPARE(toasts.count(), 3);
    }

    // One call covers both cases: a leaves the inbox and counts as done, while b was not there and
    // only gets a reminder. The undo has to keep them apart again.
    void reminderSplitsAndUndoes()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {"Label_1"}, 2);
        MailStore &s = f.launched();
        s.beginSearch(QString("hello"));
        f.clock.advance(0.15);
        f.settle();
        s.setReminderTargets(QSet<QString>{"a", "b"});
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(storeEpoch, QTimeZone::utc()).addDays(1);
        s.remind({"a", "b"}, when);
        QVERIFY(!s.reminderTargets());
        QVERIFY(s.toastsPart()->message().startsWith("Reminder set for "));
        // The text after the prefix is a formatted time. Checking only that it is not empty keeps
        // the test independent of the format.
        QVERIFY(s.toastsPart()->message().size() > QString("Reminder set for ").size());
        QCOMPARE(s.toastsPart()->symbol(), "alarm.fill");
        QCOMPARE(s.doneToday(), 1);
        QVERIFY(spinUntil([&] { return !f.labelsOf("a").contains(SystemLabel::inbox); }));
        const auto reminders = [&] {
            return f.backend->database()->pool().readBlocking([](Database &tx) {
                return tx.fetchAll<QString>(QStringLiteral("SELECT thread_id FROM reminders ORDER BY thread_id"));
            });
        };
        QCOMPARE(reminders(), QStringList({"a", "b"}));
        s.undo();
        QCOMPARE(s.doneToday(), 0);
        // Reminders and labels are polled separately, so the test does not depend on which of them
        // is restored first.
        QVERIFY(spinUntil([&] { return reminders().isEmpty(); }));
        QVERIFY(spinUntil([&] { return f.labelsOf("a").contains(SystemLabel::inbox); }));
        // Undoing must not move b into the inbox, as it was not there before the reminder.
        QVERIFY(!f.labelsOf("b").contains(SystemLabel::inbox));
    }

    void reminderUndoOfflineKeepsEverything()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        s.remind({"a"}, QDateTime::fromMSecsSinceEpoch(storeEpoch, QTimeZone::utc()).addDays(1));
        // Waits until the snooze is written before going offline, so that the gate can stop only
        // the undo.
        QVERIFY(spinUntil([&] { return !f.labelsOf("a").contains(SystemLabel::inbox); }));
        goOffline(f, s);
        s.undo();
        QCOMPARE(s.toastsPart()->message(), offline);
        // The refused undo leaves a snoozed, so it must stay counted as done.
        QCOMPARE(s.doneToday(), 1);
    }

    // Two things decide: the list being shown and the targets. The drafts mailbox refuses, but a
    // search lifts that, since its results are not limited to the mailbox. Draft-only targets and
    // an empty set are refused in any case.
    void canRemind_data()
    {
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QString>("targets");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("inbox thread") << "inbox" << false << "m" << true;
        QTest::newRow("drafts mailbox") << "drafts" << false << "m" << false;
        QTest::newRow("searching in drafts") << "drafts" << true << "m" << true;
        QTest::newRow("drafts only") << "inbox" << true << "d" << false;
        QTest::newRow("none") << "inbox" << false << "" << false;
    }

    void canRemind()
    {
        QFETCH(QString, mailbox);
        QFETCH(bool, searching);
        QFETCH(QString, targets);
        StoreFixture f;
        f.addThread("m", {SystemLabel::inbox}, 1);
        f.addThread("d", {SystemLabel::draft}, 2);
        MailStore &s = f.launched();
        s.select(SidebarItem::mailbox(*Mailbox::fromRawValue(mailbox)));
        if (searching) {
            s.beginSearch(QString("hello"));
            f.clock.advance(0.15);
        }
        f.settle();
        QTEST(s.canRemind(ids(targets)), "allowed");
    }

    void theReminderPickerTakesTheMailOfTheTargets()
    {
        StoreFixture f;
        f.addThread("m", {SystemLabel::inbox}, 1);
        f.addThread("d", {SystemLabel::draft}, 2);
        MailStore &s = f.launched();
        s.beginSearch(QString("hello"));
        f.clock.advance(0.15);
        f.settle();
        // The selection mixes mail and a draft. The picker takes its targets from it when called
        // without any, and keeps only m.
        s.setSelectedThreadIDs({"m", "d"});
        s.setCommandPaletteVisible(true);
        s.showReminderPicker();
        QCOMPARE(s.reminderTargets(), std::optional<QSet<QString>>(QSet<QString>{"m"}));
        QVERIFY(!s.isCommandPaletteVisible());
        // Clears the targets first; otherwise the set left from the first call would hide whether
        // the offline call opened the picker.
        s.setReminderTargets(std::nullopt);
        goOffline(f, s);
        s.showReminderPicker(QSet<QString>{"m"});
        QVERIFY(!s.reminderTargets());
        QCOMPARE(s.toastsPart()->message(), offline);
    }

    // The two reminders need different treatment. The snooze took s out of the inbox, so
    // cancelling puts it back; the noReply one on n never moved it, so only its row goes.
    void cancellingAPendingSnoozeBringsItBack()
    {
        StoreFixture f;
        f.addThread("s", {SystemLabel::inbox}, 1);
        f.addThread("n", {"Label_1"}, 2);
        MailStore &s = f.launched();
        s.remind({"s"}, QDateTime::fromMSecsSinceEpoch(storeEpoch, QTimeZone::utc()).addDays(1));
        QVERIFY(spinUntil([&] { return !f.labelsOf("s").contains(SystemLabel::inbox); }));
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('n', 'noReply', 1, 0)");
        s.select(SidebarItem::mailbox(Mailbox::reminders));
        f.settle();
        s.beginSearch(QString("hello"));
        f.clock.advance(0.15);
        f.settle();
        s.cancelReminder({"s", "n"});
        QVERIFY(spinUntil([&] { return f.labelsOf("s").contains(SystemLabel::inbox); }));
        QVERIFY(spinUntil([&] {
            return f.backend->database()->pool().readBlocking([](Database &tx) {
                // The fallback of -1 keeps a query without an answer from passing as "no reminders
                // left".
                return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM reminders")).value_or(-1);
            }) == 0;
        }));
        QVERIFY(!f.labelsOf("n").contains(SystemLabel::inbox));
    }

    // A change the user made while signing out reaches the database before
    // the sign-out ends, and nothing the store started touches the database
    // once the account has gone. Cancelling reminders awaits the database
    // twice, with the backend possibly gone in between.
    void signOutWaitsForTheStoresWrites_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("check"); // counts 1 once the change is written
        QTest::newRow("archive") << "archive" << "SELECT COUNT(*) FROM outbox WHERE thread_id = 'a'";
        QTest::newRow("snooze") << "snooze" << "SELECT COUNT(*) FROM reminders WHERE thread_id = 'a'";
        // The comparison inside the SQL gives 1 once both rows are gone, so all three actions
        // share the same expected value.
        QTest::newRow("cancel reminders")
            << "cancel reminders" << "SELECT COUNT(*) = 0 FROM reminders WHERE thread_id IN ('s', 'n')";
    }
    void signOutWaitsForTheStoresWrites()
    {
        QFETCH(QString, action);
        QFETCH(QString, check);
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 3);
        f.addThread("s", {SystemLabel::inbox}, 2);
        f.addThread("n", {"Label_1"}, 1);
        // The reminder lies 86,400 seconds, one day, after the store's start time, so it is still
        // pending when it is cancelled.
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('s', 'snooze', ?, 0)",
              double(storeEpoch) / 1000 + 86'400);
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('n', 'noReply', 1, 0)");
        MailStore &s = f.launched();
        // The store has to know the reminder before the cancel. Otherwise the action would have
        // nothing to do and the test would pass without a write.
        QVERIFY(s.summary("s") && s.summary("s")->reminder);
        const auto written = [&] {
            return f.backend->database()->pool().readBlocking(
                [&](Database &tx) { return tx.fetchOne<qint64>(check).value_or(0); });
        };

        // Holds the database's writer, so the action below cannot finish its change. The sign-out
        // then starts while that write is certainly still waiting.
        HeldWriter held(f.backend->database()->pool());
        if (action == "archive")
            s.archive({"a"});
        else if (action == "snooze")
            s.remind({"a"}, QDateTime::fromMSecsSinceEpoch(storeEpoch, QTimeZone::utc()).addDays(1));
        else
            s.cancelReminder({"s", "n"});
        TaskHandle<void> out(s.signOut(false));
        // Gives the sign-out 300 milliseconds to end too early. The result is only kept here and
        // checked after the teardown, so a failure does not leave the test with work still
        // running.
        const bool endedWhileHeld = spinUntil([&] { return out.isFinished(); }, 300);
        held.open();
        QVERIFY(spinUntil([&] { return out.isFinished(); }, 30000));
        // Read before the backend goes, as the lambda needs its database, and straight after the
        // sign-out, so a write that came later would be missed and fail the test.
        const qint64 writtenAtTheEnd = written();
        // The account goes: the store, then the backend and its database.
        f.store.reset();
        f.backend.reset();
        // The condition never holds, so this only runs the event loop for 200 milliseconds.
        // Anything the store left behind gets its chance to touch the objects that are gone.
        spinUntil([] { return false; }, 200);
        await(out.join());
        QVERIFY(!endedWhileHeld);
        QCOMPARE(writtenAtTheEnd, 1);
    }

    // The sweep takes mail up to a cut-off, either from the current tab (false) or from the whole
    // inbox (true). The dates offered follow the same switch: three for the inbox, one for the
    // updates tab.
    void getToZeroByTabOrWholeInbox()
    {
        StoreFixture f;
        f.addThread("p", {SystemLabel::inbox}, 1);
        f.addThread("u", {SystemLabel::inbox, "CATEGORY_UPDATES"}, 2);
        f.addThread("fired", {SystemLabel::inbox}, 3);
        // Old, but its snooze fired one minute before the cut-off below.
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at, fired_at) VALUES ('fired', 'snooze', ?, 0, ?)",
              double(storeEpoch) / 1000 + 50 * 60, double(storeEpoch) / 1000 + 59 * 60);
        MailStore &s = f.launched();
        QCOMPARE(await(s.inboxDates(true)).size(), 3);
        s.setCategory(InboxCategory::updates);
        QCOMPARE(await(s.inboxDates(false)).size(), 1);
        // The cut-off is at 58 minutes and the snooze of "fired" went off at 59. The thread counts
        // from that moment, not from its message, so it stays in the inbox in both sweeps.
        const QDateTime cutOff = QDateTime::fromMSecsSinceEpoch(storeEpoch + 58 * 60'000, QTimeZone::utc());
        s.setGetToZeroVisible(true);
        QVERIFY(await(s.markDone(cutOff, false)));
        QVERIFY(!s.isGetToZeroVisible());
        QCOMPARE(s.toastsPart()->message(), "Marked done");
        QVERIFY(f.waitForOutboxRows(1));
        QVERIFY(!f.labelsOf("u").contains(SystemLabel::inbox));
        QVERIFY(f.labelsOf("p").contains(SystemLabel::inbox));
        // The updates thread is gone already, so the whole-inbox sweep adds one row, for p, and
        // the counter goes from 1 to 2.
        await(s.markDone(cutOff, true));
        QVERIFY(f.waitForOutboxRows(2));
        QVERIFY(!f.labelsOf("p").contains(SystemLabel::inbox));
        QVERIFY(f.labelsOf("fired").contains(SystemLabel::inbox));
        QCOMPARE(s.doneToday(), 2);
        // Takes back only the last sweep: p returns and the counter drops to 1, while u stays
        // done.
        s.undo();
        QVERIFY(f.waitForOutboxRows(3));
        QVERIFY(f.labelsOf("p").contains(SystemLabel::inbox));
        QCOMPARE(s.doneToday(), 1);
        // Nothing matches: the sheet closes and that is all.
        s.setGetToZeroVisible(true);
        QSignalSpy toasts(&s, &MailStore::toastChanged);
        // A cut-off in 1970 is older than all the mail. The spy was made after the earlier toasts,
        // so a count of zero shows that not even an empty result is announced.
        await(s.markDone(QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()), true));
        QVERIFY(!s.isGetToZeroVisible());
        QCOMPARE(toasts.count(), 0);
    }

    void getToZeroWritesLargeCountsForTheLocale()
    {
        StoreFixture f;
        // Set before the sweep, which formats the count with the default locale: 1234 becomes
        // "1,234" in US English, while the C locale restored below would write it without the
        // comma.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        f.addInboxThreads(1234);
        MailStore &s = f.launched();
        await(s.markDone(QDateTime::fromMSecsSinceEpoch(storeEpoch + 86'400'000, QTimeZone::utc()), true));
        QCOMPARE(s.toastsPart()->message(), "1,234 conversations marked done");
        QLocale::setDefault(QLocale::c());
    }

    // The answer of the inbox query can come back after the user signed out
    // or the store was dropped; it must not archive anything then.
    void aLateQueryAnswerIsDropped()
    {
        const QDateTime tomorrow = QDateTime::fromMSecsSinceEpoch(storeEpoch + 86'400'000, QTimeZone::utc());
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        // Holds the readers, so the inbox query cannot be answered yet. The sign-out therefore
        // begins after markDone() has started but before it knows what to archive.
        HeldReaders held(f.backend->database()->pool());
        auto marking = s.markDone(tomorrow, true);
        auto out = s.signOut(false);
        held.release();
        await(std::move(marking));
        await(std::move(out), 30000);
        // The store still exists here, so the late answer could change its state: counter, toast
        // and outbox are all checked.
        QCOMPARE(s.doneCount(), 0);
        QVERIFY(!s.toast());
        QCOMPARE(f.outboxRows(), 0);

        StoreFixture g;
        g.addThread("a", {SystemLabel::inbox}, 1);
        g.launched();
        // The second half needs its own fixture: here the store is destroyed instead of signed
        // out, and the waiting task outlives it.
        HeldReaders heldToo(g.backend->database()->pool());
        auto late = g.store->markDone(tomorrow, true);
        g.store.reset();
        heldToo.release();
        // The task must still finish. Awaiting it and settling give a wrongly started archive time
        // to show up in the outbox.
        await(std::move(late));
        g.settle();
        QCOMPARE(g.outboxRows(), 0);
        QVERIFY(g.labelsOf("a").contains(SystemLabel::inbox));
    }

    // The counter's day is the user's calendar day: at 22:13 UTC it is
    // already the next day in Tokyo.
    void theDoneDayIsTheLocalDay()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        // The zone has to be given when the store is made, so this comes before launched().
        f.make(QTimeZone("Asia/Tokyo"));
        MailStore &s = f.launched();
        s.archive({"a"});
        QCOMPARE(s.doneDay(), std::optional<QString>("2023-11-15"));
        QTRY_COMPARE(QSettings().value("doneDay").toString(), "2023-11-15");
        QCOMPARE(s.doneToday(), 1);
        // 00:13 the next day in Tokyo, 15:13 UTC: a new day, nothing written yet.
        f.clock.advance(17 * 3600);
        // The two counters part here: doneCount still holds the 1 saved for the 15th, while
        // doneToday gives 0 because that day is over.
        QCOMPARE(s.doneToday(), 0);
        QCOMPARE(s.doneCount(), 1);
        s.archive({"b"});
        QCOMPARE(s.doneDay(), std::optional<QString>("2023-11-16"));
        // The first action of a new day starts again from zero: the count is 1, not 2.
        QCOMPARE(s.doneCount(), 1);
    }

    void anUndoAfterMidnightLeavesZero()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        // The start time is 22:13:20 UTC, and 6398 seconds are 1 hour, 46 minutes and 38 seconds.
        f.clock.advance(6398); // 23:59:58 UTC
        s.archive({"a", "b"});
        QCOMPARE(s.doneCount(), 2);
        QTRY_COMPARE(QSettings().value("doneCount").toInt(), 2);
        // Now it is 00:00:03 on the 15th, and the toast has one of its six seconds left, so its
        // undo still works across midnight.
        f.clock.advance(5);
        QVERIFY(s.toast());
        s.undo();
        QCOMPARE(s.doneDay(), std::optional<QString>("2023-11-15"));
        // The two conversations were counted on the 14th. Taking them off the new day, which has
        // none, stops at zero instead of giving -2.
        QCOMPARE(s.doneCount(), 0);
        QTRY_COMPARE(QSettings().value("doneCount").toInt(), 0);
    }
};

QH_TEST(MailStoreActionsTests)

#include "MailStoreActionsTests.moc"
