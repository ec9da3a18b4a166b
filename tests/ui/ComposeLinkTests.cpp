/*
 * Tests links in the compose editor: reading typed text as an address, finding the link around a
 * selection, the link field from opening to commit, and typing or pasting near links. A test that
 * edits builds an EditorFixture from a small text, acts through its core or controller, then
 * compares the resulting text and selection. Positions are character offsets from the start of the
 * text. Mind the two conventions: setSelection takes a start and an end, while TextRange holds a
 * location and a length. A refused link shows as a beep, counted by a workspace that all tests
 * share.
 */
#include "TestMain.h"

#include "EditorFixture.h"
#include "ui/editor/CharacterFormat.h"
#include "ui/editor/ComposeHTML.h"
#include "ui/kit/Workspace.h"

#include <QMimeData>
#include <QTest>

namespace {

// Replaces the beep with a count, so a test can tell one refusal from none or several.
class BeepCounter : public Workspace {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

const QString site = QStringLiteral("https://example.com/a");

} // namespace

// Qt Test calls init and cleanup around each test and each data row. The workspace member outlives
// them all, so its count must be reset each time for the comparisons with exactly 0 or 1 to hold.
class ComposeLinkTests : public QObject {
    Q_OBJECT

    BeepCounter workspace;

private slots:
    void init()
    {
        Workspace::setShared(&workspace);
        workspace.beeps = 0;
    }
    // Takes the shared pointer away again so that it can't outlast this object. Fixtures are
    // locals of the tests and are already destroyed by then.
    void cleanup() { Workspace::setShared(nullptr); }

    void linkURL_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::newRow("complete https") << "https://example.com/p?q=1"
                                        << "https://example.com/p?q=1";
        // Scheme and host come back in lower case, so the result may differ from what was typed.
        QTest::newRow("upper-case scheme") << "HTTP://EXAMPLE.COM"
                                           << "http://example.com";
        QTest::newRow("mailto") << "mailto:a@b.org"
                                << "mailto:a@b.org";
        // White space at both ends is trimmed before the text is judged; a space inside, as in the
        // "inner space" row, makes it refused.
        QTest::newRow("host name gets https") << "  example.com/x\n"
                                              << "https://example.com/x";
        QTest::newRow("address gets mailto") << "ann@example.com"
                                             << "mailto:ann@example.com";
        // Everything before the colon counts as a scheme, here "example.com", which is not an
        // accepted one. A host with a port therefore needs its scheme typed out.
        QTest::newRow("host and port: the host is read as a scheme") << "example.com:8080"
                                                                     << "";
        QTest::newRow("foreign scheme") << "ftp://files.example.com/a"
                                        << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("one word") << "word"
                                  << "";
        // An @ alone doesn't make a mail address, and without a dot the text doesn't pass as a
        // host name either.
        QTest::newRow("@ and / without a dot") << "a@b/c"
                                               << "";
        QTest::newRow("inner space") << "example.com/a b"
                                     << "";
        // Blank text is no address here, yet the link field gives it a meaning of its own:
        // commitLink_data has a row where it removes the link.
        QTest::newRow("blank") << "  \t"
                               << "";
    }
    void linkURL()
    {
        QFETCH(QString, typed);
        QFETCH(QString, url);
        const std::optional<QUrl> parsed = ComposeTextCore::linkURL(typed);
        // A refusal becomes an empty string to match the table's marker. The fully encoded form is
        // compared, so no character is shown decoded.
        QCOMPARE(parsed ? parsed->toString(QUrl::FullyEncoded) : QString(), url);
    }

    // A mail link is shown without its scheme, a web link in full. The short form can be typed
    // back, since linkURL turns a bare address into a mailto link again.
    void displayString()
    {
        QCOMPARE(ComposeTextCore::displayString(QUrl("mailto:ann@example.com")), QString("ann@example.com"));
        QCOMPARE(ComposeTextCore::displayString(QUrl(site)), site);
    }

    void linkRangeAroundTheSelection_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("location"); // -1: none
        // In "see link" the link covers offsets 4 to 8. A caret at 8, just past its last
        // character, still belongs to it.
        QTest::newRow("caret right after the link, at the end") << 8 << 8 << 4;
        QTest::newRow("caret inside") << 6 << 6 << 4;
        QTest::newRow("caret at the start, no link there") << 0 << 0 << -1;
        QTest::newRow("selection inside") << 5 << 7 << 4;
        // Offset 3 is the space before the link. A selection reaching outside the link has no link
        // range, even though it contains the whole link.
        QTest::newRow("selection beyond the link") << 3 << 8 << -1;
    }
    void linkRangeAroundTheSelection()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, location);
        EditorFixture editor(Text{P(plainP(), {R("see "), R("link").link(site)})});
        editor.core.setSelection(from, to);
        const std::optional<TextRange> range = editor.core.linkRange(editor.core.selection());
        QCOMPARE(range.has_value(), location >= 0);
        // The length is fixed because the rows differ only in the selection: when a range is found
        // it is all of "link", however little of it was selected.
        if (range)
            QCOMPARE(*range, (TextRange{location, 4}));
        // The reported format must agree with linkRange in each row, including those without a
        // link.
        QCOMPARE(editor.controller.format().hasLink, location >= 0);
    }

    // Link colour and underline are drawn, not stored.
    void aLinkIsNotUnderlineOrColour()
    {
        EditorFixture editor(Text{P("word")});
        editor.core.setLink(QUrl(site), {0, 4});
        // Needed after setLink, which leaves a caret at the end of the range (see
        // partOfALinkRelinked); the checks below are about the four linked characters.
        editor.core.setSelection(0, 4);
        QVERIFY(editor.controller.format().hasLink);
        QVERIFY(!editor.controller.format().underline);
        QCOMPARE(editor.controller.format().colorIndex, 0);
        QCOMPARE(ComposeHTML::html(*editor.controller.storage()),
                 QString("<div dir=\"ltr\"><div><a href=\"https://example.com/a\">word</a></div></div>"));
    }

    void linkFieldOnACaretAfterALink()
    {
        EditorFixture editor(Text{P(plainP(), {R("see "), R("ann@example.com").link("mailto:ann@example.com")})});
        // The link starts at 4 and is 15 characters long, so 19 is the caret right after it and
        // the end of the text.
        editor.core.setSelection(19, 19);
        QVERIFY(editor.core.handleShortcut(Qt::Key_K, Qt::ControlModifier));
        QVERIFY(editor.controller.isEditingLink());
        // Opening the field widens the caret to the whole link, so the user sees what the field
        // will change.
        QCOMPARE(editor.core.selection(), (TextRange{4, 15}));
        QCOMPARE(editor.controller.linkDraft(), QString("ann@example.com"));
        // Closes the field without a commit. The remembered range must go with it, or it would
        // outlive the edit it was taken for.
        editor.controller.endLinkEditing();
        QVERIFY(!editor.controller.isEditingLink());
        QVERIFY(!editor.controller.linkRange());
    }

    void commitLink_data()
    {
        QTest::addColumn<Text>("before");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("draft");
        // An empty Text has no paragraph at all, whereas an empty document still has one, so the
        // marker can't be mistaken for a real result.
        QTest::addColumn<Text>("after"); // empty: beep, the field stays open
        QTest::addColumn<int>("caret");
        const Text plain{P("ab cd")};
        QTest::newRow("a word: beep") << plain << 0 << 2 << "word" << Text{} << 0;
        QTest::newRow("foreign scheme: beep") << plain << 0 << 2 << "ftp://h.example/x" << Text{} << 0;
        QTest::newRow("@ and / without a dot: beep") << plain << 0 << 2 << "a@b/c" << Text{} << 0;
        QTest::newRow("host name at a caret inserts it linked")
            << plain << 2 << 2 << "example.org"
            << Text{P(plainP(), {R("ab"), R("https://example.org").link("https://example.org"), R(" cd")})} << 21;
        // The inserted text is the address without mailto, 15 characters, which takes the caret
        // from 5 to 20.
        QTest::newRow("address at a caret inserts the address")
            << plain << 5 << 5 << "ann@example.org"
            << Text{P(plainP(), {R("ab cd"), R("ann@example.org").link("mailto:ann@example.org")})} << 20;
        QTest::newRow("over a selection")
            << plain << 3 << 5 << "https://e.org" << Text{P(plainP(), {R("ab "), R("cd").link("https://e.org")})} << 5;
        // The link covers 2 to 4 and the caret sits inside it at 3. Removal applies to the whole
        // link, keeps the bold and leaves the caret at the link's end, 4.
        QTest::newRow("blank over a link removes it") << Text{P(plainP(), {R("ab"), R("cd").b().link(site)})} << 3 << 3
                                                      << "  " << Text{P(plainP(), {R("ab"), R("cd").b()})} << 4;
        // Only "cd" is selected, but the field took the whole link, 2 to 8, so all six characters
        // get the new address.
        QTest::newRow("inside a link the field edits the whole link")
            << Text{P(plainP(), {R("x "), R("abcdef").link(site)})} << 4 << 6 << "https://other.example"
            << Text{P(plainP(), {R("x "), R("abcdef").link("https://other.example")})} << 8;
    }
    void commitLink()
    {
        QFETCH(Text, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, draft);
        QFETCH(Text, after);
        QFETCH(int, caret);
        EditorFixture editor(before);
        editor.core.setSelection(from, to);
        // The order matters: the range comes from the selection at this moment, and opening may
        // fill the draft, so the row's draft is set afterwards.
        editor.controller.beginLinkEditing();
        editor.controller.setLinkDraft(draft);
        editor.controller.commitLink();
        if (after.isEmpty()) {
            // A refusal must change nothing: one beep, with the field open, the draft kept for
            // correction and the text as it was.
            QCOMPARE(workspace.beeps, 1);
            QVERIFY(editor.controller.isEditingLink());
            QCOMPARE(editor.controller.linkDraft(), draft);
            COMPARE_TEXT(editor.text(), before);
            return;
        }
        QCOMPARE(workspace.beeps, 0);
        QVERIFY(!editor.controller.isEditingLink());
        COMPARE_TEXT(editor.text(), after);
        QCOMPARE(editor.core.selection(), (TextRange{caret, 0}));
    }

    void partOfALinkRelinked()
    {
        EditorFixture editor(Text{P(plainP(), {R("abcdef").link(site)})});
        // Unlike the link field, setLink on the core works on the given range alone. {2, 2} is
        // "cd", so the old link is split and its address stays on both sides.
        editor.core.setLink(QUrl("https://other.example"), {2, 2});
        COMPARE_TEXT(
            editor.text(),
            (Text{P(plainP(), {R("ab").link(site), R("cd").link("https://other.example"), R("ef").link(site)})}));
        QCOMPARE(editor.core.selection(), (TextRange{4, 0}));
    }

    // The text may shrink under the open field; the range is cut to it.
    void linkRangeOutrunByAnEditIsClamped()
    {
        EditorFixture editor(Text{P("hello world")});
        editor.core.setSelection(6, 11);
        // The field now holds "world", offsets 6 to 11. The deletion below leaves three
        // characters, so that range starts beyond the end of the text.
        editor.controller.beginLinkEditing();
        editor.core.setSelection(3, 11);
        editor.core.deleteBackward(); // "hel"
        editor.controller.setLinkDraft("example.com");
        editor.controller.commitLink();
        // The outrun range is not treated like a caret: no address is inserted and the remaining
        // text is not linked.
        COMPARE_TEXT(editor.text(), Text{P("hel")});
        editor.core.setSelection(1, 2);
        editor.controller.beginLinkEditing();
        editor.core.setSelection(0, 3);
        editor.core.deleteBackward();
        // The same for removal, now with the text entirely gone. The field must close, and the
        // document keeps its one empty paragraph.
        editor.controller.removeLink();
        QVERIFY(!editor.controller.isEditingLink());
        COMPARE_TEXT(editor.text(), Text{P(plainP(), QString())});
    }

    // Text typed, composed or pasted at the end of or inside a link is not linked.
    void textAtOrInsideALinkIsNotLinked_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<Text>("after");
        // The new character takes the bold of the linked text but not its address. Inside the
        // link, at offset 4, this splits it into "li" and "nk", which both keep the address.
        QTest::newRow("typed at the end")
            << 6 << false << Text{P(plainP(), {R("ab"), R("link").b().link(site), R("x").b()})};
        QTest::newRow("typed inside") << 4 << false
                                      << Text{P(plainP(),
                                                {R("ab"), R("li").b().link(site), R("x").b(), R("nk").b().link(site)})};
        QTest::newRow("pasted at the end")
            << 6 << true << Text{P(plainP(), {R("ab"), R("link").b().link(site), R("x").b()})};
        QTest::newRow("pasted inside") << 4 << true
                                       << Text{P(plainP(), {R("ab"), R("li").b().link(site), R("x").b(),
                                                            R("nk").b().link(site)})};
    }
    void textAtOrInsideALinkIsNotLinked()
    {
        QFETCH(int, at);
        QFETCH(bool, paste);
        QFETCH(Text, after);
        EditorFixture editor(Text{P(plainP(), {R("ab"), R("link").b().link(site)})});
        editor.core.setSelection(at, at);
        if (paste) {
            // Carries plain text alone, so the bold expected on the pasted character can come only
            // from its surroundings.
            QMimeData data;
            data.setText("x");
            editor.core.paste(&data);
        } else {
            editor.core.insertText("x");
        }
        COMPARE_TEXT(editor.text(), after);
    }

    void pasteOverASelection_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<Text>("after");
        // The selected word stays and gets the address, once the white space around the clipboard
        // text is trimmed.
        QTest::newRow("a complete URL links the word")
            << 0 << 4 << " https://e.org/x \n"
            << Text{P(plainP(), {R("word").link("https://e.org/x"), R(" two")})};
        QTest::newRow("a mail address URL")
            << 5 << 8 << "mailto:a@b.org" << Text{P(plainP(), {R("word "), R("two").link("mailto:a@b.org")})};
        QTest::newRow("at a caret the URL is text") << 4 << 4 << "https://e.org" << Text{P("wordhttps://e.org two")};
        // The scheme alone is not enough: without a host the paste is ordinary text and replaces
        // the selection.
        QTest::newRow("http without a host replaces the text") << 0 << 4 << "http:/path" << Text{P("http:/path two")};
        // Stricter than the link field, which would complete "e.org" with https. Pasting a bare
        // host name over a word must remain a plain replacement.
        QTest::newRow("a host name without scheme is text") << 0 << 4 << "e.org" << Text{P("e.org two")};
    }
    void pasteOverASelection()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, clipboard);
        QFETCH(Text, after);
        EditorFixture editor(Text{P("word two")});
        editor.core.setSelection(from, to);
        QMimeData data;
        data.setText(clipboard);
        editor.core.paste(&data);
        COMPARE_TEXT(editor.text(), after);
    }

    void clickingALinkSelectsIt()
    {
        EditorFixture editor(Text{P(plainP(), {R("see "), R("link").link(site), R(" after")})});
        // Offset 5 lies inside the link, which covers 4 to 8, and the click selects all of it.
        editor.core.clickedOnLink(5);
        QCOMPARE(editor.core.selection(), (TextRange{4, 4}));
        // Sets a known caret first, so that any change made by the second click would show. Offset
        // 10 falls in " after", where there is no link, and the selection must stay put.
        editor.core.setSelection(0, 0);
        editor.core.clickedOnLink(10);
        QCOMPARE(editor.core.selection(), (TextRange{0, 0}));
    }
};

QH_TEST(ComposeLinkTests)
#include "ComposeLinkTests.moc"
