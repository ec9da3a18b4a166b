/*
 * Checks what the store's thread list shows and which signals it sends on the way there. A mirror
 * object replays a model's row signals into its own list of ids, so a test can compare the
 * replayed rows with the real ones and count the inserts, removes, moves and changes. The store
 * tests typically fill the fixture's database, call launched(), write again and call settle()
 * before reading the store. Checks made without a settle() in between are about what must show at
 * once. Spies and mirrors are created after the setup, so that they count only the step under
 * test.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "database/MailQueries.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

// Follows a list model through its row signals alone, so a test can check
// that the signals describe the change (not only that the end state is right).
class RowMirror : public QObject {
public:
    // Takes over the rows already present without counting them, so the counters describe only
    // what happens after construction.
    explicit RowMirror(QAbstractItemModel &model) : model_(model)
    {
        for (int i = 0; i < model.rowCount(); ++i)
            ids << id(i);
        // The signal comes after the insertion, so the new ids can be read from the model at their
        // final places. This holds only if the model's contents match each signal as it is sent; a
        // model that changed all its rows first and signalled later would leave wrong ids here.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            for (int i = first; i <= last; ++i)
                ids.insert(i, id(i));
            ++inserts;
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
            // Both positions are inclusive: removing b and c from "a b c d" reports 1 and 2, hence
            // a length of 2.
            ids.remove(first, last - first + 1);
            ++removes;
        });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                    const QStringList moved = ids.mid(first, last - first + 1);
                    ids.remove(first, moved.size());
                    // Qt gives the destination in the numbering from before the move. Moving row 0
                    // of "a b c" to the end reports 3; once a is taken out the list is "b c", so
                    // it goes in at 3 - 1 = 2. A move upwards needs no correction, as the removed
                    // rows lay below the destination.
                    const int at = to > first ? to - int(moved.size()) : to;
                    for (int k = 0; k < moved.size(); ++k)
                        ids.insert(at + k, moved[k]);
                    ++moves;
                });
        // Counts rows, not signals: a range from row 2 to row 4 adds 3, so it makes no difference
        // whether the model reports neighbours together or singly.
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) { changes += to.row() - from.row() + 1; });
        // The ids are not read again on a reset, so a model that resets instead of describing its
        // change also fails the comparison of ids.
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { ++resets; });
    }

    QString id(int row) const { return model_.index(row, 0).data(ThreadListModel::IdRole).toString(); }

    QStringList ids;
    // Inserts, removes and moves count signals, each of which may cover a run of neighbouring
    // rows.
    int inserts = 0, removes = 0, moves = 0, changes = 0, resets = 0;

private:
    // Read again at every insertion, so the model has to stay alive while the mirror is in use.
    QAbstractItemModel &model_;
};

// Fields other than the id and subject keep their defaults, so two test rows can differ in these
// two alone.
ThreadSummary row(const QString &id, const QString &subject = QStringLiteral("s"))
{
    ThreadSummary s;
    s.record.id = id;
    s.record.subject = subject;
    return s;
}

QList<ThreadSummary> rows(const QString &list)
{
    QList<ThreadSummary> out;
    // Skipping empty parts makes "" an empty list instead of one row with an empty id.
    for (const QString &part : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "b*" is b with another subject.
        const bool changed = part.endsWith(QLatin1Char('*'));
        // "c*" becomes id "c" with the subject "changed"; without the star the subject is "s". The
        // same letter with a star on one side only is therefore the same thread with new content.
        out << row(changed ? part.chopped(1) : part, changed ? QStringLiteral("changed") : QStringLiteral("s"));
    }
    return out;
}

} // namespace

class MailStoreListTests : public QObject {
    Q_OBJECT

private slots:
    void rowDiffDescribesTheChange_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("changes");
        QTest::addColumn<int>("moves");
        QTest::newRow("same") << "a b c" << "a b c" << 0 << 0 << 0 << 0;
        QTest::newRow("one row changed") << "a b c" << "a b* c" << 0 << 0 << 1 << 0;
        QTest::newRow("arrival at the top") << "a b c" << "n a b c" << 1 << 0 << 0 << 0;
        // n and m are neighbours, so they arrive in one signal.
        QTest::newRow("two arrivals in one run") << "a b c" << "a n m b c" << 1 << 0 << 0 << 0;
        QTest::newRow("removed in the middle") << "a b c d" << "a d" << 0 << 1 << 0 << 0;
        // a, c and e have kept rows between them, so each needs a signal of its own.
        QTest::newRow("removed apart") << "a b c d e" << "b d" << 0 << 3 << 0 << 0;
        // A row that moves and changes stays the same row: one move and one change, not a remove
        // and an insert.
        QTest::newRow("moved to the top, changed") << "a b c" << "c* a b" << 0 << 0 << 1 << 1;
        // One of the four rows can stay where it is; the other three have to move around it.
        QTest::newRow("reversed") << "a b c d" << "d c b a" << 0 << 0 << 0 << 3;
        QTest::newRow("everything new") << "a b" << "x y z" << 1 << 1 << 0 << 0;
        QTest::newRow("from empty") << "" << "a b" << 1 << 0 << 0 << 0;
        QTest::newRow("to empty") << "a b" << "" << 0 << 1 << 0 << 0;
        // b and d leave on either side of c (2 removes), x and y arrive apart (2 inserts), a
        // changes, and e moves ahead of a and c, which keep their order.
        QTest::newRow("mixed") << "a b c d e" << "e x a* c y" << 2 << 2 << 1 << 1;
    }

    void rowDiffDescribesTheChange()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        ThreadListModel model;
        // The rows' date titles would add changes of their own.
        ThreadListContext ungrouped;
        ungrouped.grouping.grouped = false;
        model.setContext(ungrouped);
        // Attached before the first setRows(), so the initial filling is checked for consistency
        // as well.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rows(before));
        // Created between the two calls, so the first filling is not counted.
        RowMirror mirror(model);
        model.setRows(rows(after));
        QCOMPARE(mirror.ids, idsOf(rows(after)));
        QCOMPARE(idsOf(model.rows()), idsOf(rows(after)));
        // Equal ids are not enough: a row whose new subject was missed would pass the two checks
        // above.
        QCOMPARE(model.rows(), rows(after));
        QCOMPARE(mirror.resets, 0);
        QTEST(mirror.inserts, "inserts");
        QTEST(mirror.removes, "removes");
        QTEST(mirror.changes, "changes");
        QTEST(mirror.moves, "moves");
    }

    void aFreshStoreStartsNothing()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        // make() creates the store without launching it. The thread is already in the database,
        // and settle() gives a read that started too early the time to show up.
        MailStore &s = f.make();
        f.settle();
        QCOMPARE(s.phase(), MailStore::Phase::Launching);
        QVERIFY(s.isOnline());
        QVERIFY(s.isSidebarVisible());
        QVERIFY(s.selection() == SidebarItem::mailbox(Mailbox::inbox));
        QCOMPARE(s.category(), InboxCategory::primary);
        QCOMPARE(s.pageLimit(), 200);
        QVERIFY(s.threads().isEmpty());
        QVERIFY(!s.isListLoaded());
        QCOMPARE(s.counts(), MailboxCounts());
        QVERIFY(!s.account());
        QVERIFY(!s.toast());
        QCOMPARE(s.doneCount(), 0);
        QVERIFY(!s.doneDay());
    }

    void theDoneCounterIsReadAtCreation()
    {
        StoreFixture f;
        // Has to be written before make(), because the counter is taken from the settings when the
        // store is created.
        QSettings().setValue("doneCount", 5);
        QSettings().setValue("doneDay", "2023-11-14");
        MailStore &s = f.make();
        QCOMPARE(s.doneCount(), 5);
        QCOMPARE(s.doneDay(), std::optional<QString>("2023-11-14"));
    }

    void launchShowsTheFirstPageAndFollowsCommits()
    {
        StoreFixture f;
        f.addThread("old", {SystemLabel::inbox}, 1);
        f.addThread("new", {SystemLabel::inbox, SystemLabel::unread}, 2);
        f.addThread("sent", {SystemLabel::sent}, 3);
        f.sql("INSERT INTO account (id, user_id, session_state) VALUES (1, 'u1', 'active')");
        MailStore &s = f.launched();
        QCOMPARE(s.phase(), MailStore::Phase::Ready);
        QVERIFY(s.isListLoaded());
        // The thread with the higher time comes first. "sent" has no inbox label, so it is missing
        // from the rows, the total and the counts.
        QCOMPARE(idsOf(s.threads()), QStringList({"new", "old"}));
        QCOMPARE(s.threadTotal(), 2);
        QCOMPARE(s.counts().inboxTotal, 2);
        QCOMPARE(s.counts().inboxUnread, 1);
        // Without a stored session the services do not start and the
        // account row says so.
        QVERIFY(s.account() && s.account()->isSessionExpired);

        RowMirror mirror(*s.threadModel());
        QSignalSpy total(&s, &MailStore::threadTotalChanged);
        f.addThread("newest", {SystemLabel::inbox}, 4);
        f.settle();
        QCOMPARE(mirror.ids, QStringList({"newest", "new", "old"}));
        QCOMPARE(mirror.inserts, 1);
        // The counters never go down, so a sum of zero means that each of them is zero.
        QCOMPARE(mirror.removes + mirror.moves + mirror.resets + mirror.changes, 0);
        QCOMPARE(total.count(), 1);
        QCOMPARE(s.threadTotal(), 3);

        // A changed thread is one row change, in place.
        f.relabel("new", {}, {SystemLabel::unread});
        f.settle();
        QCOMPARE(mirror.changes, 1);
        // The mirror counts through the whole test: this is still the arrival of "newest".
        QCOMPARE(mirror.inserts, 1);
        QCOMPARE(mirror.removes + mirror.moves + mirror.resets, 0);
        QCOMPARE(s.counts().inboxUnread, 0);

        // Leaving the inbox is one remove.
        f.relabel("old", {}, {SystemLabel::inbox});
        f.settle();
        QCOMPARE(mirror.ids, QStringList({"newest", "new"}));
        QCOMPARE(mirror.removes, 1);
    }

    void equalResultsPublishNothing()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox, "Label_1"}, 1);
        f.sql("INSERT INTO labels (id, name, type) VALUES ('Label_1', 'Work', 'user')");
        MailStore &s = f.launched();
        QCOMPARE(s.userLabels().size(), 1);
        QSignalSpy threads(&s, &MailStore::threadsChanged);
        QSignalSpy total(&s, &MailStore::threadTotalChanged);
        QSignalSpy counts(&s, &MailStore::countsChanged);
        QSignalSpy labels(&s, &MailStore::userLabelsChanged);
        QSignalSpy byId(&s, &MailStore::labelsByIdChanged);
        QSignalSpy rowsChanged(s.threadModel(), &QAbstractItemModel::dataChanged);
        // Rewrites that touch what every observation reads but change no value.
        f.sql("UPDATE threads SET subject = subject");
        f.sql("UPDATE labels SET name = name");
        // This one does store a new text, but none of the published values contains it.
        f.sql("UPDATE messages SET body_plain = 'other text'");
        f.settle();
        QCOMPARE(threads.count(), 0);
        QCOMPARE(total.count(), 0);
        QCOMPARE(counts.count(), 0);
        QCOMPARE(labels.count(), 0);
        QCOMPARE(byId.count(), 0);
        QCOMPARE(rowsChanged.count(), 0);
    }

    void labelsAreSortedAndFiltered()
    {
        StoreFixture f;
        // The names go in out of order. L4 is hidden and INBOX is a system label, so both are left
        // out of the sidebar's list, yet they can still be looked up by id.
        f.sql("INSERT INTO labels (id, name, type, label_list_visibility) VALUES "
              "('L1', 'beta', 'user', NULL), ('L2', 'Alpha', 'user', 'labelShow'), ('L3', 'gamma', 'user', NULL), "
              "('L4', 'Hidden', 'user', 'labelHide'), ('INBOX', 'INBOX', 'system', NULL)");
        MailStore &s = f.launched();
        QStringList names;
        for (const LabelRecord &label : s.userLabels())
            names << label.name;
        QCOMPARE(names, QStringList({"Alpha", "beta", "gamma"}));
        QVERIFY(s.labelsById().contains("L4"));
        QVERIFY(s.labelsById().contains("INBOX"));
        QCOMPARE(s.labelModel()->rowCount(), 3);
        QCOMPARE(s.labelModel()->index(0).data(LabelListModel::NameRole).toString(), "Alpha");
    }

    void pagingGrowsOnceNearTheEnd()
    {
        StoreFixture f;
        // Exactly one full page, so the store cannot tell from its length that nothing follows.
        f.addInboxThreads(200);
        MailStore &s = f.launched();
        QCOMPARE(s.threads().size(), 200);
        // Not near the end: nothing.
        s.loadMoreIfNeeded(s.threads().at(100).record.id);
        QCOMPARE(s.pageLimit(), 200);
        // Row 185 is 15 rows from the end of 200 and counts as near; row 100 above does not.
        const QString nearEnd = s.threads().at(185).record.id;
        s.loadMoreIfNeeded(nearEnd);
        // The limit grows at once, before settle() lets the longer read finish.
        QCOMPARE(s.pageLimit(), 400);
        // The rows on screen stay until the longer page arrives.
        QCOMPARE(s.threads().size(), 200);
        f.settle();
        QCOMPARE(s.threads().size(), 200);
        // The page is shorter than its limit: everything is loaded.
        s.loadMoreIfNeeded(s.threads().last().record.id);
        QCOMPARE(s.pageLimit(), 400);

        // The prefix keeps the new ids apart from the first 200. 250 rows fit within the limit of
        // 400, so they all show without another request for more.
        f.addInboxThreads(50, "u");
        f.settle();
        QCOMPARE(s.threads().size(), 250);
        QCOMPARE(s.threadTotal(), 250);
        // The cached first page keeps 200 rows: a 400-row page is never cached.
        s.select(SidebarItem::mailbox(Mailbox::sent));
        s.select(SidebarItem::mailbox(Mailbox::inbox));
        // There was no settle() since the switch, so these rows come from the cache, and the limit
        // starts again at one page.
        QCOMPARE(s.threads().size(), 200);
        QCOMPARE(s.pageLimit(), 200);
    }

    void aShortListNeverAsksForMore()
    {
        StoreFixture f;
        f.addInboxThreads(30);
        MailStore &s = f.launched();
        // Even the very last row, as near the end as possible, asks for nothing: 30 rows are fewer
        // than the limit of 200, so the list is known to be complete.
        s.loadMoreIfNeeded(s.threads().last().record.id);
        QCOMPARE(s.pageLimit(), 200);
    }

    // A change to a long loaded list: the rows follow it exactly (as a fresh
    // read of the same page has them), the row signals name only what moved
    // or changed, and rows the change did not touch are the earlier rows,
    // not read and decoded again. The change comes as sync writes it (naming
    // the threads it changed), as the user's own action, or as a write that
    // names nothing (the whole page is read again).
    void aChangeInALongListTouchesItsRows_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("changes"); // -1: not counted
        for (const char *path : {"unkeyed", "sync", "local"}) {
            // The joined name is a temporary that lives until the end of the statement, long
            // enough for newRow() to copy it.
            const auto name = [path](const char *what) { return QByteArray(path) + ": " + what; };
            QTest::newRow(name("starred far down").constData()) << path << "star" << 0 << 0 << 0 << 1;
            // No row follows the 400 loaded ones, so nothing moves up to fill the gap: one remove
            // and no insert.
            QTest::newRow(name("leaves far down").constData()) << path << "leave" << 0 << 1 << 0 << 0;
            // The page holds all 400 rows: the one that enters pushes the last out.
            QTest::newRow(name("an archived thread enters").constData()) << path << "enter" << 1 << 1 << 0 << -1;
            // Several writes follow each other without a pause, and how they are grouped into row
            // signals is not fixed, so only the end state is compared.
            QTest::newRow(name("burst of commits").constData()) << path << "burst" << -1 << -1 << -1 << -1;
            // New threads and replies come from outside and are no action of the user, so the
            // local path has no such cases.
            if (QByteArray(path) == "local")
                continue;
            // The new row again pushes the last one out of the full page.
            QTest::newRow(name("new thread at the top").constData()) << path << "arrive" << 1 << 1 << 0 << 0;
            // "t10" goes from near the end to the top, which must be one move and not a remove
            // with an insert.
            QTest::newRow(name("reply moves it to today").constData()) << path << "reply" << 0 << 0 << 1 << -1;
        }
    }

    void aChangeInALongListTouchesItsRows()
    {
        QFETCH(QString, path);
        QFETCH(QString, change);
        QFETCH(int, inserts);
        QFETCH(int, removes);
        QFETCH(int, moves);
        QFETCH(int, changes);
        StoreFixture f;
        // Two days on: the older threads are "Last 7 days", the newer
        // "Yesterday", so a reply moves a row across date titles.
        f.clock.advance(2 * 86400.0);
        f.addInboxThreads(400);
        // Done, between "t150" and "t151".
        f.addThread("old", {}, 150, QStringLiteral("Archived"));
        MailStore &s = f.launched();
        // Row 190 is near enough to the end to ask for the second page, which then fills its limit
        // of 400 exactly.
        s.loadMoreIfNeeded(s.threads().at(190).record.id);
        f.settle();
        QCOMPARE(s.threads().size(), 400);
        // The copy shares its data with the store's rows, which the last check of this test
        // depends on.
        const QList<ThreadSummary> before = s.threads();
        RowMirror mirror(*s.threadModel());
        f.declaresThreads = path == "sync";

        // "t10" is row 389, "t200" row 199.
        const bool local = path == "local";
        // Each of these makes the same change of labels by one of two routes: through the store as
        // the user would, or through the fixture as a write from outside.
        const auto star = [&] { local ? s.toggleStar({"t10"}) : f.relabel("t10", {SystemLabel::starred}, {}); };
        const auto leave = [&] { local ? s.archive({"t10"}) : f.relabel("t10", {}, {SystemLabel::inbox}); };
        const auto enter = [&] { local ? s.moveToInbox({"old"}) : f.relabel("old", {SystemLabel::inbox}, {}); };
        // The time is later than that of the 400 threads, so the row goes to the top. The reply
        // below is later still, so in a burst its thread lands above this one.
        const auto arrive = [&] { f.addThread("fresh", {SystemLabel::inbox}, 4000); };
        const auto reply = [&] { f.addMessage("t10-m2", "t10", {SystemLabel::inbox}, 4001); };
        if (change == "star") {
            star();
        } else if (change == "leave") {
            leave();
        } else if (change == "enter") {
            enter();
        } else if (change == "arrive") {
            arrive();
        } else if (change == "reply") {
            reply();
        } else {
            // The burst mixes changes at both ends of the list with no settle() between them. It
            // leaves "t200" alone, so the check for an untouched row holds here too.
            star();
            local ? s.archive({"t300"}) : f.relabel("t300", {}, {SystemLabel::inbox});
            enter();
            local ? s.toggleUnread({"t20"}) : f.relabel("t20", {SystemLabel::unread}, {});
            if (!local) {
                arrive();
                f.addMessage("t50-m2", "t50", {SystemLabel::inbox}, 4001);
            }
        }
        // The store's own writes are queued before this one.
        f.backend->database()->pool().writeBlocking([](Database &) {});
        f.settle();

        // A direct read with the same filter and limit is the reference: however the store updated
        // its rows, they have to equal a page read from scratch.
        const QList<ThreadSummary> fresh = f.backend->database()->pool().readBlocking([&](Database &tx) {
            return MailQueries::threads(tx, ThreadFilter::mailbox(Mailbox::inbox, s.category()), s.pageLimit());
        });
        QCOMPARE(s.threads(), fresh);
        QCOMPARE(mirror.ids, idsOf(fresh));
        QCOMPARE(mirror.resets, 0);
        // A negative number of inserts switches off all three counts.
        if (inserts >= 0) {
            QCOMPARE(mirror.inserts, inserts);
            QCOMPARE(mirror.removes, removes);
            QCOMPARE(mirror.moves, moves);
        }
        if (changes >= 0)
            QCOMPARE(mirror.changes, changes);

        const ThreadListModel &model = *s.threadModel();
        // The expected titles are worked out anew for the whole list, at the fixture's time and in
        // UTC. Every row is compared, so a neighbour left with an old title after a move or remove
        // is caught as well.
        DateLabels::Context at{QDateTime::fromMSecsSinceEpoch(qint64(f.clock.wallTime() * 1000.0), QTimeZone::utc()),
                               QTimeZone::utc(), QLocale().name().toLatin1()};
        const QList<QString> titles = DateGrouping::rows(fresh, model.context().grouping, at);
        for (int i = 0; i < model.rowCount(); ++i)
            QCOMPARE(model.index(i).data(ThreadListModel::HeaderRole).toString(), titles[i]);

        const auto untouched = std::find_if(before.cbegin(), before.cend(),
                                            [](const ThreadSummary &row) { return row.record.id == "t200"; });
        // A missing row becomes -1, which the next check catches before it is used as an index.
        const qsizetype now = s.rowOf("t200").value_or(-1);
        QVERIFY(untouched != before.cend() && now >= 0);
        // Stricter than equality: both lists must use the same memory block. A row decoded again
        // would hold equal participants in a block of its own.
        QVERIFY(s.threads()[now].participants.isSharedWith(untouched->participants));
    }

    void switchingBackShowsTheCachedPageAtOnce()
    {
        StoreFixture f;
        f.addThread("i1", {SystemLabel::inbox}, 1);
        // The category label puts this thread under another tab, so it is missing from the primary
        // list below.
        f.addThread("i2", {SystemLabel::inbox, "CATEGORY_UPDATES"}, 2);
        f.addThread("s1", {SystemLabel::sent}, 3);
        MailStore &s = f.launched();
        QCOMPARE(idsOf(s.threads()), QStringList({"i1"}));
        s.setCursorID("i1");
        s.setSelectedThreadIDs({"i1"});
        // Sent and Drafts are fetched ahead in the background: once they are
        // in, switching shows their rows before any read.
        QVERIFY(spinUntil([&] {
            return s.hasCachedPage(ThreadFilter::mailbox(Mailbox::sent))
                && s.hasCachedPage(ThreadFilter::mailbox(Mailbox::drafts));
        }));
        s.select(SidebarItem::mailbox(Mailbox::sent));
        // Checked without a settle(), so the row can only come from the page fetched ahead.
        QCOMPARE(idsOf(s.threads()), QStringList({"s1"}));
        QVERIFY(s.isListLoaded());
        QCOMPARE(s.listTitle(), "Sent");
        s.select(SidebarItem::mailbox(Mailbox::inbox));
        QCOMPARE(idsOf(s.threads()), QStringList({"i1"}));
        QVERIFY(s.isListLoaded());
        // The cursor and selection set in the inbox before are not restored with its rows.
        QVERIFY(!s.cursorID());
        QVERIFY(s.selectedThreadIDs().isEmpty());

        // Another tab is another list: empty and not loaded until it arrives.
        s.setCategory(InboxCategory::updates);
        QVERIFY(s.threads().isEmpty());
        QVERIFY(!s.isListLoaded());
        f.settle();
        QCOMPARE(idsOf(s.threads()), QStringList({"i2"}));
        // The same tab again restarts nothing.
        QSignalSpy loaded(&s, &MailStore::isListLoadedChanged);
        s.setCategory(InboxCategory::updates);
        QCOMPARE(loaded.count(), 0);
    }

    void theOutboxObservesNothing()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        s.select(SidebarItem::outbox());
        QVERIFY(s.threads().isEmpty());
        // Empty but loaded: there is no read to wait for here, unlike with a tab whose rows are
        // still on their way.
        QVERIFY(s.isListLoaded());
        QCOMPARE(s.listTitle(), "Outbox");
        QSignalSpy threads(&s, &MailStore::threadsChanged);
        // This would have been a new row in the inbox, which shows that its observation has ended.
        f.addThread("b", {SystemLabel::inbox}, 2);
        f.settle();
        QCOMPARE(threads.count(), 0);
    }

    void listTitles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("title");
        // The kind travels through the table as an int and is cast back in the test.
        const int mailbox = int(SidebarItem::Kind::mailbox);
        const int label = int(SidebarItem::Kind::label);
        QTest::newRow("inbox") << mailbox << "inbox" << "Inbox";
        QTest::newRow("archive") << mailbox << "archive" << "Done";
        QTest::newRow("reminders") << mailbox << "reminders" << "Reminders";
        // The label's name is "Work//Clients"; only its last part becomes the title.
        QTest::newRow("nested label") << label << "L1" << "Clients";
        QTest::newRow("plain label") << label << "L2" << "Plain";
        // No label with this id is inserted, so the title falls back to a general word.
        QTest::newRow("unknown label") << label << "L9" << "Label";
        QTest::newRow("outbox") << int(SidebarItem::Kind::outbox) << "" << "Outbox";
    }

    void listTitles()
    {
        QFETCH(int, kind);
        QFETCH(QString, value);
        StoreFixture f;
        f.sql("INSERT INTO labels (id, name, type) VALUES ('L1', 'Work//Clients', 'user'), ('L2', 'Plain', 'user')");
        MailStore &s = f.launched();
        switch (SidebarItem::Kind(kind)) {
        case SidebarItem::Kind::mailbox:
            // The result is dereferenced unchecked, so the table may only use raw values that
            // Mailbox knows.
            s.select(SidebarItem::mailbox(*Mailbox::fromRawValue(value)));
            break;
        case SidebarItem::Kind::label:
            s.select(SidebarItem::label(value));
            break;
        case SidebarItem::Kind::outbox:
            s.select(SidebarItem::outbox());
            break;
        }
        QTEST(s.listTitle(), "title");
        // An open search field is titled "Search" whatever it holds.
        s.beginSearch();
        QCOMPARE(s.listTitle(), "Search");
    }

    void theOpenThreadFollowsTheDatabase()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        s.setPath({"a"});
        f.settle();
        QVERIFY(s.openThread());
        QCOMPARE(s.openThread()->summary.record.id, "a");
        QCOMPARE(s.summary("a")->record.id, "a");
        // Deleted while open: back to the list.
        f.backend->database()->pool().writeBlocking([](Database &tx) {
            // The thread's only message is deleted and its index entry refreshed within one write,
            // so observers never see the thread in between.
            ThreadIndexer::refresh(tx, MailWriter::deleteMessages(tx, {"a-m1"}));
        });
        f.settle();
        QVERIFY(s.path().isEmpty());
        QVERIFY(!s.openThread());
        // A thread that never existed leaves the path where it is.
        s.setPath({"never"});
        f.settle();
        // Only a thread that was shown and then vanished clears the path; one that was not found
        // in the first place does not.
        QCOMPARE(s.path(), QStringList({"never"}));
        QVERIFY(!s.openThread());
    }

    void goingOfflinePublishesOnce()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        QSignalSpy online(&s, &MailStore::isOnlineChanged);
        // The store starts online, so this report repeats the known state and must not publish.
        // Only the next one counts.
        f.connectivity.report(true);
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        QCOMPARE(online.count(), 1);
    }

    void signingOutStopsEveryObservation()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        // A second sign-out while one runs does nothing.
        auto first = s.signOut(false);
        QCOMPARE(s.phase(), MailStore::Phase::SigningOut);
        QVERIFY(!s.isRemovingMail());
        QVERIFY(!s.hasCachedPage(ThreadFilter::mailbox(Mailbox::sent)));
        QSignalSpy threads(&s, &MailStore::threadsChanged);
        QSignalSpy counts(&s, &MailStore::countsChanged);
        // This thread would have changed both the list and the counts if an observation were still
        // alive.
        f.addThread("b", {SystemLabel::inbox}, 2);
        f.settle();
        QCOMPARE(threads.count(), 0);
        QCOMPARE(counts.count(), 0);
        // The rows on screen stay as they were when the sign-out began.
        QCOMPARE(idsOf(s.threads()), QStringList({"a"}));
        // The sign-out has to finish before the fixture it works on is destroyed.
        await(std::move(first), 30000);
    }

    void signingOutBeforeLaunchDoesNothing()
    {
        StoreFixture f;
        MailStore &s = f.make();
        // The await shows that the call still completes when there is nothing to sign out of.
        await(s.signOut(true));
        QCOMPARE(s.phase(), MailStore::Phase::Launching);
    }
};

QH_TEST(MailStoreListTests)

#include "MailStoreListTests.moc"
