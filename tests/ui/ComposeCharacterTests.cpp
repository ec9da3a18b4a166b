/*
 * Runs formatting commands on a ComposeTextCore and compares the text that results with an
 * expected Text. The tables hold whole commands as functions, so one test body serves bold,
 * italic, lists, links and paste alike. A body loads the starting text into an EditorFixture, sets
 * a selection or caret, runs the command, then reads back the text, the typing format or the undo
 * state. Positions count one for each character and one for each paragraph break, so the selection
 * has to be set after the text is loaded and before the command runs.
 */
#include "TestMain.h"

#include "EditorFixture.h"
#include "ui/editor/CharacterFormat.h"
#include "ui/editor/ComposeHTML.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <functional>

using Command = std::function<void(ComposeTextCore &)>;
// Test data columns travel as QVariant, so a type used in addColumn and QFETCH has to be a
// registered metatype.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(ComposeTextCore::Shortcut)

class ComposeCharacterTests : public QObject {
    Q_OBJECT

private slots:
    // A mixed selection takes the format everywhere; a uniform one loses it.
    void togglesOverSelections_data()
    {
        QTest::addColumn<Text>("before");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<Command>("command");
        QTest::addColumn<Text>("once");
        QTest::addColumn<Text>("twice");
        const Command bold = [](ComposeTextCore &c) { c.toggleBold(); };
        const Command italic = [](ComposeTextCore &c) { c.toggleItalic(); };
        const Command underline = [](ComposeTextCore &c) { c.toggleUnderline(); };
        const Command strike = [](ComposeTextCore &c) { c.toggleStrikethrough(); };
        // "a" is bold and "b" is not, so the first toggle makes both bold. By then the selection
        // is uniform, so the second toggle clears it, and the starting mix is not restored.
        QTest::newRow("bold over half-bold") << Text{P(plainP(), {R("a").b(), R("b")})} << 0 << 2 << bold
                                             << Text{P(plainP(), {R("ab").b()})} << Text{P("ab")};
        // Range 1 to 3 covers the bold "b" and the plain "c". Both gain italic while bold stays on
        // "b" alone, which gives three runs after the first toggle.
        QTest::newRow("italic keeps bold")
            << Text{P(plainP(), {R("ab").b(), R("c")})} << 1 << 3 << italic
            << Text{P(plainP(), {R("a").b(), R("b").b().i(), R("c").i()})} << Text{P(plainP(), {R("ab").b(), R("c")})};
        // Position 2 is the paragraph break, so 1 to 4 covers "b", the break and "c". Only "b"
        // starts underlined, hence the selection is mixed and "c" gains the underline. The second
        // toggle clears both, but "a" lies outside the range and keeps its own.
        QTest::newRow("underline across paragraphs")
            << Text{P(plainP(), {R("ab").u()}), P(bulletP(), "cd")} << 1 << 4 << underline
            << Text{P(plainP(), {R("ab").u()}), P(bulletP(), {R("c").u(), R("d")})}
            << Text{P(plainP(), {R("a").u(), R("b")}), P(bulletP(), "cd")};
        // Formatting one of two characters splits the run, and both halves must keep colour 3 and
        // the link. Clearing it must give back a single run.
        QTest::newRow("strikethrough keeps colour and link")
            << Text{P(plainP(), {R("ab").c(3).link("https://e.org")})} << 0 << 1 << strike
            << Text{P(plainP(), {R("a").c(3).s().link("https://e.org"), R("b").c(3).link("https://e.org")})}
            << Text{P(plainP(), {R("ab").c(3).link("https://e.org")})};
    }
    // Applies the command twice without selecting again, so the second toggle works on whatever
    // selection the first one left.
    void togglesOverSelections()
    {
        QFETCH(Text, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(Command, command);
        QFETCH(Text, once);
        QFETCH(Text, twice);
        EditorFixture editor(before);
        editor.core.setSelection(from, to);
        command(editor.core);
        COMPARE_TEXT(editor.text(), once);
        // TextRange holds a start and a length, while setSelection takes two positions; 1 to 4 is
        // therefore compared as {1, 3}.
        QCOMPARE(editor.core.selection(), (TextRange{from, to - from}));
        command(editor.core);
        COMPARE_TEXT(editor.text(), twice);
    }

    // With a caret only the typing format changes: no text change, no undo
    // step, and the next typed character carries it.
    void caretTogglesChangeOnlyTheTypingFormat()
    {
        EditorFixture editor(Text{P("ab")});
        // Equal ends make a caret, here after the "b".
        editor.core.setSelection(2, 2);
        int changes = 0;
        // Installed after the text is loaded, so it counts only what the shortcuts cause.
        editor.core.onTextChange = [&] { ++changes; };
        editor.core.handleShortcut(Qt::Key_B, Qt::ControlModifier);
        editor.core.handleShortcut(Qt::Key_U, Qt::ControlModifier);
        editor.core.handleShortcut(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(changes, 0);
        QVERIFY(!editor.controller.storage()->isUndoAvailable());
        COMPARE_TEXT(editor.text(), Text{P("ab")});
        QVERIFY(editor.controller.format().bold && editor.controller.format().underline);
        // The colour starts at 0, so a single Ctrl+O gives 1.
        QCOMPARE(editor.controller.format().colorIndex, 1);
        editor.core.insertText("c");
        COMPARE_TEXT(editor.text(), (Text{P(plainP(), {R("ab"), R("c").b().u().c(1)})}));
        // Bold off again at the caret: the next character is not bold.
        editor.core.toggleBold();
        // Only bold was switched off, so "d" still carries the underline and colour that "c" had.
        editor.core.insertText("d");
        COMPARE_TEXT(editor.text(), (Text{P(plainP(), {R("ab"), R("c").b().u().c(1), R("d").u().c(1)})}));
    }

    // Checks the colour at a caret, then with a colour outside the palette, then over a mixed
    // selection. The steps build on each other's text, so their order matters.
    void colorCycleAndIndex()
    {
        EditorFixture editor(Text{P("a")});
        editor.core.setSelection(1, 1);
        QList<int> seen;
        // There are six states, 0 to 5. Starting from 0, five steps reach 5, the sixth wraps to 0
        // and the seventh gives 1 again.
        for (int i = 0; i < 7; ++i) {
            editor.core.cycleColor();
            seen.append(editor.controller.format().colorIndex);
        }
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5, 0, 1}));
        // "Default" is the absent colour, not a colour written into the text.
        editor.core.setColor(0);
        // The format must hold no colour at all; an explicit default colour would make plain text
        // count as formatted in the check below.
        QVERIFY(!CharacterFormat::color(editor.core.typingFormat()));
        editor.core.insertText("b");
        QVERIFY(!ComposeHTML::hasFormatting(*editor.controller.storage()));

        // A colour just off the palette reads as Default and cycles to Red.
        QTextCursor c(editor.controller.storage());
        // Sets the colour on "a" straight through a document cursor, because setColor takes only a
        // palette index and could not produce this value.
        c.setPosition(0);
        c.setPosition(1, QTextCursor::KeepAnchor);
        QTextCharFormat offPalette;
        offPalette.setForeground(QColor(217, 48, 38));
        c.setCharFormat(offPalette);
        editor.core.setSelection(0, 1);
        QCOMPARE(editor.controller.format().colorIndex, 0);
        editor.core.cycleColor();
        // Index 0 steps to 1 on the selected "a", and "b" stays uncoloured.
        COMPARE_TEXT(editor.text(), (Text{P(plainP(), {R("a").c(1), R("b")})}));
        // On a selection the colour runs on from the first character's.
        editor.core.setSelection(0, 2);
        // "a" has colour 1 and "b" has none. The next colour is worked out once, from "a", so both
        // get 2; stepping each character by itself would leave "b" at 1.
        editor.core.cycleColor();
        COMPARE_TEXT(editor.text(), (Text{P(plainP(), {R("ab").c(2)})}));
    }

    // The modifiers must match exactly, apart from the keypad flag, which is ignored. The rows
    // ending in none guard the other direction: a key the editor does not claim has to stay free
    // for other handlers.
    void shortcutTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<ComposeTextCore::Shortcut>("action");
        using S = ComposeTextCore::Shortcut;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << ctrl << S::bold;
        QTest::newRow("Ctrl+I") << int(Qt::Key_I) << ctrl << S::italic;
        QTest::newRow("Ctrl+U") << int(Qt::Key_U) << ctrl << S::underline;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << S::cycleColor;
        QTest::newRow("Ctrl+]") << int(Qt::Key_BracketRight) << ctrl << S::indent;
        QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << ctrl << S::outdent;
        QTest::newRow("Ctrl+K") << int(Qt::Key_K) << ctrl << S::link;
        QTest::newRow("Ctrl+Shift+X") << int(Qt::Key_X) << (ctrl | shift) << S::strikethrough;
        // With Shift held, Qt reports the symbol the key produces, so on a US layout Ctrl+Shift+7
        // arrives as an ampersand and not as Key_7. The next two rows cover 8 and 9 in the same
        // way.
        QTest::newRow("Ctrl+Shift+7 as &") << int(Qt::Key_Ampersand) << (ctrl | shift) << S::numberList;
        QTest::newRow("Ctrl+Shift+8 as *") << int(Qt::Key_Asterisk) << (ctrl | shift) << S::bulletList;
        QTest::newRow("Ctrl+Shift+9 as (") << int(Qt::Key_ParenLeft) << (ctrl | shift) << S::quote;
        QTest::newRow("Ctrl+Shift+7 on the keypad")
            << int(Qt::Key_7) << (ctrl | shift | int(Qt::KeypadModifier)) << S::numberList;
        QTest::newRow("Ctrl+B, keypad flag ignored") << int(Qt::Key_B) << (ctrl | int(Qt::KeypadModifier)) << S::bold;
        QTest::newRow("Ctrl+Shift+B is not bold") << int(Qt::Key_B) << (ctrl | shift) << S::none;
        QTest::newRow("Ctrl+Alt+B") << int(Qt::Key_B) << (ctrl | int(Qt::AltModifier)) << S::none;
        QTest::newRow("Ctrl+Meta+B") << int(Qt::Key_B) << (ctrl | int(Qt::MetaModifier)) << S::none;
        QTest::newRow("Alt+B") << int(Qt::Key_B) << int(Qt::AltModifier) << S::none;
        QTest::newRow("B alone") << int(Qt::Key_B) << 0 << S::none;
        QTest::newRow("Ctrl+X is cut, not ours") << int(Qt::Key_X) << ctrl << S::none;
        QTest::newRow("Ctrl+7 without Shift") << int(Qt::Key_7) << ctrl << S::none;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << S::none;
    }
    // Checks the static lookup first, then that handleShortcut on a live editor returns true
    // exactly when the lookup finds an action. Ctrl+B gives true and Ctrl+A gives false.
    void shortcutTable()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(ComposeTextCore::Shortcut, action);
        QCOMPARE(ComposeTextCore::shortcut(key, Qt::KeyboardModifiers(modifiers)), action);
        EditorFixture editor(Text{P("ab")});
        QCOMPARE(editor.core.handleShortcut(key, Qt::KeyboardModifiers(modifiers)),
                 action != ComposeTextCore::Shortcut::none);
    }

    // Destroys the controller while the core built on it is still alive. Ctrl+K must still report
    // the key as handled, though there is no controller left to ask for a link.
    void linkKeyWithoutControllerIsSwallowed()
    {
        auto controller = std::make_unique<RichTextController>(std::nullopt, "text");
        ComposeTextCore core(controller.get());
        controller.reset();
        QVERIFY(core.handleShortcut(Qt::Key_K, Qt::ControlModifier));
    }

    // Every command is one undo step, and redo brings it back.
    void undoAndRedo_data()
    {
        QTest::addColumn<Command>("command");
        // Puts a selection in front of a command, so that a table row is complete in itself. The
        // captures are copies because the returned function runs long after this call has ended.
        const auto selecting = [](int from, int to, Command then) {
            return Command([=](ComposeTextCore &c) {
                c.setSelection(from, to);
                then(c);
            });
        };
        QTest::newRow("bold") << selecting(0, 3, [](ComposeTextCore &c) { c.toggleBold(); });
        QTest::newRow("italic") << selecting(1, 6, [](ComposeTextCore &c) { c.toggleItalic(); });
        QTest::newRow("underline") << selecting(1, 6, [](ComposeTextCore &c) { c.toggleUnderline(); });
        QTest::newRow("strikethrough") << selecting(0, 9, [](ComposeTextCore &c) { c.toggleStrikethrough(); });
        QTest::newRow("colour") << selecting(0, 9, [](ComposeTextCore &c) { c.cycleColor(); });
        // In the text used below, "abc" starts at 0, "de" at 4 and "fg" at 7, and the end is 9. So
        // 0 to 9 selects everything, 5 is a caret inside "de" and 8 is one inside "fg".
        QTest::newRow("numbered list") << selecting(0, 9, [](ComposeTextCore &c) { c.toggleList(ListKind::number); });
        QTest::newRow("quote") << selecting(2, 2, [](ComposeTextCore &c) { c.toggleQuote(); });
        QTest::newRow("indent") << selecting(5, 5, [](ComposeTextCore &c) { c.indent(1); });
        QTest::newRow("outdent") << selecting(8, 8, [](ComposeTextCore &c) { c.indent(-1); });
        // setLink takes its range as start and length: {0, 3} is "abc", and {2, 0} in the next row
        // is a caret.
        QTest::newRow("link") << selecting(0, 3, [](ComposeTextCore &c) { c.setLink(QUrl("https://e.org"), {0, 3}); });
        QTest::newRow("link at caret") << selecting(2, 2, [](ComposeTextCore &c) {
            c.setLink(QUrl("https://e.org"), {2, 0});
        });
        QTest::newRow("return") << selecting(2, 2, [](ComposeTextCore &c) { c.insertNewline(); });
        QTest::newRow("return over a selection") << selecting(1, 5, [](ComposeTextCore &c) { c.insertNewline(); });
        // Position 4 is the start of "de", where backspace meets the break after "abc". Position 7
        // in the next row is the start of the indented bullet paragraph.
        QTest::newRow("backspace join") << selecting(4, 4, [](ComposeTextCore &c) { c.deleteBackward(); });
        QTest::newRow("backspace step back") << selecting(7, 7, [](ComposeTextCore &c) { c.deleteBackward(); });
        QTest::newRow("paste") << selecting(1, 2, [](ComposeTextCore &c) {
            QMimeData data;
            // Replaces "b" with two lines. Removing the old text and inserting a new paragraph
            // must still be undone together.
            data.setText("x\r\ny");
            c.paste(&data);
        });
    }
    void undoAndRedo()
    {
        QFETCH(Command, command);
        // "abc" plain, "de" plain, "fg" bullet at indent 1.
        const Text before{P("abc"), P("de"), P(bulletP(1), "fg")};
        EditorFixture editor(before);
        command(editor.core);
        const Text after = editor.text();
        // A command that did nothing would pass the undo check without proving anything, so the
        // text has to differ first.
        QVERIFY(describe(after) != describe(before));
        editor.core.undo();
        COMPARE_TEXT(editor.text(), before);
        // Nothing may be left to undo after one step; this is what shows that the command was not
        // recorded as several.
        QVERIFY(!editor.controller.storage()->isUndoAvailable());
        editor.core.redo();
        COMPARE_TEXT(editor.text(), after);
    }
};

QH_TEST(ComposeCharacterTests)
#include "ComposeCharacterTests.moc"
