/*
 * Drives BulkBarModel over a real MailStore filled from a StoreFixture. A test launches the store
 * through mailbox(), sets the selection on the store and not on the bar, and reads the bar's
 * titles, count and visibility back. Triggered buttons act on that same selection, so their effect
 * is checked on the store's toast and selection.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/list/BulkBarModel.h"

#include <QTest>

// The bar over a multi-selection: its groups, its spam button, when it
// shows, and what its buttons do with the whole selection.
class BulkBarTests : public QObject {
    Q_OBJECT

    static MailStore &mailbox(StoreFixture &f, Mailbox shown)
    {
        // Two threads of each kind, so that a test can pick a pair of the same kind or mix them.
        // They are added before launched(), which starts the store on them.
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        f.addThread("s1", {SystemLabel::spam}, 3);
        f.addThread("s2", {SystemLabel::spam}, 4);
        f.addThread("d1", {SystemLabel::draft}, 5);
        f.addThread("d2", {SystemLabel::draft}, 6);
        MailStore &s = f.launched();
        s.select(SidebarItem::mailbox(shown));
        f.settle();
        // Selecting a mailbox loads its list later; without the wait the bar could be asked about
        // threads the store has not listed yet.
        spinUntil([&] { return s.isListLoaded() && !s.threads().isEmpty(); });
        return s;
    }

private slots:
    // The groups depend on the selection and on the mailbox shown: two drafts leave just
    // "Discard", and adding mail brings the mail buttons back, without "Remind Me" in Drafts. "Not
    // Spam" needs every selected thread to be known as spam, so the unknown "gone" turns it back
    // into "Spam".
    void groups_data()
    {
        QTest::addColumn<int>("mailbox");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("drafts only") << int(Mailbox::drafts) << QStringList{"d1", "d2"} << QStringList{"Discard"};
        QTest::newRow("draft and mail in drafts mailbox")
            << int(Mailbox::drafts) << QStringList{"d1", "a"} << QStringList{"Done", "Read", "Star", "Spam", "Trash"};
        QTest::newRow("inbox pair") << int(Mailbox::inbox) << QStringList{"a", "b"}
                                    << QStringList{"Done", "Remind Me", "Read", "Star", "Spam", "Trash"};
        QTest::newRow("all spam") << int(Mailbox::spam) << QStringList{"s1", "s2"}
                                  << QStringList{"Done", "Remind Me", "Read", "Star", "Not Spam", "Trash"};
        QTest::newRow("spam and one not in the list")
            << int(Mailbox::spam) << QStringList{"s1", "gone"}
            << QStringList{"Done", "Remind Me", "Read", "Star", "Spam", "Trash"};
    }

    void groups()
    {
        QFETCH(int, mailbox);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, titles);
        StoreFixture f;
        // Qualified because the fetched variable named mailbox hides the function. The column
        // holds an int, which is turned back into a Mailbox here.
        MailStore &s = BulkBarTests::mailbox(f, Mailbox(Mailbox::Value(mailbox)));
        s.setSelectedThreadIDs(QSet<QString>(selected.cbegin(), selected.cend()));
        BulkBarModel bar;
        bar.setStore(&s);
        QCOMPARE(bar.titles(), titles);
        QCOMPARE(bar.countText(), QStringLiteral("2 selected"));
        QVERIFY(bar.isShown());
    }

    // The bar needs two threads, no open conversation and no compose page
    // standing over the list.
    void showsOnlyOverTheList()
    {
        StoreFixture f;
        MailStore &s = mailbox(f, Mailbox::inbox);
        BulkBarModel bar;
        bar.setStore(&s);
        s.setSelectedThreadIDs({"a"});
        QVERIFY(!bar.isShown());
        s.setSelectedThreadIDs({"a", "b"});
        QVERIFY(bar.isShown());
        // From here one condition changes at a time with both threads still selected, so each flip
        // of isShown() has a single cause.
        s.replaceCompose(ComposeDraft());
        QVERIFY(!bar.isShown());
        s.setCompose(std::nullopt);
        QVERIFY(bar.isShown());
        s.setPath({"a"});
        QVERIFY(!bar.isShown());
    }

    // Archiving needs the connection: offline it is refused with a toast and both threads stay
    // selected. Deselecting touches local state alone and still works.
    void deselectEmptiesTheSelectionOffline()
    {
        StoreFixture f;
        MailStore &s = mailbox(f, Mailbox::inbox);
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        BulkBarModel bar;
        bar.setStore(&s);
        s.setSelectedThreadIDs({"a", "b"});
        bar.trigger(QStringLiteral("archive"));
        QCOMPARE(s.toastsPart()->message(), QStringLiteral("You’re offline. This needs a connection."));
        QCOMPARE(s.selectedThreadIDs().size(), 2);
        bar.trigger(QStringLiteral("deselect"));
        QVERIFY(s.selectedThreadIDs().isEmpty());
        QCOMPARE(BulkBarModel::deselectButton().value("help").toString(), "Deselect (Esc)");
    }

    void doneActsOnTheSelection()
    {
        StoreFixture f;
        MailStore &s = mailbox(f, Mailbox::inbox);
        BulkBarModel bar;
        bar.setStore(&s);
        s.setSelectedThreadIDs({"a", "b"});
        bar.trigger(QStringLiteral("archive"));
        // Checked without a wait, so trigger() must have set the toast and emptied the selection
        // by the time it returns. The empty selection is what hides the bar.
        QCOMPARE(s.toastsPart()->message(), QStringLiteral("2 conversations marked done"));
        QVERIFY(s.selectedThreadIDs().isEmpty());
        QVERIFY(!bar.isShown());
    }
};

QH_TEST(BulkBarTests)
#include "BulkBarTests.moc"
