/*
 * Tests the sidebar's rows against a real MailStore built by a fixture. The pure count rule is
 * checked first with hand-made numbers; the other tests attach a SidebarModel to the store and
 * read its rows back by id. Control runs both ways: store changes must reach the rows, and
 * activating a row must change the store's selection, its draft or the collapsed sections. Labels
 * and counts may arrive later than the call that causes them, so those tests spin the event loop
 * until they show.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/mainwindow/SidebarModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

// Titles in row order, headers included, so one comparison covers both which rows exist and where
// they stand.
QStringList titles(const SidebarModel &m)
{
    QStringList out;
    for (const SidebarModel::Row &row : m.currentRows())
        out << row.title;
    return out;
}

// A missing row gives "absent", while a row without a number gives an empty string. The tests rely
// on that difference to tell a hidden row from one with nothing to count.
QString countOf(const SidebarModel &m, const QString &id)
{
    for (int i = 0; i < m.rowCount(); ++i)
        if (m.data(m.index(i), SidebarModel::RowIdRole) == id)
            return m.data(m.index(i), SidebarModel::CountTextRole).toString();
    return "absent";
}

// Looks the row up afresh on each call, because collapsing a section or adding the outbox shifts
// the indexes. Returns -1 when there is no such row.
int rowOf(const SidebarModel &m, const QString &id)
{
    for (int i = 0; i < m.rowCount(); ++i)
        if (m.data(m.index(i), SidebarModel::RowIdRole) == id)
            return i;
    return -1;
}

// What stands above the labels with the Mail section expanded: the compose row, the section
// header, then the mailboxes. The outbox is left out because it has no row by default.
const QStringList mailRows{"Compose", "Mail",   "Inbox", "Starred", "Reminders",
                           "Sent",    "Drafts", "Done",  "Spam",    "Trash"};

} // namespace

// QTest columns store their values in QVariant, so the type has to be declared as a metatype
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(SidebarItem)

class SidebarModelTests : public QObject {
    Q_OBJECT

private slots:
    void counts_data()
    {
        QTest::addColumn<SidebarItem>("item");
        QTest::addColumn<qint64>("expected"); // 0: none
        // The test data has 1234 unread of 5000 in the inbox, so a count taken from the total
        // would fail here.
        QTest::newRow("inbox unread") << SidebarItem::mailbox(Mailbox::inbox) << qint64(1234);
        QTest::newRow("starred") << SidebarItem::mailbox(Mailbox::starred) << qint64(3);
        QTest::newRow("reminders none") << SidebarItem::mailbox(Mailbox::reminders) << qint64(0);
        QTest::newRow("drafts") << SidebarItem::mailbox(Mailbox::drafts) << qint64(2);
        QTest::newRow("sent never") << SidebarItem::mailbox(Mailbox::sent) << qint64(0);
        QTest::newRow("done never") << SidebarItem::mailbox(Mailbox::archive) << qint64(0);
        QTest::newRow("spam never") << SidebarItem::mailbox(Mailbox::spam) << qint64(0);
        QTest::newRow("trash never") << SidebarItem::mailbox(Mailbox::trash) << qint64(0);
        QTest::newRow("label") << SidebarItem::label("L1") << qint64(7);
        // L9 isn't in the label map; a missing entry must give no count.
        QTest::newRow("label without entry") << SidebarItem::label("L9") << qint64(0);
        // The outbox number comes from the third argument of count, not from MailboxCounts.
        QTest::newRow("outbox") << SidebarItem::outbox() << qint64(1);
    }
    void counts()
    {
        QFETCH(SidebarItem, item);
        QFETCH(qint64, expected);
        MailboxCounts c;
        c.inboxUnread = 1234;
        c.inboxTotal = 5000;
        c.starred = 3;
        c.drafts = 2;
        c.labels = {{"L1", 7}, {"L2", 0}};
        const std::optional<qint64> got = SidebarModel::count(item, c, 1);
        QCOMPARE(got.value_or(0), expected);
        // value_or(0) above can't tell "no count" from a count of 0. This line can: a count that
        // is present must be at least 1, so zero has to come back as an empty optional.
        QVERIFY(!got || *got >= 1);
    }

    void rowsFollowTheStore()
    {
        StoreFixture f;
        f.addThread("A", {SystemLabel::inbox, SystemLabel::unread}, 1);
        // L3 is hidden by its visibility, so two labels are expected. L2's name looks like markup
        // and must reach the row title as plain, unchanged text.
        f.sql("INSERT INTO labels (id, name, type, label_list_visibility) VALUES "
              "('L1', 'Work/Projects', 'user', 'labelShow'), ('L2', '<img src=\"http://x/y.png\">', 'user', "
              "'labelShow'), "
              "('L3', 'Hidden', 'user', 'labelHide')");
        MailStore &s = f.launched();
        SidebarModel m;
        // Watches the model from here on and fails the test if its signals, indexes or row counts
        // break the rules of QAbstractItemModel.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setStore(&s);
        QVERIFY(spinUntil([&] { return s.userLabels().size() == 2; }));
        // L1 was inserted first but is listed last, so the labels are not in insertion order.
        QCOMPARE(titles(m), (mailRows + QStringList{"Labels", "<img src=\"http://x/y.png\">", "Work/Projects"}));
        QCOMPARE(countOf(m, "mailbox.inbox"), "1");
        QCOMPARE(countOf(m, "mailbox.starred"), "");
        QVERIFY(m.data(m.index(rowOf(m, "mailbox.inbox")), SidebarModel::IsSelectedRole).toBool());
        // A label has a dot, a mailbox none.
        QVERIFY(m.data(m.index(rowOf(m, "label.L1")), SidebarModel::DotColorRole).value<QColor>().alpha() > 0);
        QCOMPARE(m.data(m.index(rowOf(m, "mailbox.sent")), SidebarModel::DotColorRole).value<QColor>().alpha(), 0);

        // Reading the thread changes one row and inserts or removes none.
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // Takes the unread label off the only unread thread, so the inbox count goes from "1" to
        // empty while the row itself stays.
        f.relabel("A", {}, {SystemLabel::unread});
        QVERIFY(spinUntil([&] { return countOf(m, "mailbox.inbox").isEmpty(); }));
        QCOMPARE(inserted.count(), 0);
        QVERIFY(changed.count() >= 1);

        // While searching nothing is highlighted; choosing a row ends the search.
        s.beginSearch();
        for (const SidebarModel::Row &row : m.currentRows())
            QVERIFY(!row.isSelected);
        m.activate(rowOf(m, "label.L1"));
        QVERIFY(!s.isSearchActive());
        QVERIFY(s.selection() == SidebarItem::label("L1"));
        QVERIFY(m.data(m.index(rowOf(m, "label.L1")), SidebarModel::IsSelectedRole).toBool());
    }

    void outboxRowStaysWhileChosen()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        SidebarModel m;
        m.setStore(&s);
        QCOMPARE(rowOf(m, "outbox"), -1);
        s.select(SidebarItem::outbox());
        // Nothing is queued here, yet the row appears because it is the selection. Its count stays
        // empty, and selecting another mailbox takes the row away again.
        QVERIFY(rowOf(m, "outbox") > 0);
        QCOMPARE(countOf(m, "outbox"), "");
        s.select(SidebarItem::mailbox(Mailbox::inbox));
        QCOMPARE(rowOf(m, "outbox"), -1);
    }

    void sectionsCollapse()
    {
        StoreFixture f;
        f.sql("INSERT INTO labels (id, name, type, label_list_visibility) VALUES ('L1', 'Work', 'user', 'labelShow')");
        MailStore &s = f.launched();
        SidebarModel m;
        m.setStore(&s);
        QVERIFY(spinUntil([&] { return rowOf(m, "label.L1") > 0; }));
        // Activating a header toggles its section: the header stays as a row, so it can be
        // activated again, and the rows below it go.
        m.activate(rowOf(m, "header.mail"));
        QVERIFY(!m.isMailExpanded());
        QCOMPARE(titles(m), (QStringList{"Compose", "Mail", "Labels", "Work"}));
        m.activate(rowOf(m, "header.labels"));
        QCOMPARE(titles(m), (QStringList{"Compose", "Mail", "Labels"}));
        m.activate(rowOf(m, "header.mail"));
        // Mail is expanded again while Labels stays collapsed, so the two sections keep separate
        // states.
        QCOMPARE(titles(m), (mailRows + QStringList{"Labels"}));
    }

    void composeRowOpensABlankDraftUnlessSending()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        SidebarModel m;
        m.setStore(&s);
        s.setComposeState(ComposeState::Sending);
        m.activate(rowOf(m, "compose"));
        // While a message is being sent, the compose row must not put a new draft in its place:
        // the activation is ignored and no draft exists.
        QVERIFY(!s.compose());
        s.setComposeState(ComposeState::Closed);
        m.activate(rowOf(m, "compose"));
        QVERIFY(s.compose());
        // A blank draft has no subject and no source thread, so it isn't taken for a reply.
        QVERIFY(s.compose()->subject.isEmpty() && !s.compose()->sourceThreadId);
    }
};

QH_TEST(SidebarModelTests)
#include "SidebarModelTests.moc"
