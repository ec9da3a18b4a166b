#include "AppTestSupport.h"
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
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextDocument>

#include <functional>
#include <memory>

// The editor in a real window, driven by keys and the pointer: typing,
// selecting, the formatting bar, the colour menu, the link field, lists and
// quotes, at zoom 1.0 and 2.0 in light and dark.
class EditorViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    std::unique_ptr<RichTextController> m_controller;
    std::unique_ptr<QQuickWindow> m_window;

    QQuickItem *find(const QString &name)
    {
        std::function<QQuickItem *(QQuickItem *)> search = [&](QQuickItem *root) -> QQuickItem * {
            if (root->objectName() == name && root->isVisible())
                return root;
            for (QQuickItem *child : root->childItems())
                if (QQuickItem *found = search(child))
                    return found;
            return nullptr;
        };
        return search(m_window->contentItem());
    }
    ComposeTextView *view()
    {
        return qobject_cast<ComposeTextView *>(find("editor")->property("textView").value<QObject *>());
    }
    // A translucent colour drawn over an opaque one.
    static QColor over(const QColor &top, const QColor &base)
    {
        const qreal a = top.alphaF();
        auto mix = [a](qreal t, qreal b) { return t * a + b * (1 - a); };
        return QColor::fromRgbF(float(mix(top.redF(), base.redF())), float(mix(top.greenF(), base.greenF())),
                                float(mix(top.blueF(), base.blueF())));
    }
    QPoint centre(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // The window point of a text position's caret.
    QPoint textPoint(int position)
    {
        const std::optional<QRectF> caret = view()->caretRect(position);
        return view()->mapToScene(caret ? caret->center() : QPointF()).toPoint();
    }
    void click(QQuickItem *item)
    {
        QTest::mouseMove(m_window.get(), centre(item));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(item));
    }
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
    static bool near(QColor a, QColor b, int tolerance)
    {
        return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
               && qAbs(a.blue() - b.blue()) <= tolerance;
    }
    static int count(const QImage &image, QRectF area, const QColor &colour, int tolerance = 40)
    {
        return countWhere(image, area, [&](QColor c) { return near(c, colour, tolerance); });
    }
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

    void open(const QString &plain = QString())
    {
        m_window.reset();
        m_controller = std::make_unique<RichTextController>(std::nullopt, plain);
        QQmlComponent component(&m_app->engine(),
                                QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/EditorGallery.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({{"controller", QVariant::fromValue(m_controller.get())}})));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

private slots:
    void initTestCase()
    {
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_controller.reset();
        m_app.reset();
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }

    void editsThroughKeysAndBar_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("dark");
        for (double scale : {1.0, 2.0})
            for (bool dark : {false, true})
                QTest::addRow("zoom%.1f-%s", scale, dark ? "dark" : "light") << scale << dark;
    }
    void editsThroughKeysAndBar()
    {
        QFETCH(double, scale);
        QFETCH(bool, dark);
        InterfaceZoom::shared().setScale(scale);
        Appearance::shared().setApplied(dark);
        open();
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const Theme theme;

        // Type, then select a word with the pointer: the bar appears.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(find("editor")));
        QTRY_VERIFY(view()->hasActiveFocus());
        type("Hello world");
        QVERIFY(!find("formatActions"));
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
        QCOMPARE(find("boldButton")->property("isOn").toBool(), true);
        QImage image = shot("editor-bar-" + tag);
        // Bold is on: its symbol is drawn in the (green) accent, Italic's is not.
        const auto greenish = [&](QQuickItem *button) {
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
        QCOMPARE(m_controller->format().colorIndex, 1);
        QVERIFY(view()->hasActiveFocus());
        QTest::keyClick(m_window.get(), Qt::Key_End);
        image = shot("editor-red-" + tag);
        QVERIFY2(count(image, sceneRect(view()), QColor(0xD9, 0x30, 0x25), 30) > 0, "the word is drawn red");

        // Ctrl+K is the editor's, not the window's; Escape in the field
        // closes only the field.
        view()->select(6, 11);
        QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(m_window->property("menuLinks").toInt(), 0);
        QTRY_VERIFY(find("linkField") && find("linkField")->hasActiveFocus());
        type("example.com");
        shot("editor-link-" + tag);
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(m_window->property("escapes").toInt(), 0);
        QVERIFY(!m_controller->isEditingLink());
        QTRY_VERIFY(view()->hasActiveFocus());
        QVERIFY(!m_controller->format().hasLink);
        // An address that gives no link beeps and keeps the field open.
        QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(find("linkField") && find("linkField")->hasActiveFocus());
        type("no link");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(m_controller->isEditingLink());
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
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        type("nested");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_Backtab);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        type("1. first");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        type("second");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_9, Qt::ControlModifier | Qt::ShiftModifier);
        type("quoted words");
        const std::optional<RichBody::Text> text = RichBody::decode(*m_controller->archive(QString()));
        QVERIFY(text);
        const QList<ParagraphFormat> expected{{},
                                              {ListKind::bullet, 0, false},
                                              {ListKind::bullet, 0, false},
                                              {ListKind::bullet, 1, false},
                                              {ListKind::number, 0, false},
                                              {ListKind::number, 0, false},
                                              {std::nullopt, 0, true}};
        QCOMPARE(text->size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2((*text)[i].format == expected[i], qPrintable(QString("paragraph %1").arg(i)));
        QCOMPARE(m_controller->storage()->toPlainText(),
                 QString("Hello world\none\ntwo\nnested\nfirst\nsecond\nquoted words"));
        image = shot("editor-lists-" + tag);
        // The quote bar is drawn beside the quoted line.
        const std::optional<QRectF> caret = view()->caretRect(view()->selectionEnd());
        QVERIFY(caret);
        const QRectF barArea =
            view()->mapRectToScene(QRectF(0, caret->top(), ComposeTextView::inset * 2 * scale, caret->height()));
        QVERIFY2(count(image, barArea, over(theme.tertiary(), theme.composer()), 12) > 0, "the quote bar is drawn");
    }

    // At zoom 2 every length doubles, the text's height with them.
    void contentHeightDoublesAtZoom2()
    {
        const QString plain = "one\ntwo\nthree\nfour";
        InterfaceZoom::shared().setScale(1.0);
        open(plain);
        const qreal atOne = m_controller->contentHeight();
        QVERIFY(atOne > 0);
        InterfaceZoom::shared().setScale(2.0);
        QTRY_VERIFY(qAbs(m_controller->contentHeight() - 2 * atOne) <= 1);
        InterfaceZoom::shared().setScale(1.0);
        QTRY_COMPARE(m_controller->contentHeight(), atOne);
    }

    // A middle click pastes the X11 selection, and only its plain text.
    void middleClickPastesOnlyPlainText_data()
    {
        QTest::addColumn<bool>("withPlain");
        QTest::addColumn<QString>("expected");
        QTest::newRow("HTML only") << false << QString("ab");
        QTest::newRow("HTML and text") << true << QString("ab pasted");
    }
    void middleClickPastesOnlyPlainText()
    {
        QFETCH(bool, withPlain);
        QFETCH(QString, expected);
        if (!QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this display has no selection clipboard");
        InterfaceZoom::shared().setScale(1.0);
        open("ab");
        auto *data = new QMimeData;
        data->setHtml("<a href='javascript:x()'>evil</a><img src='http://127.0.0.1:9/i.png'>");
        if (withPlain)
            data->setText(" pasted");
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData(QClipboard::Selection)->hasHtml());
        QTest::mouseClick(m_window.get(), Qt::MiddleButton, {}, textPoint(2));
        QCOMPARE(m_controller->storage()->toPlainText(), expected);
        QVERIFY(CharacterFormat::runs(m_controller->storage(), 0, int(expected.size())).size() == 1);
    }
};

QH_TEST(EditorViewTests)
#include "EditorViewTests.moc"
