/*
 * Sends keys through KeyMap::handle to a launched MailStore and checks what the store holds
 * afterwards, which covers both the snapshot taken from the store and the actions run on it. Each
 * test builds its own StoreFixture, fills the inbox with threeRows and sends keys with press,
 * whose result tells whether the key was used up. The order of presses matters, because each one
 * can change the cursor, selection, toast or path on which the next is decided. Effects that
 * arrive later are awaited with spinUntil.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/mainwindow/KeyMap.h"

namespace {

bool press(MailStore &s, const QString &text, int key = 0)
{
    KeyMap::Input in;
    in.text = text;
    // The letter sum holds for lower case only: 'j' lies 9 past 'a' and gives Qt::Key_J. Other
    // characters use their own code, as '!' does. Escape has to be passed as `key`, since its
    // control character is not Qt::Key_Escape.
    in.key =
        key ? key : (text.front().isLetter() ? Qt::Key_A + (text.front().unicode() - u'a') : text.front().unicode());
    return KeyMap::handle(in, s);
}

// Inbox rows [A, B, C] top to bottom.
MailStore &threeRows(StoreFixture &f)
{
    // The highest number comes out on top, so the rows are added from the bottom up.
    f.addThread("C", {SystemLabel::inbox}, 1);
    f.addThread("B", {SystemLabel::inbox}, 2);
    f.addThread("A", {SystemLabel::inbox}, 3);
    return f.launched();
}

} // namespace

// The keys on a real store: the snapshot it takes and what the actions do.
class KeyMapStoreTests : public QObject {
    Q_OBJECT

private slots:
    void markDoneAndUndoTheSelection()
    {
        StoreFixture f;
        MailStore &s = threeRows(f);
        QVERIFY(press(s, "j")); // the cursor comes to A
        QCOMPARE(s.cursorID(), std::optional<QString>("A"));
        QVERIFY(press(s, "x"));
        QVERIFY(press(s, "j"));
        QVERIFY(press(s, "x"));
        // "x" marks the cursor row and leaves the cursor there, so the "j" between the two presses
        // is what brings B in.
        QCOMPARE(s.selectedThreadIDs(), QSet<QString>({"A", "B"}));
        QVERIFY(press(s, "e"));
        QVERIFY(spinUntil([&] { return idsOf(s.threads()) == QStringList({"C"}); }));
        QCOMPARE(s.toast()->message, "2 conversations marked done");
        QVERIFY(press(s, "z"));
        QVERIFY(spinUntil([&] { return idsOf(s.threads()) == QStringList({"A", "B", "C"}); }));
        // No toast left: "z" means nothing now.
        QVERIFY(!press(s, "z"));
    }

    void reportSpamOfflineShowsTheToastAndAsksNothing()
    {
        StoreFixture f;
        MailStore &s = threeRows(f);
        s.setCursorID("B");
        // The report takes effect later. Without the wait below, "!" could still be decided as
        // online and ask for confirmation.
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        QVERIFY(press(s, "!"));
        QVERIFY(!s.pendingSpam());
        QCOMPARE(s.toast()->message, QStringLiteral("You’re offline. This needs a connection."));
        // The offline toast names "Undo" yet has nothing to undo.
        QVERIFY(!press(s, "z"));
    }

    void reportSpamOnlineAsksForTheCursorRow()
    {
        StoreFixture f;
        MailStore &s = threeRows(f);
        s.setCursorID("B");
        QVERIFY(press(s, "!"));
        QCOMPARE(s.pendingSpam(), std::optional<QSet<QString>>({"B"}));
        // The confirmation now takes the keys.
        QVERIFY(!press(s, "j"));
        QCOMPARE(s.cursorID(), std::optional<QString>("B"));
    }

    void composeKeysWhileSending()
    {
        StoreFixture f;
        MailStore &s = threeRows(f);
        s.setComposeState(ComposeState::Sending);
        // The key is used up although no compose opens.
        QVERIFY(press(s, "c"));
        QVERIFY(!s.compose());
        s.setComposeState(ComposeState::Closed);
        QVERIFY(press(s, "c"));
        QVERIFY(s.compose());
        QCOMPARE(s.compose()->revision, 0);
        QVERIFY(s.compose()->to.isEmpty() && !s.compose()->threadId && !s.compose()->sourceThreadId);
        // With compose open only Escape counts, once per press.
        QVERIFY(!press(s, "j"));
        QVERIFY(press(s, "\x1b", Qt::Key_Escape));
        QVERIFY(press(s, "\x1b", Qt::Key_Escape));
        // Escape only raises this counter and leaves compose open, which is why the second press
        // is used as well.
        QCOMPARE(s.composeCloseRequest(), 2);
    }

    void conversationKeysWaitForTheDetail()
    {
        StoreFixture f;
        MailStore &s = threeRows(f);
        s.setCursorID("C");
        // With the readers held the detail of B cannot load, which keeps the store between the two
        // states until release().
        HeldReaders held(f.backend->database()->pool());
        s.open("B");
        // The path names B, the detail has not arrived: the list keys act.
        const KeyMap::Context lagging = KeyMap::Context::of(s);
        QVERIFY(!lagging.openThreadId);
        // The cursor is on C, so B can only come from the path.
        QCOMPARE(lagging.actionTargets, QSet<QString>({"B"}));
        held.release();
        f.settle();
        QVERIFY(spinUntil([&] { return s.openThread().has_value(); }));
        const KeyMap::Context open = KeyMap::Context::of(s);
        QCOMPARE(open.openThreadId, std::optional<QString>("B"));
        QVERIFY(press(s, "q"));
        QCOMPARE(s.quoteToggleRequest(), 1);
        QVERIFY(press(s, "j"));
        // The neighbour replaces B in the path instead of being added to it, so one Escape is
        // enough to empty it.
        QCOMPARE(s.path(), QStringList({"C"}));
        // Compares the id too, because the detail of B may still be the open one right after the
        // move.
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == "C"; }));
        QVERIFY(press(s, "\x1b", Qt::Key_Escape));
        QVERIFY(s.path().isEmpty());
    }

    void slashOpensTheSearchWithFocus()
    {
        StoreFixture f;
        MailStore &s = threeRows(f);
        QVERIFY(press(s, "/"));
        QVERIFY(s.isSearchActive());
        QCOMPARE(s.searchFocusRequest(), 1);
        QVERIFY(press(s, "\x1b", Qt::Key_Escape));
        QVERIFY(!s.isSearchActive());
        QVERIFY(!press(s, "\x1b", Qt::Key_Escape));
    }
};

QH_TEST(KeyMapStoreTests)
#include "KeyMapStoreTests.moc"
