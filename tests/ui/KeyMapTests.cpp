/*
 * Checks KeyMap::decide without a store: a table row gives a Context, an Input and the Decision
 * expected, and decides() compares the four fields. The contexts are built in layers, with list()
 * as the base, threadCtx() adding an open conversation, draftCtx() marking it as drafts only, and
 * with() changing a few fields on a copy. key() turns a short name into an Input, while yes() and
 * `no` give the expected results. No state passes from one row to another.
 */
#include "TestMain.h"

#include "ui/mainwindow/KeyMap.h"

#include <QTest>

using KeyMap::Action;
using KeyMap::Context;
using KeyMap::Decision;
using KeyMap::Input;
using KeyMap::VoiceState;
// The table columns and QFETCH carry their values in QVariant, which needs these types as meta
// types. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(KeyMap::Context)
Q_DECLARE_METATYPE(KeyMap::Input)
Q_DECLARE_METATYPE(KeyMap::Decision)

namespace {

// A key as "Return", "Space", "Escape", "Down", "Up" or its character; a
// prefix "^" holds the command key, "~" makes it a release, "+" a repeat.
Input key(QString name)
{
    Input in;
    // Flags can be stacked in any order. The size check leaves the last character alone, so "^" by
    // itself is the key '^' and not a flag with an empty name after it. "+Space" sets isRepeat and
    // leaves "Space". The name must not be empty, since front() is read below.
    while (!name.isEmpty() && QStringLiteral("^~+").contains(name.front()) && name.size() > 1) {
        const QChar flag = name.front();
        name.remove(0, 1);
        if (flag == u'^')
            in.control = true;
        else if (flag == u'~')
            in.isPress = false;
        else
            in.isRepeat = true;
    }
    // The arrows carry no text, so decide can tell them apart by key code only.
    static const QHash<QString, std::pair<int, QString>> named{
        {"Return", {Qt::Key_Return, "\r"}}, {"Space", {Qt::Key_Space, " "}}, {"Escape", {Qt::Key_Escape, "\x1b"}},
        {"Down", {Qt::Key_Down, ""}},       {"Up", {Qt::Key_Up, ""}},
    };
    if (named.contains(name)) {
        in.key = named[name].first;
        in.text = named[name].second;
    } else {
        const QChar c = name.front();
        // The key code ignores case while the text keeps it: "E" gives Qt::Key_E with the text
        // "E", and "e" gives the same code with the text "e". The shifted rows depend on this
        // difference.
        in.key = c.isLetter() ? Qt::Key_A + (c.toLower().unicode() - u'a') : c.unicode();
        in.text = name;
    }
    return in;
}

// The list of threads A, B, C: cursor on B, nothing selected.
Context list()
{
    // Fields not set here keep the defaults of Context. Every context in the table starts from
    // this one, so a changed default reaches all rows.
    Context c;
    c.cursorID = "B";
    c.firstVisibleID = "A";
    c.actionTargets = {"B"};
    return c;
}

Context threadCtx()
{
    // The cursor stays on B while the target becomes T. A row that expects {"T"} therefore shows
    // that the open conversation is acted on and not the cursor row.
    Context c = list();
    c.pathEmpty = false;
    c.openThreadId = "T";
    c.actionTargets = {"T"};
    return c;
}

Context draftCtx()
{
    Context c = threadCtx();
    c.openIsDraftOnly = true;
    return c;
}

// A decision that uses the key up. It can still do nothing: yes(Action::none) swallows the key,
// while `no` lets it go on to others.
Decision yes(Action action, QSet<QString> ids = {}, int offset = 0)
{
    return {action, true, std::move(ids), offset};
}

// The default Decision stands for a key that means nothing here and is not used up.
const Decision no{};

// Takes the context by value, so the base that several rows share stays as it was.
template<typename F>
Context with(Context c, F change)
{
    change(c);
    return c;
}

} // namespace

// A letter at the start of a row name gives the table: A for drafts only, B for an open
// conversation, C for the list. The same key stands in more than one table where its meaning
// changes with the context.
class KeyMapTests : public QObject {
    Q_OBJECT

private slots:
    void decides_data()
    {
        QTest::addColumn<Context>("context");
        QTest::addColumn<Input>("input");
        QTest::addColumn<Decision>("expected");

        // Table A: a conversation of drafts only.
        const Context d = draftCtx();
        QTest::newRow("A Escape") << d << key("Escape") << yes(Action::backToList);
        // Only a direction is decided, with no ids: 1 for the next conversation and -1 for the one
        // before. Which thread that is gets worked out when the action runs.
        QTest::newRow("A j") << d << key("j") << yes(Action::openAdjacent, {}, 1);
        QTest::newRow("A k") << d << key("k") << yes(Action::openAdjacent, {}, -1);
        QTest::newRow("A Return") << d << key("Return") << yes(Action::editDraft, {"T"});
        // Return and "r" do the same here, while Table B gives them two different replies.
        QTest::newRow("A r") << d << key("r") << yes(Action::editDraft, {"T"});
        QTest::newRow("A #") << d << key("#") << yes(Action::trash, {"T"});
        // These keys have an action in Table B. With drafts only they are left unused, not
        // swallowed.
        QTest::newRow("A e") << d << key("e") << no;
        QTest::newRow("A f") << d << key("f") << no;
        QTest::newRow("A Down") << d << key("Down") << no;

        // Table B: an open conversation.
        const Context t = threadCtx();
        QTest::newRow("B Escape") << t << key("Escape") << yes(Action::backToList);
        QTest::newRow("B j") << t << key("j") << yes(Action::openAdjacent, {}, 1);
        QTest::newRow("B k") << t << key("k") << yes(Action::openAdjacent, {}, -1);
        QTest::newRow("B e") << t << key("e") << yes(Action::archive, {"T"});
        // The decision carries no ids for the picker, unlike archive or trash, so the targets have
        // to be found when the action runs.
        QTest::newRow("B h") << t << key("h") << yes(Action::showReminderPicker);
        QTest::newRow("B #") << t << key("#") << yes(Action::trash, {"T"});
        QTest::newRow("B !") << t << key("!") << yes(Action::reportSpam, {"T"});
        QTest::newRow("B s") << t << key("s") << yes(Action::toggleStar, {"T"});
        // "u" also leaves the conversation here. In the list it only switches the unread state.
        QTest::newRow("B u") << t << key("u") << yes(Action::markUnreadAndClose, {"T"});
        QTest::newRow("B n") << t << key("n") << yes(Action::moveMessageSelection, {}, 1);
        QTest::newRow("B p") << t << key("p") << yes(Action::moveMessageSelection, {}, -1);
        QTest::newRow("B r") << t << key("r") << yes(Action::reply);
        QTest::newRow("B Return") << t << key("Return") << yes(Action::replyAll);
        QTest::newRow("B f") << t << key("f") << yes(Action::forward);
        QTest::newRow("B q") << t << key("q") << yes(Action::toggleQuotes);
        QTest::newRow("B Down") << t << key("Down") << no;
        QTest::newRow("B Up") << t << key("Up") << no;
        // Selecting and composing belong to the list, so "x" and "c" are not used over an open
        // conversation.
        QTest::newRow("B x") << t << key("x") << no;
        QTest::newRow("B c") << t << key("c") << no;

        // Table C: the list (targets: the cursor row B).
        const Context l = list();
        QTest::newRow("C Down") << l << key("Down") << yes(Action::moveCursor, {}, 1);
        QTest::newRow("C j") << l << key("j") << yes(Action::moveCursor, {}, 1);
        QTest::newRow("C Up") << l << key("Up") << yes(Action::moveCursor, {}, -1);
        QTest::newRow("C k") << l << key("k") << yes(Action::moveCursor, {}, -1);
        // Opening takes the cursor row, which happens to be the action target in this context too.
        QTest::newRow("C Return") << l << key("Return") << yes(Action::open, {"B"});
        QTest::newRow("C o") << l << key("o") << yes(Action::open, {"B"});
        QTest::newRow("C e") << l << key("e") << yes(Action::archive, {"B"});
        QTest::newRow("C h") << l << key("h") << yes(Action::showReminderPicker);
        QTest::newRow("C #") << l << key("#") << yes(Action::trash, {"B"});
        QTest::newRow("C !") << l << key("!") << yes(Action::reportSpam, {"B"});
        QTest::newRow("C s") << l << key("s") << yes(Action::toggleStar, {"B"});
        // Toggles in the list, where no conversation has to be closed.
        QTest::newRow("C u") << l << key("u") << yes(Action::toggleUnread, {"B"});
        QTest::newRow("C x") << l << key("x") << yes(Action::toggleSelected, {"B"});
        QTest::newRow("C /") << l << key("/") << yes(Action::beginSearch);
        QTest::newRow("C c") << l << key("c") << yes(Action::compose);
        QTest::newRow("C n") << l << key("n") << no;
        QTest::newRow("C q") << l << key("q") << no;
        QTest::newRow("C z without a toast") << l << key("z") << no;
        // Selection and search are both set so that the Escape row shows which goes first. The
        // cursor stays on B, outside the targets A and C, so the archive row proves that the
        // selection wins over the cursor.
        const Context selected = with(l, [](Context &c) {
            c.hasSelection = true;
            c.isSearchActive = true;
            c.actionTargets = {"A", "C"};
        });
        QTest::newRow("C e acts on the selection") << selected << key("e") << yes(Action::archive, {"A", "C"});
        QTest::newRow("C Escape clears the selection first")
            << selected << key("Escape") << yes(Action::clearSelection);
        const Context searching = with(l, [](Context &c) { c.isSearchActive = true; });
        QTest::newRow("C Escape then ends the search") << searching << key("Escape") << yes(Action::endSearch);
        QTest::newRow("C Escape with neither") << l << key("Escape") << no;
        // actionTargets is a plain field that does not follow cursorID, so both have to be cleared
        // to describe a list without a cursor.
        const Context noCursor = with(l, [](Context &c) {
            c.cursorID.reset();
            c.actionTargets.clear();
        });
        QTest::newRow("C Return without cursor") << noCursor << key("Return") << no;
        QTest::newRow("C x without cursor takes the first row")
            << noCursor << key("x") << yes(Action::toggleSelected, {"A"});
        // Without a first visible row "x" has nothing to fall back on, and the key is left unused.
        const Context empty = with(noCursor, [](Context &c) { c.firstVisibleID.reset(); });
        QTest::newRow("C x in an empty list") << empty << key("x") << no;
        // The key is used up with an empty id set, so the code that runs archive has to accept
        // one.
        QTest::newRow("C e with no targets still used") << empty << key("e") << yes(Action::archive);

        // Letters are matched as typed: a shifted letter is another key.
        QTest::newRow("shifted E") << l << key("E") << no;
        QTest::newRow("shifted J") << t << key("J") << no;

        // The command key: select-all over a bare list only.
        QTest::newRow("Ctrl+A in the list") << l << key("^a") << yes(Action::selectAll);
        QTest::newRow("Ctrl+A over a conversation") << t << key("^a") << no;
        QTest::newRow("Ctrl+A under the palette")
            << with(l, [](Context &c) { c.isCommandPaletteVisible = true; }) << key("^a") << no;
        QTest::newRow("Ctrl+A under the reminder picker")
            << with(l, [](Context &c) { c.isReminderPickerOpen = true; }) << key("^a") << no;
        QTest::newRow("Ctrl+A under a compose page")
            << with(l, [](Context &c) { c.hasCompose = true; }) << key("^a") << no;
        // The command key hides the plain meaning: "^e" is not archive.
        QTest::newRow("Ctrl+E") << l << key("^e") << no;

        // Releases: Space's stops talking but is never used up.
        QTest::newRow("Space released") << l << key("~Space") << Decision{Action::releaseSpace, false, {}, 0};
        // Compose takes no Space press, yet the release still gets through, so talking that began
        // before compose opened can end.
        QTest::newRow("Space released in compose") << with(l, [](Context &c) { c.hasCompose = true; }) << key("~Space")
                                                   << Decision{Action::releaseSpace, false, {}, 0};
        // Other keys act on the press alone, otherwise one stroke would archive twice.
        QTest::newRow("e released") << l << key("~e") << no;

        // A running conversation comes before everything but the command key.
        const Context connecting = with(l, [](Context &c) {
            c.voice = VoiceState::connecting;
            c.isCommandPaletteVisible = true;
            c.hasCompose = true;
        });
        QTest::newRow("voice Escape beats the palette") << connecting << key("Escape") << yes(Action::closeVoice);
        QTest::newRow("voice Space talks") << connecting << key("Space") << yes(Action::startTalking);
        // A held Space keeps sending repeats. They are used up with no action, so they neither
        // start talking again nor reach another control.
        QTest::newRow("voice Space repeat") << connecting << key("+Space") << yes(Action::none);
        // Without push to talk there is nothing to hold Space for, so it ends the conversation
        // instead.
        const Context handsFree = with(l, [](Context &c) {
            c.voice = VoiceState::connected;
            c.pushesToTalk = false;
        });
        QTest::newRow("hands-free Space closes") << handsFree << key("Space") << yes(Action::closeVoice);
        // Of the plain keys tried on a running conversation, Space and Escape are taken and "e"
        // still archives the cursor row.
        QTest::newRow("voice lets other keys through") << handsFree << key("e") << yes(Action::archive, {"B"});
        // A failed conversation counts as not running, so Space arms a new hold as it does from
        // idle.
        const Context failed = with(l, [](Context &c) { c.voice = VoiceState::failed; });
        QTest::newRow("failed voice: Space holds again") << failed << key("Space") << yes(Action::startHold);

        // Escape closes the topmost floating panel, one per press.
        const Context panels = with(l, [](Context &c) {
            c.isCommandPaletteVisible = true;
            c.isReminderPickerOpen = true;
            c.isSendLaterOpen = true;
        });
        QTest::newRow("Escape: palette first") << panels << key("Escape") << yes(Action::hidePalette);
        QTest::newRow("Escape: then the reminder picker")
            << with(panels, [](Context &c) { c.isCommandPaletteVisible = false; }) << key("Escape")
            << yes(Action::closeReminderPicker);
        // Built from the plain list, with neither of the two higher panels open.
        QTest::newRow("Escape: then send later")
            << with(l, [](Context &c) { c.isSendLaterOpen = true; }) << key("Escape") << yes(Action::closeSendLater);

        // Surfaces that take their own keys.
        QTest::newRow("palette keeps j") << with(l, [](Context &c) { c.isCommandPaletteVisible = true; }) << key("j")
                                         << no;
        // Even Escape is refused here, unlike under the palette, so closing this surface is left
        // to the surface itself.
        const Context zero = with(l, [](Context &c) { c.isGetToZeroVisible = true; });
        QTest::newRow("get-to-zero keeps e") << zero << key("e") << no;
        QTest::newRow("get-to-zero keeps Escape") << zero << key("Escape") << no;
        QTest::newRow("get-to-zero keeps Space") << zero << key("Space") << no;
        // Built on an open conversation, where Escape and Space would otherwise both have an
        // action. The pending confirmation has to be asked first.
        const Context confirming = with(t, [](Context &c) { c.isConfirmationPending = true; });
        QTest::newRow("confirmation keeps Space") << confirming << key("Space") << no;
        QTest::newRow("confirmation keeps Escape") << confirming << key("Escape") << no;

        // Compose takes only Escape, on every press.
        const Context composing = with(t, [](Context &c) { c.hasCompose = true; });
        QTest::newRow("compose Escape") << composing << key("Escape") << yes(Action::closeCompose);
        QTest::newRow("compose e") << composing << key("e") << no;
        QTest::newRow("compose Space") << composing << key("Space") << no;

        // Space starts one hold.
        QTest::newRow("Space holds") << l << key("Space") << yes(Action::startHold);
        QTest::newRow("Space in a conversation holds") << t << key("Space") << yes(Action::startHold);
        // The first press has armed the hold already, so the repeat is used up and does nothing.
        QTest::newRow("Space repeat") << l << key("+Space") << yes(Action::none);
        // Not marked as a repeat, yet still no second hold: holdPending covers a fresh press that
        // comes before the release.
        QTest::newRow("Space while a hold is pending")
            << with(l, [](Context &c) { c.holdPending = true; }) << key("Space") << yes(Action::none);

        // "z" only for a toast that offers "Undo".
        const Context undoable = with(t, [](Context &c) { c.toastOffersUndo = true; });
        QTest::newRow("z undoes") << undoable << key("z") << yes(Action::undo);
        QTest::newRow("z with another toast") << t << key("z") << no;

        // While a message is being sent no key opens compose, yet the key is used.
        const Context sendingThread = with(t, [](Context &c) { c.isSending = true; });
        // Used up without an action. If the key were left unused it would go on to whatever has
        // the focus.
        QTest::newRow("sending Return") << sendingThread << key("Return") << yes(Action::none);
        QTest::newRow("sending f") << sendingThread << key("f") << yes(Action::none);
        // Only replyAll and forward are swallowed while sending. A plain reply is still decided as
        // usual.
        QTest::newRow("sending r still replies") << sendingThread << key("r") << yes(Action::reply);
        QTest::newRow("sending c") << with(l, [](Context &c) { c.isSending = true; }) << key("c") << yes(Action::none);

        // A conversation whose detail has not arrived: the list keys apply to it.
        const Context opening = with(l, [](Context &c) {
            c.pathEmpty = false;
            c.actionTargets = {"T"};
        });
        QTest::newRow("opening j moves the cursor") << opening << key("j") << yes(Action::moveCursor, {}, 1);
        QTest::newRow("opening e acts on the opening thread") << opening << key("e") << yes(Action::archive, {"T"});
        QTest::newRow("opening s") << opening << key("s") << yes(Action::toggleStar, {"T"});
    }

    void decides()
    {
        QFETCH(Context, context);
        QFETCH(Input, input);
        QFETCH(Decision, expected);
        const Decision got = KeyMap::decide(input, context);
        // Compared as int so that a failure can print both values.
        QCOMPARE(int(got.action), int(expected.action));
        QCOMPARE(got.consumed, expected.consumed);
        QCOMPARE(got.ids, expected.ids);
        QCOMPARE(got.offset, expected.offset);
    }
};

QH_TEST(KeyMapTests)
#include "KeyMapTests.moc"
