/*
 * Drives the rich text editor in real windows and checks what it holds, what it draws and what it
 * tells a screen reader. Two kinds of window are used: the QML gallery, opened around a
 * RichTextController, and a bare RecordingTextView that notes the area of each repaint. Keys and
 * pointer events go in through QTest. The results are read from the controller's formats and text,
 * from pixels of window grabs, or from JSON that a separate client process prints. The zoom,
 * appearance and caret flash time belong to the whole process, so tests set what they depend on. A
 * controller has to outlive the window that shows it.
 */
#include "AppTestSupport.h"
#include "FrameCounter.h"
#include "TestMain.h"

#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/editor/CharacterFormat.h"
#include "ui/editor/ComposeTextView.h"
#include "ui/editor/RichBody.h"
#include "ui/editor/RichTextController.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QStyleHints>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextDocument>

#include <functional>
#include <memory>

// The shown item of this name in the window, if any.
QQuickItem *findShown(QQuickWindow *window, const QString &name)
{
    // Depth first, an item before its children, so the first match in that order wins. A name that
    // exists but is hidden gives null just as a missing one does, which is why the tests can use
    // !find(...) to mean "not shown".
    std::function<QQuickItem *(QQuickItem *)> search = [&](QQuickItem *root) -> QQuickItem * {
        // isVisible() is the effective visibility: an item inside a hidden parent counts as hidden
        // too, even when its own flag is set.
        if (root->objectName() == name && root->isVisible())
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = search(child))
                return found;
        return nullptr;
    };
    return search(window->contentItem());
}

// The editor gallery's window for this controller.
std::unique_ptr<QQuickWindow> openGallery(QQmlEngine &engine, RichTextController *controller)
{
    // The controller is passed as an initial property, so the bindings already see it when they
    // are first evaluated. The window only borrows it: the caller keeps the controller alive for
    // as long as the window.
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/EditorGallery.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{"controller", QVariant::fromValue(controller)}})));
    // Null when the QML failed to load or its root is not a window. The error goes to the log and
    // the caller gets the null to check.
    if (!window)
        qWarning() << component.errorString();
    return window;
}

// A text view that notes which part of itself each repaint covers. The
// window's render thread paints while the test's thread waits for it; the
// lock keeps the list whole when the test reads it between frames.
class RecordingTextView : public ComposeTextView {
public:
    void paint(QPainter *painter) override
    {
        {
            // The inner scope releases the lock before the base class draws, so the lock covers
            // only the append.
            const QMutexLocker lock(&m_lock);
            // A partial repaint arrives with a clip, whose bounds are the area noted. Without a
            // clip the whole item is being drawn, so its full rectangle is noted.
            m_painted.append(painter->hasClipping() ? painter->clipBoundingRect() : boundingRect());
        }
        ComposeTextView::paint(painter);
    }
    // Hands over the list and leaves it empty, so each call returns just the repaints since the
    // call before. Tests call it once to drop the setup's repaints and again after the step under
    // test.
    QList<QRectF> takePainted()
    {
        const QMutexLocker lock(&m_lock);
        return std::exchange(m_painted, {});
    }

private:
    QMutex m_lock;
    QList<QRectF> m_painted;
};

// A recording text view alone in a window, with a caret that does not blink
// unless asked to.
struct PaintedEditor {
    // The view covers the window exactly from its top left corner, so a rectangle in the view's
    // coordinates is also one in the window's. Black text on plain white lets the tests tell ink
    // from background by brightness alone.
    explicit PaintedEditor(const RichBody::Text &text) : controller(RichBody::encode(text), QString())
    {
        window.resize(360, 200);
        window.setColor(Qt::white);
        view = new RecordingTextView;
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(360, 200));
        view->setProperty("textColor", QColor(Qt::black));
        view->setController(&controller);
    }
    // False when the window does not become active or the view does not get the focus. Both are
    // needed before keys sent to the window reach the view.
    bool show()
    {
        window.show();
        window.requestActivate();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        view->forceActiveFocus();
        return view->hasActiveFocus();
    }
    // What the window shows once the view has drawn itself again whole.
    QImage redrawnWhole()
    {
        // update() without a rectangle marks the whole item, and the frame has to pass before the
        // grab. This adds a full-size entry to the view's record, so take the painted list before
        // calling it.
        view->update();
        nextFrame(&window);
        return window.grabWindow();
    }

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the view in the window points at this controller.
    RichTextController controller;
    QQuickWindow window;
    RecordingTextView *view = nullptr;
};

// Builds one block for each entry, holding a single run without character formatting. In the
// resulting document, positions count one extra for the break between two paragraphs.
RichBody::Text paragraphs(const QList<std::pair<ParagraphFormat, QString>> &list)
{
    RichBody::Text text;
    for (const auto &[format, words] : list) {
        RichBody::Block block;
        block.format = format;
        RichBody::Run run;
        run.text = words;
        block.runs.append(run);
        text.append(block);
    }
    return text;
}

// The editor in a real window, driven by keys and the pointer: typing,
// selecting, the formatting bar, the colour menu, the link field, lists and
// quotes, at zoom 1.0 and 2.0 in light and dark.
class EditorViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    // The order of these three members matters: the window is destroyed first, then the controller
    // it shows, then the app whose engine created the window. cleanupTestCase() follows the same
    // order by hand.
    std::unique_ptr<RichTextController> m_controller;
    std::unique_ptr<QQuickWindow> m_window;

    // Null when the item is not shown. view() uses the result unchecked, so it needs an open
    // window with the editor visible.
    QQuickItem *find(const QString &name) { return findShown(m_window.get(), name); }
    ComposeTextView *view()
    {
        return qobject_cast<ComposeTextView *>(find("editor")->property("textView").value<QObject *>());
    }
    // A translucent colour drawn over an opaque one.
    static QColor over(const QColor &top, const QColor &base)
    {
        // Plain source-over mixing for each channel: black at alpha 0.25 over white gives 0 * 0.25
        // + 1 * 0.75 = 0.75. The result is opaque, so it can be compared with grabbed pixels.
        const qreal a = top.alphaF();
        auto mix = [a](qreal t, qreal b) { return t * a + b * (1 - a); };
        return QColor::fromRgbF(float(mix(top.redF(), base.redF())), float(mix(top.greenF(), base.greenF())),
                                float(mix(top.blueF(), base.blueF())));
    }
    // In scene coordinates, which are the window's own, as QTest's mouse functions expect.
    QPoint centre(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // The window point of a text position's caret.
    QPoint textPoint(int position)
    {
        // A position without a caret rectangle falls back to the view's top left corner.
        const std::optional<QRectF> caret = view()->caretRect(position);
        return view()->mapToScene(caret ? caret->center() : QPointF()).toPoint();
    }
    void click(QQuickItem *item)
    {
        // The pointer is moved there first, so the item is hovered before it is pressed, as with a
        // real mouse.
        QTest::mouseMove(m_window.get(), centre(item));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(item));
    }
    // One key click per character, so shortcuts, typed list markers and the focus all take part.
    // Only Latin-1 characters can be sent this way.
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }
    QImage shot(const QString &name)
    {
        QTest::qWait(200); // fades and tooltips settle
        const QImage image = AppTestSupport::grab(m_window.get());
        AppTestSupport::saveScreenshot(image, name);
        return image;
    }
    // Each channel may differ by up to the tolerance, inclusive. This allows for smoothed edges
    // and rounding in blended colours.
    static bool near(QColor a, QColor b, int tolerance)
    {
        return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
               && qAbs(a.blue() - b.blue()) <= tolerance;
    }
    static int count(const QImage &image, QRectF area, const QColor &colour, int tolerance = 40)
    {
        return countWhere(image, area, [&](QColor c) { return near(c, colour, tolerance); });
    }
    // Counts the pixels of the area that pass the test. The area is in scene units and is scaled
    // to the image's pixels: at a ratio of 2, an area at (10, 10) of 20 by 5 becomes (20, 20) of
    // 40 by 10. Whatever lies outside the image is cut off, and an empty area counts 0.
    static int countWhere(const QImage &image, QRectF area, const std::function<bool(QColor)> &test)
    {
        const qreal dpr = image.devicePixelRatio();
        const QRect r =
            QRect(int(area.x() * dpr), int(area.y() * dpr), int(area.width() * dpr), int(area.height() * dpr))
                .intersected(image.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += test(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    }
    QRectF sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

    // Replaces the window and controller with fresh ones, so no text or selection carries over
    // between tests. It returns void because QVERIFY leaves the function with a bare return.
    void open(const QString &plain = QString())
    {
        // The old window goes before its controller is replaced, since it still points at that
        // controller.
        m_window.reset();
        m_controller = std::make_unique<RichTextController>(std::nullopt, plain);
        m_window = openGallery(m_app->engine(), m_controller.get());
        QVERIFY(m_window);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

private slots:
    void initTestCase()
    {
        // Settings are cleared before the app object is built, so whatever it reads at its start
        // does not come from an earlier run.
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_controller.reset();
        m_app.reset();
        // Zoom and appearance live in shared objects that outlast this class, so they are put back
        // to 1.0 and light.
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }

    void editsThroughKeysAndBar_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("dark");
        // Two zooms by two appearances give four rows, named like "zoom2.0-dark". The name also
        // ends up in the screenshot names, which keeps the rows from overwriting each other's
        // pictures.
        for (double scale : {1.0, 2.0})
            for (bool dark : {false, true})
                QTest::addRow("zoom%.1f-%s", scale, dark ? "dark" : "light") << scale << dark;
    }
    void editsThroughKeysAndBar()
    {
        QFETCH(double, scale);
        QFETCH(bool, dark);
        // Set before open(), so the window is built at this zoom and in this appearance.
        InterfaceZoom::shared().setScale(scale);
        Appearance::shared().setApplied(dark);
        open();
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const Theme theme;

        // Type, then select a word with the pointer: the bar appears.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(find("editor")));
        QTRY_VERIFY(view()->hasActiveFocus());
        type("Hello world");
        // Typing alone leaves no selection, and without one the bar stays away.
        QVERIFY(!find("formatActions"));
        // Position 8 lies inside "world", which spans 6 to 11 in "Hello world", so the double
        // click has to select exactly that word.
        QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, textPoint(8));
        QCOMPARE(view()->selectionStart(), 6);
        QCOMPARE(view()->selectionEnd(), 11);
        QTRY_VERIFY(find("boldButton"));

        // Bold on the bar keeps the focus, the selection and the bar.
        click(find("boldButton"));
        QVERIFY(m_controller->format().bold);
        QVERIFY(view()->hasActiveFocus());
        QCOMPARE(view()->selectionStart(), 6);
        QVERIFY(find("boldButton"));
        // The button has to show the same state that the controller reports, not merely have been
        // clicked.
        QCOMPARE(find("boldButton")->property("isOn").toBool(), true);
        QImage image = shot("editor-bar-" + tag);
        // Bold is on: its symbol is drawn in the (green) accent, Italic's is not.
        const auto greenish = [&](QQuickItem *button) {
            // Greys have equal channels, so both differences are 0 and they never count. Only a
            // pixel whose green clearly leads red and blue does.
            return countWhere(image, sceneRect(button),
                              [](QColor c) { return c.green() - c.red() > 40 && c.green() - c.blue() > 25; });
        };
        QVERIFY2(greenish(find("boldButton")) > 0, "Bold is drawn in the accent");
        QCOMPARE(greenish(find("italicButton")), 0);

        // The colour menu: Red colours the selection.
        click(find("colorButton"));
        QTRY_VERIFY(find("colorRed"));
        shot("editor-colors-" + tag);
        click(find("colorRed"));
        QTRY_VERIFY(!find("colorRed"));
        // Red is stored as an index into the palette, here 1, not as an RGB value.
        QCOMPARE(m_controller->format().colorIndex, 1);
        QVERIFY(view()->hasActiveFocus());
        // End drops the selection, so the word is drawn without the highlight when its colour is
        // looked for.
        QTest::keyClick(m_window.get(), Qt::Key_End);
        image = shot("editor-red-" + tag);
        QVERIFY2(count(image, sceneRect(view()), QColor(0xD9, 0x30, 0x25), 30) > 0, "the word is drawn red");

        // Ctrl+K is the editor's, not the window's; Escape in the field
        // closes only the field.
        view()->select(6, 11);
        QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier);
        // The window counts in this property the Ctrl+K presses that reach it. It stays at 0 when
        // the editor takes the key first.
        QCOMPARE(m_window->property("menuLinks").toInt(), 0);
        QTRY_VERIFY(find("linkField") && find("linkField")->hasActiveFocus());
        type("example.com");
        shot("editor-link-" + tag);
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        // The window's own count of Escape presses: 0 shows that the field used up the key.
        QCOMPARE(m_window->property("escapes").toInt(), 0);
        QVERIFY(!m_controller->isEditingLink());
        QTRY_VERIFY(view()->hasActiveFocus());
        // Escape throws the typed address away: the word has no link although "example.com" was in
        // the field.
        QVERIFY(!m_controller->format().hasLink);
        // An address that gives no link beeps and keeps the field open.
        QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(find("linkField") && find("linkField")->hasActiveFocus());
        type("no link");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(m_controller->isEditingLink());
        // Selects the refused text, so the next typing replaces it instead of being added after
        // it.
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        type("example.com");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(!m_controller->isEditingLink());
        QTRY_VERIFY(view()->hasActiveFocus());
        QVERIFY(m_controller->format().hasLink);

        // Lists begun by typed markers and ended by Return on an empty item,
        // then a quote.
        QTest::keyClick(m_window.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        type("- one");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        type("two");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // Tab moves the new, still empty item one level in, so "nested" is stored at level 1.
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        type("nested");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // Backtab brings the empty item after "nested" back to level 0. Only then does Return end
        // the list, so that "1. " starts a numbered one in a plain paragraph.
        QTest::keyClick(m_window.get(), Qt::Key_Backtab);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        type("1. first");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        type("second");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_9, Qt::ControlModifier | Qt::ShiftModifier);
        type("quoted words");
        // The formats are read from the encoded body, so the test also covers that lists, levels
        // and quotes survive encoding and decoding.
        const std::optional<RichBody::Text> text = RichBody::decode(*m_controller->archive(QString()));
        QVERIFY(text);
        // One entry per paragraph, in the order list kind, level, quoted. The first is the plain
        // "Hello world" and the last the quote, which belongs to no list.
        const QList<ParagraphFormat> expected{{},
                                              {ListKind::bullet, 0, false},
                                              {ListKind::bullet, 0, false},
                                              {ListKind::bullet, 1, false},
                                              {ListKind::number, 0, false},
                                              {ListKind::number, 0, false},
                                              {std::nullopt, 0, true}};
        // Compared first, since the loop below indexes the decoded text by the expected list's
        // size.
        QCOMPARE(text->size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2((*text)[i].format == expected[i], qPrintable(QString("paragraph %1").arg(i)));
        // The typed markers "- " and "1. " have become formats and are gone from the text. The
        // empty items that ended the lists leave no blank lines behind.
        QCOMPARE(m_controller->storage()->toPlainText(),
                 QString("Hello world\none\ntwo\nnested\nfirst\nsecond\nquoted words"));
        image = shot("editor-lists-" + tag);
        // The quote bar is drawn beside the quoted line.
        const std::optional<QRectF> caret = view()->caretRect(view()->selectionEnd());
        QVERIFY(caret);
        // A strip at the view's left edge, as tall as the line and two insets wide. The inset is
        // given for zoom 1 and is multiplied by the scale, while the caret's rectangle already
        // includes the zoom.
        const QRectF barArea =
            view()->mapRectToScene(QRectF(0, caret->top(), ComposeTextView::inset * 2 * scale, caret->height()));
        QVERIFY2(count(image, barArea, over(theme.tertiary(), theme.composer()), 12) > 0, "the quote bar is drawn");
    }

    // At zoom 2 every length doubles, the text's height with them.
    void contentHeightDoublesAtZoom2()
    {
        // The lines are short, so none wraps at either zoom. A line that wrapped only at zoom 2
        // would more than double the height.
        const QString plain = "one\ntwo\nthree\nfour";
        InterfaceZoom::shared().setScale(1.0);
        open(plain);
        const qreal atOne = m_controller->contentHeight();
        QVERIFY(atOne > 0);
        InterfaceZoom::shared().setScale(2.0);
        // One unit of tolerance covers rounding in the font's measures. Going back to 1.0 has to
        // give the first height again, so nothing of the larger zoom stays behind.
        QTRY_VERIFY(qAbs(m_controller->contentHeight() - 2 * atOne) <= 1);
        InterfaceZoom::shared().setScale(1.0);
        QTRY_COMPARE(m_controller->contentHeight(), atOne);
    }

    // The blinking caret repaints only its own rectangle, and what is shown is
    // the whole text with the caret on or off, as a full repaint shows it.
    void caretBlinkRepaintsOnlyTheCaret()
    {
        QStyleHints *hints = QGuiApplication::styleHints();
        const int flash = hints->cursorFlashTime();
        // Runs however the test ends, including when a failed check returns early, so later tests
        // get the platform's flash time back.
        const auto restore = qScopeGuard([&] { hints->setCursorFlashTime(flash); });
        // The flash time is a full cycle: the caret is on for about 500 ms and off for about 500
        // ms.
        hints->setCursorFlashTime(1000);
        PaintedEditor editor(paragraphs({{{}, "Hello world"}, {{}, "A second line of text"}}));
        QVERIFY(editor.show());
        QQuickWindow &window = editor.window;
        RecordingTextView *view = editor.view;
        // An empty selection after "Hello", so there is a caret and no highlight.
        view->select(5, 5);
        const std::optional<QRect> area = view->caretArea();
        QVERIFY(area);
        // Bounds the caret's area itself. Without this, an area as large as the view would let the
        // checks below pass while everything was repainted.
        QVERIFY2(area->width() <= 4 && area->height() < 40, qPrintable(QString::number(area->width())));
        // Counts dark pixels, those with a grey value under 128. The rectangle is scaled to the
        // image's pixels by hand, because pixel() takes no account of the device pixel ratio.
        const auto ink = [](const QImage &image, const QRect &r) {
            int n = 0;
            const QRect pixels(r.topLeft() * image.devicePixelRatio(), r.size() * image.devicePixelRatio());
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            return n;
        };
        // Everything but the caret's area.
        const auto outside = [&](QImage image) {
            QPainter blank(&image);
            blank.fillRect(*area, Qt::white);
            return image;
        };
        // Waits for the phase with the caret on, so that the reference picture contains it.
        QTRY_VERIFY(view->isCaretShown());
        const QImage fullyDrawn = window.grabWindow();
        // There is more ink in the window than in the caret's area, so the text itself was drawn.
        // An empty picture would make the comparisons below worthless.
        QVERIFY(ink(fullyDrawn, QRect(0, 0, 360, 200)) > ink(fullyDrawn, *area));
        // Drops the repaints of the setup, the first full one among them. What is noted from here
        // on comes from the blinking.
        view->takePainted();

        // Hidden, then shown: each phase repaints the caret's area alone.
        FrameCounter frames(&window);
        QTRY_VERIFY(!view->isCaretShown());
        // The caret's state can change before the frame that shows it, so a frame has to pass
        // before the grab.
        QTRY_VERIFY(frames.count() > 0);
        const QImage hidden = window.grabWindow();
        QVERIFY(ink(hidden, *area) < ink(fullyDrawn, *area));
        QCOMPARE(outside(hidden), outside(fullyDrawn));
        frames.clear();
        QTRY_VERIFY(view->isCaretShown());
        QTRY_VERIFY(frames.count() > 0);
        // Holds the repaints of both phases, off and on, since the list was last emptied before
        // the caret went off.
        const QList<QRectF> painted = view->takePainted();
        QVERIFY(!painted.isEmpty());
        for (const QRectF &each : painted)
            QVERIFY2(
                QRectF(*area).contains(each),
                qPrintable(QString("%1,%2 %3x%4").arg(each.x()).arg(each.y()).arg(each.width()).arg(each.height())));
        // After one full blink the window has to match the first picture pixel for pixel, so the
        // partial repaints left no traces.
        QCOMPARE(window.grabWindow(), fullyDrawn);
    }

    // An edit repaints only the lines it changed, and the window then shows
    // what a repaint of the whole view shows.
    void editsRepaintOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("caret");
        // Where strip is true, each repaint must stay under half the view's height. For the other
        // rows only the final picture is judged, along with the fact that something was repainted.
        // Positions: "Opening words" takes 0 to 13, "one" 14 to 17 and "two" 18 to 21, so 20 lies
        // inside "two" and 18 at its start.
        QTest::addColumn<bool>("strip");
        // A numbered list of four between plain paragraphs.
        QTest::newRow("typing") << "type" << 20 << true;
        QTest::newRow("Return splits a paragraph") << "return" << 20 << false;
        QTest::newRow("Backspace joins paragraphs") << "backspace" << 18 << false;
        QTest::newRow("a list item leaves the list") << "unlist" << 20 << false;
        QTest::newRow("a paragraph quoted") << "quote" << 20 << false;
        QTest::newRow("a word made bold") << "bold" << 20 << false;
        QTest::newRow("undo") << "undo" << 20 << true;
        QTest::newRow("the caret moves") << "left" << 20 << true;
    }
    void editsRepaintOnlyWhatChanged()
    {
        QFETCH(QString, edit);
        QFETCH(int, caret);
        QFETCH(bool, strip);
        QStyleHints *hints = QGuiApplication::styleHints();
        const int flash = hints->cursorFlashTime();
        const auto restore = qScopeGuard([&] { hints->setCursorFlashTime(flash); });
        // 0 turns blinking off. Otherwise a blink could add repaints of its own, or fall between
        // the two grabs and make them differ.
        hints->setCursorFlashTime(0);
        const ParagraphFormat numbered{ListKind::number, 0, false};
        PaintedEditor editor(paragraphs({{{}, "Opening words"},
                                         {numbered, "one"},
                                         {numbered, "two"},
                                         {numbered, "three"},
                                         {numbered, "four"},
                                         {{}, "Closing words"}}));
        QVERIFY(editor.show());
        // Placing the caret causes a repaint too. It is drawn and its record dropped here, so the
        // list judged later starts with the edit.
        editor.view->select(caret, caret);
        QVERIFY(nextFrame(&editor.window));
        (void)editor.view->takePainted();

        FrameCounter frames(&editor.window);
        QQuickWindow *w = &editor.window;
        if (edit == "type") {
            QTest::keyClick(w, Qt::Key_X);
        } else if (edit == "return") {
            QTest::keyClick(w, Qt::Key_Return);
        } else if (edit == "backspace") {
            QTest::keyClick(w, Qt::Key_Backspace);
        } else if (edit == "unlist") {
            QTest::keyClick(w, Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier);
        } else if (edit == "quote") {
            QTest::keyClick(w, Qt::Key_9, Qt::ControlModifier | Qt::ShiftModifier);
        } else if (edit == "bold") {
            // Bold needs a selection, here 18 to 21, the word "two". Selecting repaints as well,
            // so that is waited for and its record dropped before the key is pressed.
            editor.view->select(18, 21);
            QTRY_VERIFY(frames.count() > 0);
            (void)editor.window.grabWindow();
            (void)editor.view->takePainted();
            QTest::keyClick(w, Qt::Key_B, Qt::ControlModifier);
        } else if (edit == "undo") {
            // Something has to be typed first so that there is a step to undo. The record is not
            // emptied in between, so the repaints of both the typing and the undo have to stay
            // small.
            QTest::keyClick(w, Qt::Key_X);
            QTRY_VERIFY(frames.count() > 0);
            QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        } else if (edit == "left") {
            QTest::keyClick(w, Qt::Key_Left);
        }
        QTRY_VERIFY(frames.count() > 0);
        // The layout may finish a change a moment later.
        QTest::qWait(100);
        // Taken before redrawnWhole(), which adds a repaint of the full view that would fail the
        // height check.
        const QList<QRectF> painted = editor.view->takePainted();
        const QImage shown = editor.window.grabWindow();
        QVERIFY(!painted.isEmpty());
        // The view is 200 high, so a repaint has to be less than 100 high.
        if (strip)
            for (const QRectF &each : painted)
                QVERIFY2(each.height() < editor.view->height() / 2, qPrintable(QString("%1 high").arg(each.height())));
        const QImage whole = editor.redrawnWhole();
        // Both pictures are kept only when they differ, so a failure can be looked at side by
        // side.
        if (shown != whole) {
            AppTestSupport::saveScreenshot(shown, "editor-repaint-" + edit + "-shown");
            AppTestSupport::saveScreenshot(whole, "editor-repaint-" + edit + "-whole");
        }
        QVERIFY(shown == whole);
    }

    // A middle click pastes the X11 selection, and only its plain text.
    void middleClickPastesOnlyPlainText_data()
    {
        QTest::addColumn<bool>("withPlain");
        QTest::addColumn<QString>("expected");
        // With HTML alone the text stays "ab". With plain text beside it, " pasted" is inserted at
        // the clicked position 2, the end of "ab", which gives "ab pasted".
        QTest::newRow("HTML only") << false << QString("ab");
        QTest::newRow("HTML and text") << true << QString("ab pasted");
    }
    void middleClickPastesOnlyPlainText()
    {
        QFETCH(bool, withPlain);
        QFETCH(QString, expected);
        // Only some platforms have a selection clipboard. Elsewhere the test is skipped, not
        // failed.
        if (!QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this display has no selection clipboard");
        InterfaceZoom::shared().setScale(1.0);
        open("ab");
        auto *data = new QMimeData;
        // A link, an image and words that occur nowhere in the plain text, so any of the HTML
        // getting in would show in the text or its formats.
        data->setHtml("<a href='javascript:x()'>evil</a><img src='http://127.0.0.1:9/i.png'>");
        if (withPlain)
            data->setText(" pasted");
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData(QClipboard::Selection)->hasHtml());
        QTest::mouseClick(m_window.get(), Qt::MiddleButton, {}, textPoint(2));
        QCOMPARE(m_controller->storage()->toPlainText(), expected);
        // A single run over the whole text means the pasted words have the same character format
        // as "ab", with no link brought along.
        QVERIFY(CharacterFormat::runs(m_controller->storage(), 0, int(expected.size())).size() == 1);
    }
};

// The formatting bar as a screen reader gets it: read and operated over the
// accessibility bus from another process (tests/gui/atspi_client.py), with no
// mouse. Runs on a session whose accessibility bus is on
// (run-EditorAccessibilityTests.sh).
class EditorAccessibilityTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    std::unique_ptr<RichTextController> m_controller;
    std::unique_ptr<QQuickWindow> m_window;

    QQuickItem *find(const QString &name) { return findShown(m_window.get(), name); }
    ComposeTextView *view()
    {
        return qobject_cast<ComposeTextView *>(find("editor")->property("textView").value<QObject *>());
    }

    // What the screen reader reads of this process, and whether it could press
    // the control of `role` and `name` when one is given. The reply is kept
    // beside the screenshots as `file`.
    QJsonObject readAndPress(const QString &file, const QString &role = {}, const QString &name = {})
    {
        // The client gets this process's id to find it on the bus. Without a role it only reads;
        // with one it also tries to press that control.
        QStringList arguments{QStringLiteral(QH_TEST_DATA_DIR "/atspi_client.py"),
                              QString::number(QCoreApplication::applicationPid())};
        if (!role.isEmpty())
            arguments << role << name;
        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!client.waitForStarted())
            return {};
        // The client talks to this process while it waits, so the event loop runs.
        if (!QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 60000)) {
            client.kill();
            client.waitForFinished();
        }
        const QByteArray output = client.readAllStandardOutput();
        const QString folder = qEnvironmentVariable("QH_SCREENSHOT_DIR", QDir::currentPath());
        QDir().mkpath(folder);
        QFile kept(QDir(folder).filePath(file));
        if (kept.open(QIODevice::WriteOnly))
            kept.write(output);
        // Output that is not valid JSON gives an empty object. The exit code and the first 2000
        // bytes of the error output are added either way, so a failed check can report them.
        QJsonObject answer = QJsonDocument::fromJson(output).object();
        answer.insert(QStringLiteral("exitCode"), client.exitCode());
        answer.insert(QStringLiteral("stderr"), QString::fromUtf8(client.readAllStandardError().left(2000)));
        return answer;
    }
    // Role and name must both match exactly. A list is returned so that tests can demand exactly
    // one match; an answer without nodes gives an empty list.
    static QJsonArray nodes(const QJsonObject &answer, const QString &role, const QString &name)
    {
        QJsonArray found;
        for (const QJsonValue &each : answer.value(QStringLiteral("nodes")).toArray()) {
            const QJsonObject n = each.toObject();
            if (n.value(QStringLiteral("role")).toString() == role
                && n.value(QStringLiteral("name")).toString() == name)
                found.append(n);
        }
        return found;
    }
    static QStringList states(const QJsonObject &node)
    {
        QStringList list;
        for (const QJsonValue &s : node.value(QStringLiteral("states")).toArray())
            list.append(s.toString());
        return list;
    }
    // Text for failure messages: each node as role and quoted name, such as push button "Bold",
    // followed by the client's error output.
    static QString describe(const QJsonObject &answer)
    {
        QStringList lines;
        for (const QJsonValue &each : answer.value(QStringLiteral("nodes")).toArray())
            lines.append(each.toObject().value(QStringLiteral("role")).toString() + " \""
                         + each.toObject().value(QStringLiteral("name")).toString() + "\"");
        return lines.join(", ") + " " + answer.value(QStringLiteral("stderr")).toString();
    }

private slots:
    void initTestCase()
    {
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
        InterfaceZoom::shared().setScale(1.0);
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_controller.reset();
        m_app.reset();
    }

    // Every control of the bar is announced by its role and its name without
    // the shortcut, none takes the focus from the text, the toggles tell
    // whether they are on, and a press through the bus acts as a click does.
    void screenReaderReadsAndPressesTheBar()
    {
        m_controller = std::make_unique<RichTextController>(std::nullopt, QStringLiteral("Hello world"));
        m_window = openGallery(m_app->engine(), m_controller.get());
        QVERIFY(m_window);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        view()->forceActiveFocus();
        QTRY_VERIFY(view()->hasActiveFocus());
        // Selects "world", which brings up the bar. No mouse is used, so whatever changes after
        // this comes from the bus.
        view()->select(6, 11);
        QTRY_VERIFY(find("boldButton"));

        const QJsonObject pressed = readAndPress(QStringLiteral("editor-bar-atspi.json"), "push button", "Bold");
        QVERIFY2(pressed.value(QStringLiteral("pressed")).toBool(), qPrintable(describe(pressed)));
        // The press made the selected word bold and left the keyboard, the
        // selection and the bar where they were.
        QTRY_VERIFY(m_controller->format().bold);
        QVERIFY(view()->hasActiveFocus());
        QCOMPARE(view()->selectionStart(), 6);
        QCOMPARE(view()->selectionEnd(), 11);

        // Formats that a press turns on and off are read with their state;
        // the others only act. None offers to take the focus.
        const QJsonObject read = readAndPress(QStringLiteral("editor-bar-on-atspi.json"));
        QCOMPARE(nodes(read, "tool bar", "Formatting").size(), 1);
        const QStringList toggles{"Bold",          "Italic",        "Underline", "Strikethrough",
                                  "Numbered List", "Bulleted List", "Quote"};
        const QStringList buttons{"Text Color", "Link", "Outdent", "Indent"};
        for (const QString &name : toggles + buttons) {
            const QJsonArray found = nodes(read, "push button", name);
            QVERIFY2(found.size() == 1, qPrintable(name + ": " + describe(read)));
            const QJsonObject node = found.first().toObject();
            const QStringList s = states(node);
            // The buttons must be showing without being focusable: a button that took the focus
            // would take the keyboard away from the text.
            QVERIFY2(s.contains("showing") && !s.contains("focusable") && !s.contains("focused"),
                     qPrintable(name + ": " + s.join(' ')));
            // Checks both directions at once: Bold must be checked, and every other button,
            // including those that are no toggles, must not be.
            QVERIFY2(s.contains("checked") == (name == "Bold"), qPrintable(name + ": " + s.join(' ')));
            const QJsonArray actions = node.value(QStringLiteral("actions")).toArray();
            QVERIFY2(actions.contains(QStringLiteral("Press")), qPrintable(name));
        }
        // Nothing shown is nameless or announces its shortcut, and the link
        // field's controls are not shown beside the buttons.
        for (const QJsonValue &each : read.value(QStringLiteral("nodes")).toArray()) {
            const QJsonObject n = each.toObject();
            const QString role = n.value(QStringLiteral("role")).toString();
            const QString name = n.value(QStringLiteral("name")).toString();
            if (!states(n).contains("showing"))
                continue;
            // An opening bracket in a name is taken as the sign of a shortcut read out along with
            // it.
            if (role == "push button" || role == "label")
                QVERIFY2(!name.isEmpty() && !name.contains('('), qPrintable(role + " \"" + name + "\""));
            QVERIFY2(name != "Apply" && name != "Remove Link" && !(role == "text" && name == "Link"),
                     qPrintable(describe(read)));
        }

        // The colour menu opens by a press and names each colour.
        const QJsonObject menu = readAndPress(QStringLiteral("editor-colors-atspi.json"), "push button", "Text Color");
        QVERIFY2(menu.value(QStringLiteral("pressed")).toBool(), qPrintable(describe(menu)));
        QTRY_VERIFY(find("colorRed"));
        // A second read is needed because the menu opens only as a result of the press, and it
        // runs once the window shows the Red entry.
        const QJsonObject colors = readAndPress(QStringLiteral("editor-colors-open-atspi.json"));
        for (const QString &name : {"Default", "Red", "Orange", "Green", "Blue", "Purple"}) {
            const QJsonArray item = nodes(colors, "menu item", name);
            QVERIFY2(item.size() == 1 && states(item.first().toObject()).contains("showing"),
                     qPrintable(name + ": " + describe(colors)));
        }
        // A click outside closes the menu; the word is selected again.
        const QPoint outside = find("editor")->mapToScene(QPointF(2, find("editor")->height() - 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, outside);
        QTRY_VERIFY(!find("colorRed"));
        view()->select(6, 11);

        // The link field is announced by its name and has the keyboard; Apply
        // links the word.
        m_controller->beginLinkEditing();
        QTRY_VERIFY(find("linkField") && find("linkField")->hasActiveFocus());
        for (char c : QByteArrayLiteral("example.com"))
            QTest::keyClick(m_window.get(), c);
        // One answer serves both for the press and for the checks on the field below. This needs
        // the client to read the nodes before it presses Apply, because applying closes the field.
        const QJsonObject link = readAndPress(QStringLiteral("editor-link-atspi.json"), "push button", "Apply");
        QVERIFY2(link.value(QStringLiteral("pressed")).toBool(), qPrintable(describe(link)));
        const QJsonArray field = nodes(link, "text", "Link");
        QVERIFY2(field.size() == 1, qPrintable(describe(link)));
        QVERIFY2(states(field.first().toObject()).contains("focused"), qPrintable(describe(link)));
        // While the field is open the toggles may be missing from the answer or present without
        // "showing"; both pass.
        for (const QString &name : toggles)
            for (const QJsonValue &each : nodes(link, "push button", name))
                QVERIFY2(!states(each.toObject()).contains("showing"), qPrintable(name));
        // The press arrives through the bus, so its effect is waited for. Once editing has ended,
        // the link must be on the selected word.
        QTRY_VERIFY(!m_controller->isEditingLink());
        QVERIFY(m_controller->format().hasLink);
    }
};

// The .moc include has to stay at the end of this file: the Q_OBJECT classes are defined here and
// not in a header, and the generated code needs their full definitions above it.
QH_TEST(EditorViewTests)
QH_TEST(EditorAccessibilityTests)
#include "EditorViewTests.moc"
