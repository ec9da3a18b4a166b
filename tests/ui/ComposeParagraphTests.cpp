/*
 * Drives the compose editor through lists, quotes, indents and their markers, and compares the
 * resulting paragraphs, formats included, with expected ones. In the table-driven tests a _data
 * slot supplies rows, and the slot of the same name runs once per row with a new EditorFixture, so
 * rows share no text or undo state. The key and toggle tests set the selection first, because the
 * commands act on it, and then read the whole text back. The marker test edits nothing and
 * computes the labels of a given text.
 */
#include "TestMain.h"

#include "EditorFixture.h"
#include "ui/editor/ListMarkers.h"

#include <QMimeData>
#include <QTest>

// Positions count one for each character and one for each paragraph break. With "a" and then an
// empty paragraph, 1 is the end of the first paragraph and 2 is the start of the second.
class ComposeParagraphTests : public QObject {
    Q_OBJECT

    // Keys: R Return, B Backspace, T Tab, S Shift-Tab; anything else is typed.
    static void press(ComposeTextCore &core, const QString &keys)
    {
        // Only upper-case letters act as keys, so "aRb" types a, presses Return and types b. Other
        // characters go in one at a time, so a marker is completed by its space, as in live
        // typing.
        for (const QChar key : keys) {
            switch (key.unicode()) {
            case u'R':
                core.insertNewline();
                break;
            case u'B':
                core.deleteBackward();
                break;
            case u'T':
                core.insertTab();
                break;
            case u'S':
                core.insertBacktab();
                break;
            default:
                core.insertText(QString(key));
            }
        }
    }

private slots:
    void keys_data()
    {
        QTest::addColumn<Text>("before");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<Text>("after");
        const QString empty;
        QTest::newRow("Return on an empty bullet ends the list")
            << Text{P("a"), P(bulletP(), empty)} << 2 << 2 << "R" << Text{P("a"), P(plainP(), empty)};
        // The first Return takes the bullet off without adding a line. The second finds a plain
        // empty paragraph and adds one, which gives three paragraphs.
        QTest::newRow("then a second Return inserts a line") << Text{P("a"), P(bulletP(), empty)} << 2 << 2 << "RR"
                                                             << Text{P("a"), P(plainP(), empty), P(plainP(), empty)};
        // One layer goes per Return: the number, then the quote. Only the third Return adds a
        // paragraph. The next row stops after the first of these steps.
        QTest::newRow("empty numbered item in a quote: list, quote, then a line")
            << Text{P(numberP(0, true), empty)} << 0 << 0 << "RRR" << Text{P(plainP(), empty), P(plainP(), empty)};
        QTest::newRow("empty numbered item in a quote: the quote stays first")
            << Text{P(numberP(0, true), empty)} << 0 << 0 << "R" << Text{P(quoteP(), empty)};
        // Ending the list removes the bullet alone; the indent of 2 stays behind as a plain
        // indented paragraph.
        QTest::newRow("empty item at indent 2 keeps the indent")
            << Text{P(bulletP(2), empty)} << 0 << 0 << "R" << Text{P(indentP(2), empty)};
        QTest::newRow("Return inside an item splits it")
            << Text{P(numberP(1), "abcd")} << 2 << 2 << "R" << Text{P(numberP(1), "ab"), P(numberP(1), "cd")};
        QTest::newRow("Return on a plain empty line inserts a line")
            << Text{P(plainP(), empty)} << 0 << 0 << "R" << Text{P(plainP(), empty), P(plainP(), empty)};
        // This row and the next three press Backspace one to four times at position 2, the start
        // of "b". Each press undoes one thing: the bullet, the indent from 1 to 0, the quote, and
        // last the paragraph break.
        QTest::newRow("Backspace: list, indent, quote, then join")
            << Text{P("a"), P(bulletP(1, true), "b")} << 2 << 2 << "B" << Text{P("a"), P(quoteP(1), "b")};
        QTest::newRow("Backspace twice: indent down")
            << Text{P("a"), P(bulletP(1, true), "b")} << 2 << 2 << "BB" << Text{P("a"), P(quoteP(0), "b")};
        QTest::newRow("Backspace three times: quote off")
            << Text{P("a"), P(bulletP(1, true), "b")} << 2 << 2 << "BBB" << Text{P("a"), P("b")};
        // The first paragraph is numbered here, unlike in the three rows above, so the result
        // shows whose format survives the join.
        QTest::newRow("Backspace four times joins, keeping the first format")
            << Text{P(numberP(), "a"), P(bulletP(1, true), "b")} << 2 << 2 << "BBBB" << Text{P(numberP(), "ab")};
        QTest::newRow("Backspace at 0 of a quoted first paragraph")
            << Text{P(quoteP(), "a")} << 0 << 0 << "B" << Text{P("a")};
        QTest::newRow("Backspace on an empty bullet last line, then the break")
            << Text{P("a"), P(bulletP(), empty)} << 2 << 2 << "BB" << Text{P("a")};
        // The range 1 to 4 covers b, the break at 2 and c. One Backspace deletes it all and peels
        // no format off.
        QTest::newRow("deleting across paragraphs keeps the first format")
            << Text{P(bulletP(), "ab"), P(quoteP(), "cd")} << 1 << 4 << "B" << Text{P(bulletP(), "ad")};
        QTest::newRow("Tab at indent 8 stays at 8")
            << Text{P(bulletP(8), "a")} << 1 << 1 << "T" << Text{P(bulletP(8), "a")};
        QTest::newRow("Tab in a list indents") << Text{P(numberP(), "a")} << 1 << 1 << "T" << Text{P(numberP(1), "a")};
        QTest::newRow("Tab in plain text is a tab") << Text{P("a")} << 1 << 1 << "T" << Text{P("a\t")};
        QTest::newRow("Shift-Tab at indent 0 is not ours")
            << Text{P(bulletP(), "a")} << 1 << 1 << "S" << Text{P(bulletP(), "a")};
        // The range 0 to 5 reaches the end of "c". The middle paragraph is already at indent 0 and
        // must stay as it is while its neighbours each lose one level.
        QTest::newRow("Shift-Tab outdents every selected paragraph")
            << Text{P(bulletP(2), "a"), P("b"), P(numberP(1), "c")} << 0 << 5 << "S"
            << Text{P(bulletP(1), "a"), P("b"), P(numberP(0), "c")};
        QTest::newRow("typed 1. starts a numbered list")
            << Text{P(plainP(), empty)} << 0 << 0 << "1. x" << Text{P(numberP(), "x")};
        QTest::newRow("typed - on the last line: the list waits for text")
            << Text{P("a"), P(plainP(), empty)} << 2 << 2 << "- " << Text{P("a"), P(bulletP(), empty)};
        // The caret stands between the star and the text, so the space completes the marker. Star
        // and space both vanish and "text" becomes the item.
        QTest::newRow("typed * before text keeps the text")
            << Text{P("*text")} << 1 << 1 << " " << Text{P(bulletP(), "text")};
        QTest::newRow("2. is text") << Text{P(plainP(), empty)} << 0 << 0 << "2. " << Text{P("2. ")};
        QTest::newRow("a- is text") << Text{P(plainP(), empty)} << 0 << 0 << "a- " << Text{P("a- ")};
        // The paragraph is already a list item, so the marker characters stay as typed instead of
        // being consumed.
        QTest::newRow("- inside a list item is text")
            << Text{P(bulletP(), empty)} << 0 << 0 << "- " << Text{P(bulletP(), "- ")};
        QTest::newRow("Return after a typed list continues it")
            << Text{P(plainP(), empty)} << 0 << 0 << "- aRb" << Text{P(bulletP(), "a"), P(bulletP(), "b")};
    }
    void keys()
    {
        QFETCH(Text, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, keys);
        QFETCH(Text, after);
        EditorFixture editor(before);
        editor.core.setSelection(from, to);
        press(editor.core, keys);
        COMPARE_TEXT(editor.text(), after);
    }

    // The typed marker is an undo step of its own.
    void typedMarkerUndo()
    {
        EditorFixture editor;
        press(editor.core, "ab");
        editor.core.insertNewline();
        press(editor.core, "-");
        editor.core.insertText(" ");
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // commas inside the braces.
        COMPARE_TEXT(editor.text(), (Text{P("ab"), P(bulletP(), QString())}));
        editor.core.undo();
        // One undo takes back both the bullet and the space that triggered it, leaving the dash
        // typed before.
        COMPARE_TEXT(editor.text(), (Text{P("ab"), P("-")}));
        // The caret returns to the end of the dash: two letters, one break and the dash make 4,
        // with a length of 0.
        QCOMPARE(editor.core.selection(), (TextRange{4, 0}));
    }

    void toggles_data()
    {
        QTest::addColumn<Text>("before");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("quote"); // else bullets
        QTest::addColumn<Text>("once");
        QTest::addColumn<Text>("twice");
        // A mixed selection first becomes all bullets, so the paragraph that already has one keeps
        // it. Only when both are bullets does the toggle remove them.
        QTest::newRow("bullets over a bullet and a plain paragraph")
            << Text{P(bulletP(), "a"), P("b")} << 0 << 3 << false << Text{P(bulletP(), "a"), P(bulletP(), "b")}
            << Text{P("a"), P("b")};
        // Numbers turn straight into bullets with no plain step between. Taking the bullets off
        // leaves the second paragraph's indent of 1.
        QTest::newRow("bullets over numbers: one toggle")
            << Text{P(numberP(), "a"), P(numberP(1), "b")} << 0 << 3 << false
            << Text{P(bulletP(), "a"), P(bulletP(1), "b")} << Text{P("a"), P(indentP(1), "b")};
        // The range 0 to 3 ends at the start of "cd" without covering any of its characters, so
        // that paragraph must not be quoted.
        QTest::newRow("a whole line with its break quotes that line only")
            << Text{P("ab"), P("cd")} << 0 << 3 << true << Text{P(quoteP(), "ab"), P("cd")} << Text{P("ab"), P("cd")};
    }
    void toggles()
    {
        QFETCH(Text, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, quote);
        QFETCH(Text, once);
        QFETCH(Text, twice);
        EditorFixture editor(before);
        editor.core.setSelection(from, to);
        const auto toggle = [&] { quote ? editor.core.toggleQuote() : editor.controller.toggleList(ListKind::bullet); };
        toggle();
        COMPARE_TEXT(editor.text(), once);
        // The format reported for the selection has to follow the toggle as well, not only the
        // text.
        QVERIFY(editor.controller.format().paragraph == once.first().format);
        toggle();
        COMPARE_TEXT(editor.text(), twice);
    }

    void pasteIntoANumberedItem()
    {
        EditorFixture editor(Text{P(numberP(2, true), {R("ab").b(), R("cd")})});
        editor.core.setSelection(1, 1);
        QMimeData data;
        data.setText("x\r\ny");
        editor.core.paste(&data);
        // The CRLF counts as one break. Both paragraphs keep the number, indent 2 and the quote,
        // and the pasted x and y take the bold of the run around the caret.
        COMPARE_TEXT(editor.text(),
                     (Text{P(numberP(2, true), {R("ax").b()}), P(numberP(2, true), {R("yb").b(), R("cd")})}));
    }

    void markers_data()
    {
        QTest::addColumn<Text>("text");
        QTest::addColumn<QStringList>("markers");
        const QString e;
        // Going back to level 0 continues that level at 3 but ends the nested run, so "f" starts
        // again at 1.
        QTest::newRow("nested numbers continue at their level")
            << Text{P(numberP(), "a"),  P(numberP(), "b"), P(numberP(1), "c"),
                    P(numberP(1), "d"), P(numberP(), "e"), P(numberP(1), "f")}
            << QStringList{"1.", "2.", "1.", "2.", "3.", "1."};
        QTest::newRow("a plain or quoted paragraph restarts numbering")
            << Text{P(numberP(), "a"), P("b"), P(numberP(), "c"), P(quoteP(), "d"), P(numberP(), "e")}
            << QStringList{"1.", e, "1.", e, "1."};
        QTest::newRow("a bullet at the same level restarts numbering")
            << Text{P(numberP(), "a"), P(bulletP(), "b"), P(numberP(), "c")} << QStringList{"1.", "\u2022", "1."};
        QTest::newRow("straight to level 2") << Text{P(numberP(), "a"), P(numberP(2), "b")} << QStringList{"1.", "1."};
        // The three glyphs repeat by level, so level 3 shows the same one as level 0.
        QTest::newRow("bullets by level")
            << Text{P(bulletP(0), "a"), P(bulletP(1), "b"), P(bulletP(2), "c"), P(bulletP(3), "d")}
            << QStringList{"\u2022", "\u25E6", "\u25AA", "\u2022"};
        QTest::newRow("an empty numbered item counts")
            << Text{P(numberP(), "a"), P(numberP(), QString()), P(numberP(), "c")} << QStringList{"1.", "2.", "3."};
    }
    void markers()
    {
        QFETCH(Text, text);
        QFETCH(QStringList, markers);
        EditorFixture editor(text);
        QCOMPARE(ListMarkers::markers(*editor.controller.storage()), markers);
    }
};

// The class is defined in a source file, so its generated moc file has to be included after it.
QH_TEST(ComposeParagraphTests)
#include "ComposeParagraphTests.moc"
