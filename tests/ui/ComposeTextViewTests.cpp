/*
 * Tests the editor's view with real key, focus and input method events, and by inspecting the
 * pixels it paints. ViewFixture joins a controller, a window, the view and a second focusable
 * item. Tests that need keys or focus show the window and wait for it to become active, while
 * tests of drawing or layout alone can skip that. Results are read back from the controller's
 * document or from an image painted off screen. Tests that change the application-wide caret flash
 * time restore it when they end.
 */
#include "TestMain.h"

#include "EditorFixture.h"
#include "ui/editor/ComposeHTML.h"
#include "ui/editor/ComposeTextView.h"
#include "ui/editor/ParagraphFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QInputMethodEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTextBlock>

#include <functional>
#include <memory>

namespace {

// Pure red stands apart from both the black text and the white ground, so the pixel tests can tell
// the bar from a marker.
const QColor barColor(255, 0, 0);

// A window holding the editor's view over a text, and another item that can
// take the focus away from it.
struct ViewFixture {
    // The view gets its size and colours before the controller, so the document is first attached
    // to a view of known width.
    explicit ViewFixture(const Text &text) : controller(RichBody::encode(text), QString())
    {
        window.resize(300, 200);
        view = new ComposeTextView(window.contentItem());
        view->setSize(QSizeF(300, 200));
        view->setProperty("textColor", QColor(Qt::black));
        view->setProperty("quoteBarColor", barColor);
        view->setController(&controller);
        other = new QQuickItem(window.contentItem());
        other->setFlag(QQuickItem::ItemIsFocusScope);
        // Being a Tab stop makes this item a real rival: a Tab key the editor let through could
        // move the focus here.
        other->setActiveFocusOnTab(true);
    }
    // Key delivery, active focus and shortcuts depend on an active window, so callers check the
    // result before sending keys.
    bool show()
    {
        window.show();
        window.requestActivate();
        return QTest::qWaitForWindowActive(&window);
    }
    Text text() const { return RichBody::fromDocument(*controller.storage()); }
    // Calls the view's paint directly on a white image of the same size, so pixel coordinates
    // match view coordinates at once and no shown window is needed.
    QImage paint()
    {
        QImage image(int(view->width()), int(view->height()), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->paint(&painter);
        return image;
    }

    // Declared before the window so that it is destroyed after it: the view is a child of the
    // window's content item and still refers to this controller.
    RichTextController controller;
    QQuickWindow window;
    ComposeTextView *view = nullptr;
    QQuickItem *other = nullptr;
};

// An area with no width or height counts as 0, and parts outside the image are cut off. The loops
// include bottom() and right() because QRect's edges are the last pixels inside it.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test)
{
    int n = 0;
    if (!area.isValid())
        return 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool isBar(QColor c)
{
    // The margins allow for slight blending at the bar's edges.
    return c.red() > 230 && c.green() < 40 && c.blue() < 40;
}

void typeText(QWindow *window, const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

bool isInk(QColor c)
{
    // All three channels must be dark, so the red bar, with its red channel at 255, does not count
    // as ink.
    return c.red() < 128 && c.green() < 128 && c.blue() < 128;
}

} // namespace

class ComposeTextViewTests : public QObject {
    Q_OBJECT

private slots:
    // The focused editor takes its keys before the window's shortcuts and
    // menus; without the focus the window's shortcut fires.
    void editorKeysBeatWindowShortcuts_data()
    {
        QTest::addColumn<Text>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<Text>("expected");
        QTest::addColumn<bool>("editsLink");
        // The caret is left at the start of the text, which is why the typed letter in the last
        // row gives "eitem".
        const Text item{P(bulletP(1), "item")};
        QTest::newRow("Ctrl+K opens the link field")
            << item << int(Qt::Key_K) << int(Qt::ControlModifier) << item << true;
        QTest::newRow("Ctrl+[ outdents") << item << int(Qt::Key_BracketLeft) << int(Qt::ControlModifier)
                                         << Text{P(bulletP(0), "item")} << false;
        QTest::newRow("Ctrl+Shift+8 ends the bulleted list")
            << item << int(Qt::Key_Asterisk) << int(Qt::ControlModifier | Qt::ShiftModifier)
            << Text{P(indentP(1), "item")} << false;
        QTest::newRow("a letter is typed")
            << item << int(Qt::Key_E) << int(Qt::NoModifier) << Text{P(bulletP(1), "eitem")} << false;
    }
    void editorKeysBeatWindowShortcuts()
    {
        QFETCH(Text, text);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(Text, expected);
        QFETCH(bool, editsLink);
        ViewFixture f(text);
        QVERIFY(f.show());
        // A window shortcut on the same key, as the menus have.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The shortcut is written from the same key and modifiers that are sent later, so both
        // compete for exactly one key press.
        component.setData(
            "import QtQuick\nItem { id: holder; property int fired: 0\n"
            "Shortcut { sequence: \""
                + QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key))).toString().toUtf8()
                + "\"; onActivated: holder.fired += 1 } }",
            QUrl());
        std::unique_ptr<QObject> holder(component.create());
        QVERIFY2(holder, qPrintable(component.errorString()));
        // The shortcut finds its window through its parent item; without this it would not fire
        // and the first check would prove nothing. Ownership stays with the unique_ptr, which goes
        // before the engine and the window.
        qobject_cast<QQuickItem *>(holder.get())->setParentItem(f.window.contentItem());
        const auto fired = [&] { return holder->property("fired").toInt(); };

        f.view->forceActiveFocus();
        QVERIFY(f.view->hasActiveFocus());
        QTest::keyClick(&f.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(fired(), 0);
        COMPARE_TEXT(f.text(), expected);
        QCOMPARE(f.controller.isEditingLink(), editsLink);

        // Without the focus the key is the window's.
        f.controller.endLinkEditing();
        f.other->forceActiveFocus();
        QVERIFY(!f.view->hasActiveFocus());
        QTest::keyClick(&f.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // This second press shows that the shortcut works, so the count of 0 above came from the
        // editor taking the key. The text must not change again.
        QCOMPARE(fired(), 1);
        COMPARE_TEXT(f.text(), expected);
    }

    // Return, Backspace and Tab reach the paragraph commands, and typed
    // markers start lists.
    void typedKeysEditParagraphs()
    {
        ViewFixture f(Text{P(plainP(), QString())});
        QVERIFY(f.show());
        f.view->forceActiveFocus();
        typeText(&f.window, "1. one");
        QTest::keyClick(&f.window, Qt::Key_Return);
        QTest::keyClick(&f.window, Qt::Key_Tab);
        typeText(&f.window, "two");
        // This Return makes an empty item at indent 1. Shift-Tab brings it to indent 0, the next
        // Return ends the list, and the one after adds the line that "end" goes into.
        QTest::keyClick(&f.window, Qt::Key_Return);
        QTest::keyClick(&f.window, Qt::Key_Backtab);
        QTest::keyClick(&f.window, Qt::Key_Return);
        QTest::keyClick(&f.window, Qt::Key_Return);
        typeText(&f.window, "end");
        COMPARE_TEXT(f.text(), (Text{P(numberP(), "one"), P(numberP(1), "two"), P(plainP(), QString()), P("end")}));
        // Undo takes back the last step only.
        QTest::keyClick(&f.window, Qt::Key_Z, Qt::ControlModifier);
        // The three letters of "end" go in one undo step, while the empty paragraph they were
        // typed into remains.
        QCOMPARE(f.controller.storage()->toPlainText(), QString("one\ntwo\n\n"));
    }

    // Paste keys take only plain text; a clipboard holding only HTML inserts
    // nothing.
    void pasteKeysTakeOnlyPlainText_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("withPlain");
        QTest::addColumn<QString>("expected");
        for (const auto &[name, key, mods] : {std::tuple{"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
                                              std::tuple{"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier}}) {
            QTest::addRow("%s, HTML only", name) << int(key) << int(mods) << false << QString("ab");
            // Pasting at 1, between a and b, makes the CRLF one break: "ax" and "yb".
            QTest::addRow("%s, HTML and text", name) << int(key) << int(mods) << true << QString("ax\nyb");
        }
    }
    void pasteKeysTakeOnlyPlainText()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, withPlain);
        QFETCH(QString, expected);
        ViewFixture f(Text{P("ab")});
        QVERIFY(f.show());
        // The clipboard takes ownership of the object, so it is not deleted here.
        auto *data = new QMimeData;
        data->setHtml("<b onclick='x()'>evil</b><img src='http://127.0.0.1:9/x.png'>");
        if (withPlain)
            data->setText("x\r\ny");
        QGuiApplication::clipboard()->setMimeData(data);
        f.view->forceActiveFocus();
        f.view->select(1, 1);
        QTest::keyClick(&f.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.controller.storage()->toPlainText(), expected);
        QVERIFY(!ComposeHTML::hasFormatting(*f.controller.storage()));
    }

    // Markers sit left of the text on a list's first line, the bar runs down
    // the whole quoted paragraph.
    void drawsMarkersAndBars_data()
    {
        QTest::addColumn<Text>("text");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("bar");
        // Two hundred characters do not fit on one line of a 300-wide view, so the wrapped rows
        // have later lines to check.
        const QString longText = QString("word ").repeated(40);
        QTest::newRow("plain") << Text{P("item")} << false << false;
        QTest::newRow("indented") << Text{P(indentP(1), "item")} << false << false;
        QTest::newRow("numbered") << Text{P(numberP(), "item")} << true << false;
        QTest::newRow("bulleted, level 2") << Text{P(bulletP(2), "item")} << true << false;
        QTest::newRow("empty bulleted item") << Text{P(bulletP(), QString())} << true << false;
        QTest::newRow("quoted") << Text{P(quoteP(), "item")} << false << true;
        QTest::newRow("numbered in a quote") << Text{P(numberP(0, true), "item")} << true << true;
        QTest::newRow("wrapped quote") << Text{P(quoteP(), longText)} << false << true;
        QTest::newRow("wrapped numbered item") << Text{P(numberP(), longText)} << true << false;
    }
    void drawsMarkersAndBars()
    {
        QFETCH(Text, text);
        QFETCH(bool, marker);
        QFETCH(bool, bar);
        ViewFixture f(text);
        const QImage image = f.paint();
        QTextDocument *doc = f.controller.storage();
        const QTextBlock block = doc->firstBlock();
        const QTextLayout *layout = block.layout();
        QVERIFY(layout && layout->lineCount() > 0);
        // Block rectangles already include the document's own margin, so only the rest of the
        // inset is added to turn them into view coordinates.
        const qreal origin = ComposeTextView::inset - doc->documentMargin();
        const QRectF bounds = doc->documentLayout()->blockBoundingRect(block).translated(origin, origin);
        const ParagraphFormat format = ParagraphFormat::read(block);
        const int textX = int(ComposeTextView::inset + format.headIndent());
        const QTextLine first = layout->lineAt(0);
        const int firstTop = int(bounds.top() + first.y()), firstHeight = int(first.height());

        // The marker: ink between the bar and the text on the first line only.
        const QRect markerArea(int(ComposeTextView::inset) + 3, firstTop, textX - int(ComposeTextView::inset) - 7,
                               firstHeight);
        QCOMPARE(countPixels(image, markerArea, isInk) > 0, marker);
        for (int i = 1; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRect later(markerArea.x(), int(bounds.top() + line.y()), markerArea.width(), int(line.height()));
            // One row is trimmed at the top and bottom so that glyphs reaching over from a
            // neighbouring line are not counted.
            QCOMPARE(countPixels(image, later.adjusted(0, 1, 0, -1), isInk), 0);
        }
        // The bar: 2 wide at the paragraph's left edge, its whole height.
        const QRect barColumn(int(ComposeTextView::inset), int(bounds.top()) + 1, 1, int(bounds.height()) - 2);
        const int barPixels = countPixels(image, barColumn, isBar);
        if (bar)
            QCOMPARE(barPixels, barColumn.height());
        else
            QCOMPARE(barPixels, 0);
    }

    // The text wraps at the visible width in document points, and the
    // height is in zoomed points.
    void contentHeightFollowsZoom()
    {
        ViewFixture f(Text{P("one"), P("two"), P(numberP(), "three")});
        const qreal atOne = f.controller.contentHeight();
        QVERIFY(atOne > 40);
        const qreal margin = f.controller.storage()->documentMargin();
        // The document's width includes its own margin on both sides, so the view takes off only
        // what the inset adds beyond it.
        QCOMPARE(f.controller.storage()->textWidth(), 300 - 2 * (ComposeTextView::inset - margin));
        f.view->setZoom(2.0);
        QCOMPARE(f.controller.storage()->textWidth(), 150 - 2 * (ComposeTextView::inset - margin));
        // The three short paragraphs still fit on one line each at half the width, so the height
        // simply doubles. The tolerance of 1 leaves room for rounding.
        QVERIFY2(qAbs(f.controller.contentHeight() - 2 * atOne) <= 1,
                 qPrintable(QString("%1 at 1.0, %2 at 2.0").arg(atOne).arg(f.controller.contentHeight())));
    }

    // The bar's anchor: a selection in the focused editor, or the caret while
    // the link field is open; never while out of sight.
    void anchorFollowsSelectionFocusAndScroll_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("editingLink");
        QTest::addColumn<qreal>("scrollY");
        QTest::addColumn<bool>("anchored");
        QTest::newRow("selection, focused") << 0 << 3 << true << false << 0.0 << true;
        QTest::newRow("caret, focused") << 2 << 2 << true << false << 0.0 << false;
        QTest::newRow("selection, not focused") << 0 << 3 << false << false << 0.0 << false;
        // The editor has no focus here, as the link field would hold it, yet the caret still gives
        // an anchor.
        QTest::newRow("caret, link field open") << 2 << 2 << false << true << 0.0 << true;
        QTest::newRow("selection scrolled out of sight") << 0 << 3 << true << false << 500.0 << false;
    }
    void anchorFollowsSelectionFocusAndScroll()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, focused);
        QFETCH(bool, editingLink);
        QFETCH(qreal, scrollY);
        QFETCH(bool, anchored);
        ViewFixture f(Text{P("one two three")});
        QVERIFY(f.show());
        if (focused)
            f.view->forceActiveFocus();
        f.view->select(start, end);
        if (editingLink)
            f.controller.beginLinkEditing();
        // Scrolling comes after selecting, so a scroll made by the selection itself cannot replace
        // the offset under test.
        f.view->setScrollY(scrollY);
        QTest::qWait(0); // the focus is published on the next turn
        QCOMPARE(f.controller.hasAnchor(), anchored);
        QCOMPARE(f.controller.isFocused(), focused);
        if (anchored) {
            // At the selection's (or caret's) place in the view.
            const std::optional<QRectF> caret = f.view->caretRect(start);
            QVERIFY(caret);
            QCOMPARE(f.controller.anchorRect().left(), caret->left());
            QCOMPARE(f.controller.anchorRect().top(), caret->top());
        }
    }

    // A dismantled view no longer reports to the controller, and undo no
    // longer offers its edits; the text stays.
    void detachedViewLeavesControllerAlone()
    {
        ViewFixture f(Text{P("one two")});
        QVERIFY(f.show());
        f.view->forceActiveFocus();
        f.view->select(0, 3);
        QTest::keyClick(&f.window, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(f.controller.format().bold);
        QVERIFY(f.controller.hasAnchor());
        f.view->detach();
        QVERIFY(!f.controller.hasAnchor());
        QVERIFY(!f.controller.storage()->isUndoAvailable());
        // The spy is created after detach, so signals sent while detaching are not counted, only
        // those caused by the later selection and key.
        QSignalSpy formats(&f.controller, &RichTextController::formatChanged);
        f.view->select(4, 7);
        QTest::keyClick(&f.window, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(formats.count(), 0);
        COMPARE_TEXT(f.text(), (Text{P(plainP(), {R("one").b(), R(" two")})}));
    }

    // The caret blinks at the desktop's rate while the view has the focus,
    // shows steadily again at once when it moves, and never blinks with a
    // flash time of 0.
    void caretBlinks()
    {
        QStyleHints *hints = QGuiApplication::styleHints();
        const int flash = hints->cursorFlashTime();
        // The style hints belong to the whole application, so the old value comes back even when a
        // check returns early.
        const auto restore = qScopeGuard([&] { hints->setCursorFlashTime(flash); });
        // The flash time is a whole cycle, so the caret changes about every 150 ms.
        hints->setCursorFlashTime(300);
        // Position 6 has spaces on both sides, so ink near it can only come from the caret and not
        // from a letter.
        ViewFixture f(Text{P("ab      ")});
        QVERIFY(f.show());
        f.view->forceActiveFocus();
        f.view->select(6, 6);
        const std::optional<QRectF> caret = f.view->caretRect(6);
        QVERIFY(caret);
        const QRect around = caret->toAlignedRect().adjusted(-1, 0, 1, 0);
        const auto caretInk = [&] { return countPixels(f.paint(), around, isInk); };
        QTRY_VERIFY(f.view->isCaretShown());
        QVERIFY(caretInk() > 0);
        QTRY_VERIFY(!f.view->isCaretShown());
        QCOMPARE(caretInk(), 0);
        QTRY_VERIFY(f.view->isCaretShown());
        // Hidden, a move shows it at once.
        QTRY_VERIFY(!f.view->isCaretShown());
        QTest::keyClick(&f.window, Qt::Key_Left);
        QVERIFY(f.view->isCaretShown());
        // Without the focus there is no caret, and nothing blinks.
        f.view->select(6, 6);
        QVERIFY(caretInk() > 0);
        f.other->forceActiveFocus();
        // Without the focus isCaretShown() settles at true although nothing is drawn: it reports
        // the blink phase, and the pixel count below shows whether a caret is painted.
        QTRY_VERIFY(f.view->isCaretShown());
        // Longer than the 300 ms cycle, so a blink still running would have time to show.
        QTest::qWait(400);
        QVERIFY(f.view->isCaretShown());
        QCOMPARE(caretInk(), 0);
        // A flash time of 0: steady.
        hints->setCursorFlashTime(0);
        f.view->forceActiveFocus();
        QTest::qWait(400);
        QVERIFY(f.view->isCaretShown());
    }

    // Text an input method composes shows at the caret, underlined, without
    // entering the text; it enters when committed or when the focus leaves,
    // and a cancelled composition leaves nothing behind.
    void inputMethodComposition_data()
    {
        QTest::addColumn<QString>("finish");
        QTest::addColumn<QString>("expected");
        QTest::newRow("committed") << "commit" << QStringLiteral("ab\u304Bcd");
        QTest::newRow("cancelled") << "cancel" << QStringLiteral("abcd");
        QTest::newRow("focus leaves") << "focus" << QStringLiteral("abkacd");
    }
    void inputMethodComposition()
    {
        QFETCH(QString, finish);
        QFETCH(QString, expected);
        QStyleHints *hints = QGuiApplication::styleHints();
        const int flash = hints->cursorFlashTime();
        const auto restore = qScopeGuard([&] { hints->setCursorFlashTime(flash); });
        // A steady caret is needed because whole images are compared below; a blink between two
        // paints would make them differ.
        hints->setCursorFlashTime(0);
        ViewFixture f(Text{P("abcd")});
        QVERIFY(f.show());
        f.view->forceActiveFocus();
        QTRY_VERIFY(f.view->hasActiveFocus());
        f.view->select(2, 2);
        const QImage before = f.paint();
        const qreal caretBefore = f.view->caretRect(2)->x();

        // The attribute puts the caret after the second composed character, and its length of 1
        // makes the caret visible.
        QInputMethodEvent composing(QStringLiteral("ka"), {{QInputMethodEvent::Cursor, 2, 1}});
        QCoreApplication::sendEvent(f.view, &composing);
        QCOMPARE(f.view->preeditText(), QStringLiteral("ka"));
        QCOMPARE(f.view->plainText(), QStringLiteral("abcd"));
        COMPARE_TEXT(f.text(), (Text{P("abcd")}));
        // Drawn between "ab" and "cd", with the caret after it.
        const QImage shown = f.paint();
        QVERIFY(shown != before);
        // Position 2 is unchanged in the text, but its rectangle moves right past the composed
        // "ka". Five points are more than rounding could cause.
        const qreal caretComposing = f.view->caretRect(2)->x();
        QVERIFY2(caretComposing > caretBefore + 5,
                 qPrintable(QStringLiteral("%1 %2").arg(caretBefore).arg(caretComposing)));
        const QVariant imCaret = f.view->inputMethodQuery(Qt::ImCursorRectangle);
        // The input method has to be told the same place, since it uses this rectangle to position
        // its own windows.
        QCOMPARE(imCaret.toRectF().x(), caretComposing);

        if (finish == "commit") {
            // An event with a commit string and no composed text does both jobs: it clears "ka"
            // and inserts the committed character at 2.
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("\u304B"));
            QCoreApplication::sendEvent(f.view, &commit);
        } else if (finish == "cancel") {
            // An empty event ends the composition with nothing to insert.
            QInputMethodEvent cancel;
            QCoreApplication::sendEvent(f.view, &cancel);
        } else {
            // Leaving the editor keeps what was composed so far, so "ka" enters at 2 and gives
            // "abkacd".
            f.other->forceActiveFocus();
            QTRY_VERIFY(!f.view->hasActiveFocus());
        }
        QVERIFY(f.view->preeditText().isEmpty());
        QCOMPARE(f.view->plainText(), expected);
        if (finish == "cancel") {
            // The picture must match the first one pixel for pixel, so no underline, gap or
            // shifted caret may remain.
            QCOMPARE(f.paint(), before);
            QCOMPARE(f.view->caretRect(2)->x(), caretBefore);
        }
    }
};

QH_TEST(ComposeTextViewTests)
#include "ComposeTextViewTests.moc"
