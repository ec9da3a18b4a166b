/*
 * Builds the context menu for sets of threads and triggers its items against a real store.
 * mailbox() fills the fixture and show() switches the list, after which a ThreadMenuBuilder gets
 * the store, build() fixes the targets, and trigger() or toggleLabel() acts on them. The form of
 * the menu depends on the targets and on the mailbox being shown, so the list must be loaded
 * before build(). The last tests hold back database reads to control when a conversation finishes
 * loading.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/list/ThreadMenuBuilder.h"

#include <QSignalSpy>
#include <QTest>

// The context menu's forms and what its items do, over a store.
class ThreadMenuTests : public QObject {
    Q_OBJECT

    // u1, u2 unread inbox; r read inbox; s1, s2 spam; d1, d2 draft-only;
    // st starred; label "Work" on u1 and u2.
    static MailStore &mailbox(StoreFixture &f)
    {
        f.addThread("u1", {SystemLabel::inbox, SystemLabel::unread, "L1"}, 1);
        f.addThread("u2", {SystemLabel::inbox, SystemLabel::unread, "L1"}, 2);
        f.addThread("r", {SystemLabel::inbox}, 3);
        f.addThread("st", {SystemLabel::inbox, SystemLabel::starred}, 4);
        f.addThread("s1", {SystemLabel::spam}, 5);
        f.addThread("s2", {SystemLabel::spam}, 6);
        f.addThread("d1", {SystemLabel::draft}, 7);
        f.addThread("d2", {SystemLabel::draft}, 8);
        // The threads refer to the label by its id L1; this row gives that id its name and makes
        // it a user label. It is written before launched(), so the store has it from the start.
        f.sql("INSERT INTO labels (id, name, type) VALUES ('L1', 'Work', 'user')");
        return f.launched();
    }

    // Waits for at least one row, so it does not suit a mailbox that stays empty. It returns void
    // because QVERIFY leaves the function with a plain return.
    static void show(StoreFixture &f, MailStore &s, Mailbox mailbox)
    {
        s.select(SidebarItem::mailbox(mailbox));
        f.settle();
        QVERIFY(spinUntil([&] { return s.isListLoaded() && !s.threads().isEmpty(); }));
    }

private slots:
    void forms_data()
    {
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("empty") << QStringList{} << "inbox" << QStringList{};
        // When every target is draft-only, the menu shrinks to the draft items. Editing needs a
        // single target, so two drafts can just be discarded.
        QTest::newRow("one draft") << QStringList{"d1"} << "drafts" << QStringList{"Edit Draft", "Discard Draft"};
        QTest::newRow("two drafts") << QStringList{"d1", "d2"} << "drafts" << QStringList{"Discard Drafts"};
        // "Mark as Read" needs every target to be unread. In the next row the read thread r is
        // enough to turn it into "Mark as Unread".
        QTest::newRow("unread pair in the inbox")
            << QStringList{"u1", "u2"} << "inbox"
            << QStringList{"Mark as Read", "Star",      "Label",       "-",
                           "Remind Me…",   "Mark Done", "Report Spam", "Move to Trash"};
        QTest::newRow("one read among unread")
            << QStringList{"u1", "r"} << "inbox"
            << QStringList{"Mark as Unread", "Star",      "Label",       "-",
                           "Remind Me…",     "Mark Done", "Report Spam", "Move to Trash"};
        // One ordinary thread among the targets brings back the full menu, without "Remind Me…".
        // d1 is neither unread nor starred, which settles the first two items.
        QTest::newRow("mixed draft counts for read and star")
            << QStringList{"u1", "d1"} << "drafts"
            << QStringList{"Mark as Unread", "Star", "Label", "-", "Mark Done", "Report Spam", "Move to Trash"};
        QTest::newRow("starred") << QStringList{"st"} << "inbox"
                                 << QStringList{"Mark as Unread", "Unstar",    "Label",       "-",
                                                "Remind Me…",     "Mark Done", "Report Spam", "Move to Trash"};
        // For spam, "Not Spam" takes the place of both "Mark Done" and "Report Spam".
        QTest::newRow("all spam") << QStringList{"s1", "s2"} << "spam"
                                  << QStringList{"Mark as Unread", "Star",     "Label",        "-",
                                                 "Remind Me…",     "Not Spam", "Move to Trash"};
        QTest::newRow("trash offers the inbox")
            << QStringList{"r", "u1"} << "trash"
            << QStringList{"Mark as Unread", "Star",          "Label",       "-",
                           "Remind Me…",     "Move to Inbox", "Report Spam", "Move to Trash"};
        // A thread that left the list fails every "all" test.
        QTest::newRow("target not in the list")
            << QStringList{"u1", "gone"} << "inbox"
            << QStringList{"Mark as Unread", "Star",      "Label",       "-",
                           "Remind Me…",     "Mark Done", "Report Spam", "Move to Trash"};
    }

    void forms()
    {
        QFETCH(QStringList, targets);
        QFETCH(QString, mailbox);
        QFETCH(QStringList, titles);
        StoreFixture f;
        // The class name is needed because the local string of the same name hides the function.
        MailStore &s = ThreadMenuTests::mailbox(f);
        // The inbox rows need no branch, since they use the list as it stands after launch.
        if (mailbox == "drafts")
            show(f, s, Mailbox::drafts);
        if (mailbox == "spam")
            show(f, s, Mailbox::spam);
        if (mailbox == "trash") {
            // An empty Trash: its threads are known to no list.
            s.select(SidebarItem::mailbox(Mailbox::trash));
            f.settle();
            // show() would wait here for a row that never comes, so this waits just for the list
            // to be loaded.
            QVERIFY(spinUntil([&] { return s.isListLoaded(); }));
        }
        ThreadMenuBuilder menu;
        menu.setStore(&s);
        menu.build(targets);
        QCOMPARE(menu.titles(), titles);
    }

    void labelChecks()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        ThreadMenuBuilder menu;
        menu.setStore(&s);
        // Finds the labels entry among the menu items and reads the check of its first label,
        // which is L1 because the fixture has no other. A missing entry or label reads as
        // unchecked.
        auto checked = [&] {
            for (const QVariant &entry : menu.items()) {
                const QVariantMap map = entry.toMap();
                if (map.value("kind") == "labels")
                    return map.value("labels").toList().value(0).toMap().value("checked").toBool();
            }
            return false;
        };
        menu.build({"u1", "u2"});
        QVERIFY(checked());
        // The check means that every target has the label. Adding r, which lacks it, clears the
        // check.
        menu.build({"u1", "u2", "r"});
        QVERIFY(!checked());
        // Choosing it adds it to all three.
        menu.toggleLabel(QStringLiteral("L1"));
        f.settle();
        // r is the thread that has to change. The check on u1 then shows that toggling a partly
        // set label adds it and does not take it away from those that had it.
        QVERIFY(spinUntil([&] { return f.labelsOf("r").contains("L1"); }));
        QVERIFY(f.labelsOf("u1").contains("L1"));
    }

    void reportSpamAsksForConfirmation()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        show(f, s, Mailbox::drafts);
        ThreadMenuBuilder menu;
        menu.setStore(&s);
        menu.build({"u1", "d1"});
        menu.trigger(QStringLiteral("reportSpam"));
        // Triggering the item stores the targets as pending until the user confirms. The
        // draft-only d1 is left out, as it is not a received message to report.
        QCOMPARE(s.pendingSpam(), std::optional<QSet<QString>>(QSet<QString>{"u1"}));
    }

    void offlineChangesNothing()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        show(f, s, Mailbox::drafts);
        f.connectivity.report(false);
        // The store learns of the lost connection a little later, so the test waits for it before
        // it builds the menu.
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        ThreadMenuBuilder menu;
        menu.setStore(&s);
        menu.build({"d1", "d2"});
        menu.trigger(QStringLiteral("trash"));
        QCOMPARE(s.toastsPart()->message(), QStringLiteral("You’re offline. This needs a connection."));
        menu.build({"u1"});
        menu.trigger(QStringLiteral("reportSpam"));
        QCOMPARE(s.pendingSpam(), std::nullopt);
        // Settling first gives a wrongly started change time to reach the labels, so the check
        // below would catch it.
        f.settle();
        QVERIFY(f.labelsOf("d1").contains(SystemLabel::draft));
    }

    // "Edit Draft" opens the conversation and then its draft once the
    // conversation has loaded, however long that takes (within the wait).
    void editDraftWaitsForTheConversation()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        show(f, s, Mailbox::drafts);
        ThreadMenuBuilder menu;
        menu.setStore(&s);
        menu.build({"d1"});
        // While this object holds the database readers, the conversation cannot load. That lets
        // the test look at the time between opening the thread and having its content.
        HeldReaders held(f.backend->database()->pool());
        menu.trigger(QStringLiteral("editDraft"));
        // The path changes at once, before the conversation is there; just the opening of the
        // draft is put off.
        QCOMPARE(s.path(), QStringList{"d1"});
        QTest::qWait(400);
        QVERIFY(!s.compose());
        held.release();
        f.settle();
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }, 10000));
    }

    void editDraftGivesUpWhenTheUserMovesOn()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        show(f, s, Mailbox::drafts);
        ThreadMenuBuilder menu;
        menu.setStore(&s);
        menu.build({"d1"});
        {
            // The inner block sets how long the readers are held: u1 is opened while d1 is still
            // loading, and reading goes on when the block ends.
            HeldReaders held(f.backend->database()->pool());
            menu.trigger(QStringLiteral("editDraft"));
            s.open(QStringLiteral("u1"));
        }
        f.settle();
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == "u1"; }, 10000));
        // A draft opened late would show up after u1 has loaded, so the test allows it some time
        // before it checks that there is none.
        QTest::qWait(100);
        QVERIFY(!s.compose());
    }

    void editDraftGivesUpAfterItsWait()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        show(f, s, Mailbox::drafts);
        ThreadMenuBuilder menu;
        menu.setStore(&s);
        // The wait is cut to 50 ms and the readers are held for 150 ms, so it has run out before
        // d1 can load.
        menu.setEditWait(50);
        menu.build({"d1"});
        {
            HeldReaders held(f.backend->database()->pool());
            menu.trigger(QStringLiteral("editDraft"));
            QTest::qWait(150);
        }
        f.settle();
        // Giving up concerns the draft alone: the conversation d1 still opens once the readers are
        // free.
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == "d1"; }, 10000));
        QTest::qWait(100);
        QVERIFY(!s.compose());
    }
};

QH_TEST(ThreadMenuTests)
#include "ThreadMenuTests.moc"
