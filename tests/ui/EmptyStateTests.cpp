/*
 * Checks whether the empty list's model reports progress, a placeholder or inbox zero, and which
 * texts go with it. Threads and labels go into the StoreFixture's database, the store is launched,
 * and synced() writes the sync state and waits until the store shows it. The view is then chosen
 * with show(), a search or the unread filter, and an EmptyStateModel is attached and read. The
 * store's state is waited for at each stage, so that a row is not judged on what the store held
 * before.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/list/EmptyStateModel.h"

#include <QLocale>
#include <QTest>

// What an empty list says, by the sync state, the search, the filter and
// the sidebar's choice.
class EmptyStateTests : public QObject {
    Q_OBJECT

    static void synced(StoreFixture &f, MailStore &s, int processed = 0, int total = 0, bool done = true)
    {
        // A history id is there once the first sync has completed.
        f.sql(done ? QStringLiteral("INSERT OR REPLACE INTO sync_state (id, last_history_id, status, "
                                    "full_sync_processed, full_sync_total) VALUES (1, '100', 'idle', ?, ?)")
                   : QStringLiteral("INSERT OR REPLACE INTO sync_state (id, last_history_id, status, "
                                    "full_sync_processed, full_sync_total) VALUES (1, NULL, 'full', ?, ?)"),
              qint64(processed), qint64(total));
        f.settle();
        // Both values must have arrived before the test goes on: for a first sync of 5678 messages
        // it spins until isInitialSync is true and the total reads 5678.
        QVERIFY(spinUntil([&] { return s.syncStatus().isInitialSync == !done && s.syncStatus().total == total; }));
    }

    // Selects the item and spins until its list is loaded, so that an empty list afterwards means
    // no threads and not a read still under way.
    static void show(StoreFixture &f, MailStore &s, const SidebarItem &item)
    {
        s.select(item);
        f.settle();
        QVERIFY(spinUntil([&] { return s.isListLoaded(); }));
    }

private slots:
    // The expected texts hold grouped numbers, so the locale is fixed here instead of being taken
    // from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void progress_data()
    {
        QTest::addColumn<int>("processed");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("countLine");
        QTest::newRow("counted") << 1234 << 5678 << "1,234 of 5,678 messages";
        // With a total of 0 there is nothing to count against: the count line is empty, while the
        // title still says that the mailbox is syncing.
        QTest::newRow("before the count") << 0 << 0 << "";
    }

    void progress()
    {
        QFETCH(int, processed);
        QFETCH(int, total);
        QFETCH(QString, countLine);
        StoreFixture f;
        MailStore &s = f.launched();
        synced(f, s, processed, total, false);
        EmptyStateModel state;
        state.setStore(&s);
        QCOMPARE(state.kind(), EmptyStateModel::Kind::progress);
        QCOMPARE(state.title(), QStringLiteral("Syncing your mailbox…"));
        QCOMPARE(state.countLine(), countLine);
        // A search typed meanwhile shows the search's state.
        s.beginSearch(QStringLiteral("zebra"));
        // Nothing is waited for after beginSearch, so the model has to answer with the search at
        // once, although the sync row still describes a running first sync.
        QCOMPARE(state.kind(), EmptyStateModel::Kind::placeholder);
        QCOMPARE(state.title(), QStringLiteral("No Results for “zebra”"));
        QCOMPARE(state.description(), QStringLiteral("Check the spelling or try a new search."));
        QCOMPARE(state.symbol(), QStringLiteral("magnifyingglass"));
    }

    void placeholders_data()
    {
        QTest::addColumn<int>("mailbox"); // -1 for the label "L1"
        QTest::addColumn<bool>("blankSearch");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("reminders") << int(Mailbox::reminders) << false << "No reminders"
                                   << "Press H on a conversation to have it come back later."
                                   << "alarm";
        QTest::newRow("drafts") << int(Mailbox::drafts) << false << "No drafts"
                                << ""
                                << "doc";
        QTest::newRow("spam") << int(Mailbox::spam) << false << "No spam"
                              << "Gmail deletes spam after 30 days."
                              << "exclamationmark.octagon";
        QTest::newRow("trash") << int(Mailbox::trash) << false << "Trash is empty"
                               << ""
                               << "trash";
        // The archive goes by the name Done in its description; title and symbol are the ones a
        // label gets too.
        QTest::newRow("archive") << int(Mailbox::archive) << false << "No conversations"
                                 << "Nothing in Done yet."
                                 << "tray";
        QTest::newRow("label") << -1 << false << "No conversations"
                               << "Nothing in Travel yet."
                               << "tray";
        // A search of blanks has no query to quote, so there is no "No Results for" title. The
        // general text appears with Search as the name of the place, not Starred, although Starred
        // is selected beneath it.
        QTest::newRow("blank search over starred") << int(Mailbox::starred) << true << "No conversations"
                                                   << "Nothing in Search yet."
                                                   << "tray";
    }

    void placeholders()
    {
        QFETCH(int, mailbox);
        QFETCH(bool, blankSearch);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, symbol);
        StoreFixture f;
        // Inserted for every row, though only the one with mailbox -1 selects it. The description
        // shows its name, Travel, and not its id.
        f.sql("INSERT INTO labels (id, name, type) VALUES ('L1', 'Travel', 'user')");
        MailStore &s = f.launched();
        synced(f, s);
        show(f, s, mailbox < 0 ? SidebarItem::label("L1") : SidebarItem::mailbox(Mailbox(Mailbox::Value(mailbox))));
        // The search begins after the mailbox has loaded, so it lies over the selection as it
        // would for a user who starts typing there.
        if (blankSearch)
            s.beginSearch(QStringLiteral("  \t"));
        EmptyStateModel state;
        state.setStore(&s);
        QCOMPARE(state.kind(), EmptyStateModel::Kind::placeholder);
        QCOMPARE(state.title(), title);
        QCOMPARE(state.description(), description);
        QCOMPARE(state.symbol(), symbol);
    }

    // With the unread filter on, a list of read threads has nothing unread;
    // it is not empty, in the inbox or anywhere else.
    void unreadFilter_data()
    {
        // Mailbox, category and kind travel as plain ints and are cast back in the test, so the
        // enums need no metatype of their own.
        QTest::addColumn<int>("mailbox");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("readThreads");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        // The thread is there and only the filter hides it, so the text blames the filter and the
        // tab does not count as inbox zero.
        QTest::newRow("promotions tab of read mail")
            << int(Mailbox::inbox) << int(InboxCategory::promotions) << true << int(EmptyStateModel::Kind::placeholder)
            << "Nothing unread in Promotions.";
        // Same tab and same filter, but nothing was there to hide: now it is inbox zero, which has
        // no description.
        QTest::newRow("empty tab is inbox zero") << int(Mailbox::inbox) << int(InboxCategory::promotions) << false
                                                 << int(EmptyStateModel::Kind::inboxZero) << "";
        // The category is still set, to 0, in the two starred rows, but the expected text names
        // the mailbox alone.
        QTest::newRow("starred of read mail")
            << int(Mailbox::starred) << 0 << true << int(EmptyStateModel::Kind::placeholder)
            << "Nothing unread in Starred.";
        QTest::newRow("empty starred") << int(Mailbox::starred) << 0 << false << int(EmptyStateModel::Kind::placeholder)
                                       << "Nothing in Starred yet.";
    }

    void unreadFilter()
    {
        QFETCH(int, mailbox);
        QFETCH(int, category);
        QFETCH(bool, readThreads);
        QFETCH(int, kind);
        QFETCH(QString, description);
        StoreFixture f;
        if (readThreads) {
            // One thread serves both rows of read mail, as it carries the inbox, starred and
            // promotions labels together.
            f.addThread("p", {SystemLabel::inbox, SystemLabel::starred, "CATEGORY_PROMOTIONS"}, 1);
        }
        MailStore &s = f.launched();
        synced(f, s);
        show(f, s, SidebarItem::mailbox(Mailbox(Mailbox::Value(mailbox))));
        s.setCategory(InboxCategory(InboxCategory::Value(category)));
        f.settle();
        // The comparison covers both cases: with readThreads the list must hold something, without
        // it the list must be empty. Only then is the filter turned on, which proves that the
        // filter and not a slow read empties the list.
        QVERIFY(spinUntil([&] { return s.isListLoaded() && s.threads().isEmpty() != readThreads; }));
        s.setShowUnreadOnly(true);
        f.settle();
        // With the filter on, each row ends with no threads in the model; what differs is whether
        // the unfiltered list had any.
        QVERIFY(spinUntil([&] { return s.threadModel()->rowCount() == 0; }));
        EmptyStateModel state;
        state.setStore(&s);
        QCOMPARE(int(state.kind()), kind);
        QCOMPARE(state.description(), description);
        if (readThreads)
            QCOMPARE(state.title(), QStringLiteral("No unread mail"));
    }
};

QH_TEST(EmptyStateTests)
#include "EmptyStateTests.moc"
