/*
 * Exercises RichTextController, which takes a rich body as JSON bytes beside a plain one and turns
 * them into an editable document on demand. The tests follow text through loadIfNeeded() into
 * storage() and back out through archive(), comparing paragraphs and runs and, in places, the
 * HTML. Others cover appending below formatted text, which setter calls send a signal, and which
 * of two text cores on one controller may report a format. Tests that need the state before
 * loading build the controller themselves instead of using EditorFixture.
 */
#include "TestMain.h"

#include "EditorFixture.h"
#include "ui/editor/ComposeHTML.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

// JSON written with single quotes, to keep the rows readable.
static QByteArray json(const char *text)
{
    // Every apostrophe becomes a double quote, so test text cannot contain one. A doubled
    // backslash in the C++ source reaches the decoder as a JSON escape.
    return QByteArray(text).replace('\'', '"');
}

class RichTextControllerTests : public QObject {
    Q_OBJECT

    static Text formatted()
    {
        // Gathers awkward cases in one text: a tab, the U+2028 line separator inside a paragraph,
        // an empty paragraph, and indent 8, one below the 9 that the decoder refuses further down.
        return Text{P(plainP(), {R("Hello "), R("bold").b(), R(" and "), R("red").c(1).u()}),
                    P(bulletP(1, true), {R("item "), R("link").link("https://example.com/a?b=c")}),
                    P(numberP(), {R("tab\there").i().s()}), P(indentP(8), QString()), P(quoteP(), {R("x\u2028y")})};
    }

private slots:
    void loadsLazilyAndOnce()
    {
        RichTextController controller(RichBody::encode(formatted()), "plain");
        QVERIFY(controller.storage()->isEmpty());
        controller.loadIfNeeded();
        COMPARE_TEXT(RichBody::fromDocument(*controller.storage()), formatted());
        // Edits after the first load survive a second call.
        QTextCursor(controller.storage()).insertText("edited ");
        controller.loadIfNeeded();
        QVERIFY(controller.storage()->toPlainText().startsWith("edited Hello"));
    }

    void archiveRoundTrip()
    {
        EditorFixture editor(formatted());
        const std::optional<QByteArray> bytes = editor.controller.archive(QString());
        QVERIFY(bytes);
        // The plain body is empty, so the reopened text can only come from the archived bytes.
        RichTextController reopened(*bytes, QString());
        reopened.loadIfNeeded();
        COMPARE_TEXT(RichBody::fromDocument(*reopened.storage()), formatted());
        QCOMPARE(ComposeHTML::html(*reopened.storage()), ComposeHTML::html(*editor.controller.storage()));
    }

    void archiveLoadsPendingContentAndAppends()
    {
        // Never shown: archiving loads the plain body first.
        RichTextController controller(std::nullopt, "first\nsecond");
        // The first line break of the argument ends "second" and the next leaves an empty
        // paragraph, so the two loaded paragraphs become four.
        const std::optional<Text> text = RichBody::decode(*controller.archive("\n\nquoted"));
        QVERIFY(text);
        COMPARE_TEXT(*text, (Text{P("first"), P("second"), P(plainP(), QString()), P("quoted")}));
        QCOMPARE(controller.storage()->toPlainText(), QString("first\nsecond")); // storage unchanged

        // An empty body still archives as one empty paragraph. Zero blocks would be unreadable on
        // the way back, as the "no blocks" row below shows.
        RichTextController empty(std::nullopt, QString());
        COMPARE_TEXT(*RichBody::decode(*empty.archive(QString())), Text{P(plainP(), QString())});
    }

    // Anything the decoder does not know makes the rich body unreadable, and
    // the plain body loads in the base format.
    void unreadableBodyLoadsPlain_data()
    {
        QTest::addColumn<QByteArray>("rich");
        // The length is given because the data starts with a NUL, where a plain C string would
        // end: 2 control bytes and 7 letters make 9.
        QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
        QTest::newRow("truncated") << RichBody::encode(formatted()).chopped(3);
        QTest::newRow("another version") << json("{'version':2,'blocks':[{'runs':[]}]}");
        QTest::newRow("version as text") << json("{'version':'1','blocks':[{'runs':[]}]}");
        QTest::newRow("unknown root key") << json("{'version':1,'blocks':[{'runs':[]}],'images':[]}");
        QTest::newRow("no blocks") << json("{'version':1,'blocks':[]}");
        QTest::newRow("block without runs") << json("{'version':1,'blocks':[{}]}");
        QTest::newRow("unknown block key") << json("{'version':1,'blocks':[{'runs':[],'align':'right'}]}");
        QTest::newRow("capitalised list") << json("{'version':1,'blocks':[{'list':'Bullet','runs':[]}]}");
        QTest::newRow("indent 9") << json("{'version':1,'blocks':[{'indent':9,'runs':[]}]}");
        QTest::newRow("indent 0.5") << json("{'version':1,'blocks':[{'indent':0.5,'runs':[]}]}");
        QTest::newRow("quote as text") << json("{'version':1,'blocks':[{'quote':'yes','runs':[]}]}");
        QTest::newRow("unknown run key (an image)")
            << json("{'version':1,'blocks':[{'runs':[{'text':'a','image':'http://x/y.png'}]}]}");
        QTest::newRow("empty run") << json("{'version':1,'blocks':[{'runs':[{'text':''}]}]}");
        QTest::newRow("break inside a run") << json("{'version':1,'blocks':[{'runs':[{'text':'a\\nb'}]}]}");
        // The three bytes are U+FFFC in UTF-8, the character a Qt text document uses to stand for
        // an embedded object.
        QTest::newRow("object marker in a run")
            << QByteArray("{\"version\":1,\"blocks\":[{\"runs\":[{\"text\":\"a\xEF\xBF\xBC\"}]}]}");
        QTest::newRow("colour off the palette")
            << json("{'version':1,'blocks':[{'runs':[{'text':'a','colour':'#d93026'}]}]}");
        QTest::newRow("script link") << json(
            "{'version':1,'blocks':[{'runs':[{'text':'a','href':'javascript:alert(1)'}]}]}");
        QTest::newRow("file link") << json(
            "{'version':1,'blocks':[{'runs':[{'text':'a','href':'file:///etc/passwd'}]}]}");
        // This parses as a URL with the https scheme and only a path, so a check of the scheme
        // alone would accept it.
        QTest::newRow("web link without host")
            << json("{'version':1,'blocks':[{'runs':[{'text':'a','href':'https:path'}]}]}");
        QTest::newRow("bold as number") << json("{'version':1,'blocks':[{'runs':[{'text':'a','bold':1}]}]}");
    }
    void unreadableBodyLoadsPlain()
    {
        QFETCH(QByteArray, rich);
        RichTextController controller(rich, "plain one\nplain two");
        controller.loadIfNeeded();
        // Refusal covers the whole body: rows whose run text is readable still show just the plain
        // lines.
        COMPARE_TEXT(RichBody::fromDocument(*controller.storage()), (Text{P("plain one"), P("plain two")}));
        QVERIFY(!ComposeHTML::hasFormatting(*controller.storage()));
    }

    void appendedTextIsPlain_data()
    {
        QTest::addColumn<Text>("before");
        QTest::addColumn<Text>("after");
        QTest::newRow("after a bold bullet item")
            << Text{P(bulletP(2, true), {R("item").b().c(2)})}
            << Text{P(bulletP(2, true), {R("item").b().c(2)}), P(plainP(), QString()), P("quote"), P("more")};
        QTest::newRow("after an empty numbered line")
            << Text{P("a"), P(numberP(), QString())}
            << Text{P("a"), P(numberP(), QString()), P(plainP(), QString()), P("quote"), P("more")};
    }
    void appendedTextIsPlain()
    {
        QFETCH(Text, before);
        QFETCH(Text, after);
        EditorFixture editor(before);
        // Puts the cursor at the end of the formatted last paragraph, whose list and character
        // format the appended lines must not take over.
        editor.core.setSelection(editor.core.length(), editor.core.length());
        QString told;
        // The observer is told once the text holds the appended lines.
        editor.core.onTextChange = [&] { told = editor.core.plainText(); };
        editor.controller.append("\n\nquote\nmore");
        COMPARE_TEXT(editor.text(), after);
        // The text was copied inside the callback, so a notice sent midway through the append
        // would have left a shorter string here.
        QCOMPARE(told, editor.controller.storage()->toPlainText());
    }

    // Observers hear only of real changes.
    void notifiesOnlyOnChange()
    {
        RichTextController controller(std::nullopt, QString());
        QSignalSpy format(&controller, &RichTextController::formatChanged);
        QSignalSpy anchor(&controller, &RichTextController::anchorChanged);
        QSignalSpy draft(&controller, &RichTextController::linkDraftChanged);
        QSignalSpy height(&controller, &RichTextController::contentHeightChanged);
        QSignalSpy focus(&controller, &RichTextController::isFocusedChanged);

        // The second call repeats the first, and the third differs only in the nested paragraph
        // format, so three calls give two signals.
        RichTextFormat bold;
        bold.bold = true;
        controller.setFormat(bold);
        controller.setFormat(bold);
        RichTextFormat boldQuote = bold;
        boldQuote.paragraph.quote = true;
        controller.setFormat(boldQuote);
        QCOMPARE(format.count(), 2);

        // No anchor is the starting state, so the first call is silent. The new rectangle, its
        // height going from 4 to 5, and its removal make three.
        controller.setAnchor(std::nullopt);
        controller.setAnchor(QRectF(1, 2, 3, 4));
        controller.setAnchor(QRectF(1, 2, 3, 4));
        controller.setAnchor(QRectF(1, 2, 3, 5));
        controller.setAnchor(std::nullopt);
        QCOMPARE(anchor.count(), 3);

        controller.setLinkDraft("");
        controller.setLinkDraft("a");
        controller.setLinkDraft("a");
        QCOMPARE(draft.count(), 1);

        // NaN is not equal to itself, so a plain inequality test takes a repeated NaN for a
        // change; the count here depends on how the setter compares.
        controller.setContentHeight(0);
        controller.setContentHeight(20);
        controller.setContentHeight(20);
        controller.setContentHeight(qQNaN());
        controller.setContentHeight(qQNaN());
        QCOMPARE(height.count(), 3);

        controller.setFocused(false);
        controller.setFocused(true);
        controller.setFocused(true);
        QCOMPARE(focus.count(), 1);
    }

    void refreshFromAStaleViewChangesNothing()
    {
        // The text reads "bold plain": positions 0 to 4 are the bold word, 5 to 10 the plain one.
        EditorFixture editor(Text{P(plainP(), {R("bold").b(), R(" plain")})});
        // This second core takes the controller over from the fixture's own, and from here its
        // selection decides the format.
        ComposeTextCore newer(&editor.controller);
        newer.setSelection(5, 10);
        QVERIFY(!editor.controller.format().bold);
        // Created after the newer core's selection, so it counts only what the old core causes.
        // Were that core still heard, selecting 0 to 4 would turn bold on.
        QSignalSpy format(&editor.controller, &RichTextController::formatChanged);
        editor.core.setSelection(0, 4); // the replaced view reports nothing
        QCOMPARE(format.count(), 0);
        QVERIFY(!editor.controller.format().bold);
    }
};

QH_TEST(RichTextControllerTests)
#include "RichTextControllerTests.moc"
