/*
 * Checks the texts, paddings, widths and store-driven state that MailViewModel gives the main
 * window. Its static functions are checked with Qt Test tables, where a slot ending in _data fills
 * the rows that the slot of the same name fetches. The later tests attach a model to a MailStore
 * launched from a StoreFixture, change the store and read the model back. There the fixture's
 * threads are added before launched(), and results that depend on a database read are awaited with
 * spinUntil or settle.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/mainwindow/MailViewModel.h"

#include <QSignalSpy>

using Confirmation = MailViewModel::Confirmation;
// Test columns carry their values by meta type, so the enum has to be declared here, at global
// scope, before a table can use it.
Q_DECLARE_METATYPE(MailViewModel::Confirmation)

class MailViewModelTests : public QObject {
    Q_OBJECT

private slots:
    void dialogTexts_data()
    {
        QTest::addColumn<Confirmation>("kind");
        // A streamed value must have exactly the column's type, which is why the rows wrap their
        // literals in qsizetype(); a plain int would fail the check at run time.
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("destructive");
        const QString restore = "You can restore it from Trash.";
        QTest::newRow("trash 1") << Confirmation::Trash << qsizetype(1) << "Move to Trash?" << restore << "Trash"
                                 << true;
        // Zero takes the same wording as one, so the title shows a number from two upwards. The
        // trash message keeps its singular form even in the row for 1,234.
        QTest::newRow("trash 0") << Confirmation::Trash << qsizetype(0) << "Move to Trash?" << restore << "Trash"
                                 << true;
        QTest::newRow("trash 1234") << Confirmation::Trash << qsizetype(1234) << "Move 1,234 conversations to Trash?"
                                    << restore << "Trash" << true;
        QTest::newRow("spam 1") << Confirmation::Spam << qsizetype(1) << "Report as Spam?"
                                << "It moves to Spam, and Gmail sends mail like it there in the future."
                                << "Report Spam" << true;
        // Two is the smallest count with plural wording, and for spam both the title and the
        // message change with it.
        QTest::newRow("spam 2") << Confirmation::Spam << qsizetype(2) << "Report 2 conversations as spam?"
                                << "They move to Spam, and Gmail sends mail like them there in the future."
                                << "Report Spam" << true;
        QTest::newRow("not spam 1") << Confirmation::NotSpam << qsizetype(1) << "Not Spam?"
                                    << "It moves to the Inbox, and Gmail stops sending mail like it to Spam."
                                    << "Not Spam" << false;
        QTest::newRow("not spam 5000") << Confirmation::NotSpam << qsizetype(5000)
                                       << "Move 5,000 conversations out of Spam?"
                                       << "They move to the Inbox, and Gmail stops sending mail like them to Spam."
                                       << "Not Spam" << false;
    }
    void dialogTexts()
    {
        QFETCH(Confirmation, kind);
        QFETCH(qsizetype, count);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, button);
        QFETCH(bool, destructive);
        // The locale is fixed so that the commas in 1,234 and 5,000 do not depend on the machine
        // running the test.
        const MailViewModel::Dialog d =
            MailViewModel::dialog(kind, count, QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(d.title, title);
        QCOMPARE(d.message, message);
        QCOMPARE(d.button, button);
        QCOMPARE(d.destructive, destructive);
    }

    // The locale changes the digit grouping alone: 1234 becomes 1.234 in German while the words
    // stay English.
    void groupingFollowsTheLocale()
    {
        QCOMPARE(MailViewModel::dialog(Confirmation::Trash, 1234, QLocale(QLocale::German)).title,
                 "Move 1.234 conversations to Trash?");
    }

    void windowTitles_data()
    {
        QTest::addColumn<qsizetype>("accounts");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("title");
        QTest::newRow("one account") << qsizetype(1) << "ann@example.com"
                                     << "Inbox";
        // The address is added to tell accounts apart, so it appears from two accounts on. With an
        // empty address the dash is left out too, as the next row shows.
        QTest::newRow("two accounts") << qsizetype(2) << "ann@example.com"
                                      << "Inbox — ann@example.com";
        QTest::newRow("two, no address yet") << qsizetype(2) << ""
                                             << "Inbox";
    }
    void windowTitles()
    {
        QFETCH(qsizetype, accounts);
        QFETCH(QString, email);
        QFETCH(QString, title);
        QCOMPARE(MailViewModel::windowTitle("Inbox", accounts, email), title);
    }

    void paddings_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<bool>("hints");
        QTest::addColumn<int>("toast");
        // The parts add up: 24 at the base, 32 more for the hint bar and 48 more for the bulk bar,
        // so both bars give 24 + 32 + 48 = 104.
        QTest::newRow("alone") << false << false << 24;
        QTest::newRow("hint bar") << false << true << 56;
        QTest::newRow("bulk bar") << true << false << 72;
        QTest::newRow("both") << true << true << 104;
    }
    void paddings()
    {
        QFETCH(bool, bulk);
        QFETCH(bool, hints);
        QFETCH(int, toast);
        QCOMPARE(MailViewModel::toastPadding(bulk, hints), toast);
    }

    void sidebarWidths_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("width");
        // The expected widths fit 240 times the zoom, capped at three tenths of the window in
        // whole pixels. At 1024 the cap is 307.2, cut to 307, so zoom 1.5 (360) and zoom 2.0 (480)
        // both end there, while at 1920 the cap of 576 leaves 480 alone.
        QTest::newRow("1.0, smallest window") << 1024.0 << 1.0 << 240.0;
        QTest::newRow("0.75 stays 240 x zoom") << 1024.0 << 0.75 << 180.0;
        QTest::newRow("2.0, wide window") << 1920.0 << 2.0 << 480.0;
        QTest::newRow("2.0, smallest window") << 1024.0 << 2.0 << 307.0;
        QTest::newRow("1.5, smallest window") << 1024.0 << 1.5 << 307.0;
        // Three tenths of 600 would be 180, yet 240 is expected: the cap itself does not fall
        // below 240. A zoom under 1 may still go lower, as the 180 for 0.75 shows.
        QTest::newRow("2.0, narrower than allowed") << 600.0 << 2.0 << 240.0;
    }
    void sidebarWidths()
    {
        QFETCH(double, window);
        QFETCH(double, zoom);
        QFETCH(double, width);
        QCOMPARE(MailViewModel::sidebarWidth(window, zoom), width);
    }

    // The layers, bars and dialogs follow the store.
    void followsTheStore()
    {
        StoreFixture f;
        f.addThread("B", {SystemLabel::inbox}, 1);
        f.addThread("A", {SystemLabel::inbox}, 2);
        f.addThread("D", {SystemLabel::draft}, 3);
        MailStore &s = f.launched();
        MailViewModel model;
        // With the hints on, the hint bar's 32 is part of the toast paddings checked below.
        model.setShowsShortcutHints(true);
        model.setStore(&s);
        // The spy is created after setStore(), so signals sent while attaching are not counted.
        QSignalSpy changed(&model, &MailViewModel::changed);

        // One selected thread: no bulk bar, the toast at 24 + 32.
        s.setSelectedThreadIDs({"A"});
        QVERIFY(!model.isBulkBarVisible());
        QCOMPARE(model.toastBottomPadding(), 56);
        s.setSelectedThreadIDs({"A", "B"});
        QVERIFY(model.isBulkBarVisible());
        QCOMPARE(model.toastBottomPadding(), 104);
        // Two selection changes were made, so at least two signals are due; a model that sends
        // more still passes.
        QVERIFY(changed.count() >= 2);

        // Opening: the list goes, and until the detail arrives there is no reader.
        HeldReaders held(f.backend->database()->pool());
        // HeldReaders keeps the detail from being read until release(), which makes the moment
        // between opening and arrival testable. It has to exist before open(), or the detail could
        // arrive before the checks.
        s.open("A");
        QVERIFY(!model.isListShown());
        QVERIFY(!model.isBulkBarVisible());
        QCOMPARE(model.readerThreadId(), QString());
        held.release();
        QVERIFY(spinUntil([&] { return model.readerThreadId() == "A"; }));

        // A reply started from the conversation stays inside it; a new message covers it.
        ComposeDraft reply;
        // The draft names the conversation that is open, and this is what makes the compose view
        // inline. An inline draft has an empty page key.
        reply.sourceThreadId = "A";
        reply.revision = 3;
        s.replaceCompose(reply);
        QVERIFY(model.isComposeInline());
        QCOMPARE(model.composePageKey(), QString());
        QVERIFY(!model.isHintBarVisible());
        ComposeDraft blank;
        s.replaceCompose(blank);
        QVERIFY(!model.isComposeInline());
        // A draft without a source thread gets a page of its own, whose key is the draft's id text
        // followed by -0.
        QCOMPARE(model.composePageKey(), blank.idText() + "-0");

        // The trash confirmation, dismissed without a choice, moves nothing.
        s.setPendingTrash(QSet<QString>{"A", "B"});
        QCOMPARE(model.confirmation(), Confirmation::Trash);
        QCOMPARE(model.confirmationTitle(), "Move 2 conversations to Trash?");
        // The pending set lives in the store and the model derives its dialog from it, so
        // dismissing has to clear the store's value, not just hide the dialog.
        model.dismissConfirmation();
        QVERIFY(!s.pendingTrash());
        QCOMPARE(model.confirmation(), Confirmation::None);
        // Settling first gives a wrongly started move time to reach the labels; without it the
        // comparison could pass too early.
        f.settle();
        QCOMPARE(f.labelsOf("A"), QStringList({SystemLabel::inbox}));
    }

    void remindHint()
    {
        StoreFixture f;
        f.addThread("A", {SystemLabel::inbox}, 1);
        f.addThread("D", {SystemLabel::draft}, 2);
        MailStore &s = f.launched();
        MailViewModel model;
        model.setStore(&s);
        QVERIFY(model.showsRemindHint());
        s.select(SidebarItem::mailbox(Mailbox::drafts));
        f.settle();
        QVERIFY(!model.showsRemindHint());
        // Drafts is still the selected mailbox, but the search takes precedence over it and the
        // hint returns.
        s.beginSearch(QString("x"));
        QVERIFY(model.showsRemindHint());
        s.select(SidebarItem::mailbox(Mailbox::inbox));
        s.setPath({"A"});
        // The conversation is loaded asynchronously, so the hint is read once it is there.
        QVERIFY(spinUntil([&] { return s.openThread().has_value(); }));
        QVERIFY(model.showsRemindHint());
        // A conversation of drafts only cannot be reminded of.
        s.setPath({"D"});
        // Waiting for just any open thread would not do here, because A may still be the open one.
        // The id shows that D has replaced it.
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == "D"; }));
        QVERIFY(!model.showsRemindHint());
    }

    void outboxGivesWayToSearch()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        MailViewModel model;
        model.setStore(&s);
        s.select(SidebarItem::outbox());
        QVERIFY(model.showsOutbox());
        // Starting a search without a text is enough to hide the outbox, even though no other
        // sidebar item was selected.
        s.beginSearch();
        QVERIFY(!model.showsOutbox());
    }
};

QH_TEST(MailViewModelTests)
#include "MailViewModelTests.moc"
