/*
 * Draws a gallery of interface controls in a real window and compares sampled pixels and item
 * properties with the theme's colours and with sizes scaled by the zoom. One app and one window
 * serve the whole run: initTestCase builds them from a QML file and cleanupTestCase takes them
 * down. A test sets the zoom and the appearance on shared objects, calls render() to lay out and
 * grab the window, and then samples the grabbed image at places worked out from item rectangles.
 * That order matters, since rectangles and image from before a zoom change no longer fit the
 * window.
 */
#include "AppTestSupport.h"
#include "TestMain.h"

#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/LabelStyle.h"
#include "ui/kit/Theme.h"

#include <QCursor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// A colour drawn at `alpha` over `base`.
QColor over(const QColor &colour, qreal alpha, const QColor &base)
{
    // Rounds to the nearest step, halves upward: 255 at 0.5 over 0 is 127.5 and becomes 128; 0 at
    // 0.18 over 255 is 209.1 and becomes 209.
    auto mix = [alpha](int top, int bottom) { return int(std::lround(top * alpha + bottom * (1 - alpha))); };
    return QColor(mix(colour.red(), base.red()), mix(colour.green(), base.green()), mix(colour.blue(), base.blue()));
}
// For a colour that carries its own alpha: that alpha becomes the weight of the mix, and the
// result is opaque, like a grabbed pixel.
QColor over(const QColor &colour, const QColor &base)
{
    return over(QColor(colour.red(), colour.green(), colour.blue()), colour.alphaF(), base);
}

// Compares channel by channel with the limit included: at the default tolerance 100 and 103 match,
// 100 and 104 do not. Alpha is ignored.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The "#rrggbb" form, for failure messages that show the colour found.
QString text(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

} // namespace

class KitRenderTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    // Created by the app's engine, so it has to go before m_app does; declared after it, it is
    // also destroyed first.
    std::unique_ptr<QQuickWindow> m_window;
    // The latest grab. pixel() reads this and not the live window, so a change of state shows up
    // after the next render().
    QImage m_image;

    // Depth first along the visual children, the root included; the first match wins, shown or
    // hidden.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    // Ends the whole run when the name is missing, which is why callers use the result without a
    // null check.
    QQuickItem *item(const char *name)
    {
        QQuickItem *found = find(m_window->contentItem(), QString::fromLatin1(name));
        if (!found)
            qFatal("no item named %s in the gallery", name);
        return found;
    }
    // In scene coordinates, which pixel() uses directly as image coordinates; this relies on one
    // image pixel per scene unit.
    QRectF rect(QQuickItem *it) { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    QColor pixel(QPointF at) { return m_image.pixelColor(int(at.x()), int(at.y())); }

    void render()
    {
        // Lets events already queued run first, so that the grab shows their effect.
        QTest::qWait(0);
        m_image = AppTestSupport::grab(m_window.get());
    }

private slots:
    void initTestCase()
    {
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
        QQmlComponent component(&m_app->engine(), QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/KitGallery.qml")));
        // create() gives null on a QML error, and the cast gives null when the root is no window;
        // the check below catches both and prints the component's errors.
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        // Grabs and mouse events need a window that is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // The window goes before the app that owns its engine. Zoom and appearance live in shared
    // objects that outlast both, so they are put back by hand.
    void cleanupTestCase()
    {
        m_window.reset();
        m_app.reset();
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }

    // Four rows, from "zoom1.0-light" to "zoom2.0-dark"; the row's name also goes into the
    // screenshot's name.
    void controls_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("dark");
        for (double scale : {1.0, 2.0}) {
            for (bool dark : {false, true}) {
                const QString name = QStringLiteral("zoom%1-%2").arg(scale, 0, 'f', 1).arg(dark ? "dark" : "light");
                QTest::newRow(qPrintable(name)) << scale << dark;
            }
        }
    }
    void controls()
    {
        QFETCH(double, scale);
        QFETCH(bool, dark);
        InterfaceZoom::shared().setScale(scale);
        Appearance::shared().setApplied(dark);
        // Made after the appearance is set, so that its colours belong to this row's look.
        const Theme theme;
        // The gallery grows with the zoom; the window follows it so that the sampled items lie
        // within the grab.
        m_window->resize(m_window->contentItem()->childrenRect().size().toSize());
        // Parks the pointer in the bottom right corner, since a hovered button would show its
        // hover fill instead of the idle colour.
        QTest::mouseMove(m_window.get(), QPoint(m_window->width() - 2, m_window->height() - 2));
        render();
        AppTestSupport::saveScreenshot(m_image, QStringLiteral("kit-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        const QColor content = theme.content();
        const double s = scale;

        // Accent button: 16s/7s insets, the accent fill; disabled at half opacity.
        QQuickItem *accent = item("accent");
        QCOMPARE(accent->property("leftPadding").toDouble(), 16 * s);
        QCOMPARE(accent->property("topPadding").toDouble(), 7 * s);
        const QRectF a = rect(accent);
        // 10s from the left lies inside the 16s inset, so the title's glyphs cannot be hit. At
        // zoom 2 that is 20 pixels in, with the text starting at 32.
        QVERIFY2(near(pixel({a.left() + 10 * s, a.center().y() - 8 * s}), theme.accent()),
                 qPrintable(text(pixel({a.left() + 10 * s, a.center().y() - 8 * s}))));
        const QRectF disabled = rect(item("accentDisabled"));
        // At half opacity the page shows through, so the expected colour is the accent mixed
        // evenly with the page.
        QVERIFY(near(pixel({disabled.left() + 10 * s, disabled.top() + 4 * s}), over(theme.accent(), 0.5, content)));

        // Outline button: a 1-pixel separator border at every zoom, nothing inside.
        const QRectF o = rect(item("outline"));
        QCOMPARE(item("outline")->property("leftPadding").toDouble(), 14 * s);
        // The sample sits on the edge row itself; the wider tolerance leaves room for blending
        // there.
        QVERIFY2(near(pixel({o.center().x(), o.top()}), theme.separator(), 12),
                 qPrintable(text(pixel({o.center().x(), o.top()}))));
        // Two rows down is past the border, where the page has to show through unchanged.
        QVERIFY(near(pixel({o.center().x(), o.top() + 2}), content));

        // Icon button: a 28s square.
        QQuickItem *star = item("iconStar");
        QCOMPARE(star->width(), 28 * s);
        QCOMPARE(star->height(), 28 * s);

        // Floating-panel buttons: titled ones keep 10 px side insets, icon-only
        // ones 8 px; top and bottom scale.
        QCOMPARE(item("hudTitled")->property("leftPadding").toDouble(), 10.0);
        QCOMPARE(item("hudIconOnly")->property("leftPadding").toDouble(), 8.0);
        QCOMPARE(item("hudTitled")->property("topPadding").toDouble(), 6 * s);

        // Key cap: the text plus 1s above and below, on the hud fill.
        QQuickItem *cap = item("keyCap");
        const QRectF k = rect(cap);
        QCOMPARE(cap->property("radius").toDouble(), 4 * s);
        // The fill is translucent, so it is mixed with the page by its own alpha. The sample is
        // just inside the left edge, 3 pixels in at zoom 1 and 5 at zoom 2.
        QVERIFY2(near(pixel({k.left() + 2 * s + 1, k.center().y()}), over(theme.hudFill(), content)),
                 qPrintable(text(pixel({k.left() + 2 * s + 1, k.center().y()}))));

        // Floating panel: hud fill inside, a 1-pixel hud border, the corner rounded by 12s.
        const QRectF h = rect(item("hudSurface"));
        QCOMPARE(item("hudSurface")->property("radius").toDouble(), 12 * s);
        QVERIFY2(near(pixel({h.center().x(), h.top()}), theme.hudBorder(), 12),
                 qPrintable(text(pixel({h.center().x(), h.top()}))));
        QVERIFY(near(pixel({h.left() + 4, h.center().y()}), theme.hud()));
        // One pixel in from both edges is outside the rounded corner: at zoom 1 the arc's centre
        // is 11 pixels away in each direction, about 15.6 in all, more than the radius of 12.
        if (dark) // in light the panel and the page are both white
            QVERIFY(!near(pixel({h.left() + 1, h.top() + 1}), theme.hud()));

        // Avatar: a disc of the selection colour, the initial at 0.4 of the size.
        const QRectF v = rect(item("avatar40"));
        QCOMPARE(v.size(), QSizeF(40, 40)); // the caller's size, not zoomed
        // 6 pixels in is 14 from the centre of a disc of radius 20, so within the disc, and left
        // of an initial about 16 pixels in size.
        QVERIFY(near(pixel({v.left() + 6, v.center().y()}), theme.selection()));
        // The corner is about 27 pixels from the centre, outside the disc, so the page shows.
        QVERIFY(near(pixel({v.left() + 1, v.top() + 1}), content));

        // Label chip: label colour at 18 % behind text in the label colour.
        QQuickItem *chip = item("chip");
        QCOMPARE(chip->property("radius").toDouble(), 5 * s);
        // Just the id is filled in, so the expected tint follows from the id and the look; the
        // gallery's chip has to come out in the same colour.
        LabelRecord label;
        label.id = QStringLiteral("Label_7");
        const QColor tint = LabelStyle::color(label, dark);
        const QRectF c = rect(chip);
        QVERIFY2(near(pixel({c.left() + 2 * s, c.center().y()}), over(tint, 0.18, content)),
                 qPrintable(text(pixel({c.left() + 2 * s, c.center().y()}))));

        // Flow layout: five chips in two lines, 6s apart.
        QQuickItem *flow = item("flow");
        const QList<QQuickItem *> chips = flow->childItems();
        QCOMPARE(chips.size(), 5);
        QCOMPARE(chips[1]->x(), chips[0]->width() + 6 * s);
        qreal lastY = 0;
        int lines = 1;
        // lastY is the top of the current line. A chip lower than that starts a new line, which
        // must begin at x 0 and sit one chip height plus 6s further down: with chips 20 high at
        // zoom 1, lines start at 0, 26 and 52.
        for (QQuickItem *each : chips) {
            if (each->y() > lastY) {
                ++lines;
                QCOMPARE(each->y(), lastY + chips[0]->height() + 6 * s);
                lastY = each->y();
                QCOMPARE(each->x(), 0.0);
            }
        }
        QVERIFY(lines >= 2);
    }

    // Emoji draw from the colour emoji font, not as boxes in the text's
    // own colour: the pizza and the party popper bring saturated pixels.
    void emojiDrawInColour()
    {
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
        render();
        const QRectF r = rect(item("emojiSubject"));
        AppTestSupport::saveScreenshot(m_image.copy(r.adjusted(-4, -4, 4, 4).toRect()), QStringLiteral("kit-emoji"));
        int coloured = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y) {
            for (int x = int(r.left()); x < int(r.right()); ++x) {
                const QColor c = pixel({qreal(x), qreal(y)});
                // Grey text has no saturation and drops out. The limit on value drops near-black
                // pixels, whose saturation means little: (10, 2, 2) has a saturation of 204 but a
                // value of 10.
                if (c.saturation() > 120 && c.value() > 80)
                    ++coloured;
            }
        }
        // Asks for more than 40 such pixels, so that a few tinted ones at glyph edges are not
        // enough.
        QVERIFY2(coloured > 40, qPrintable(QString::number(coloured)));
    }

    // The pointer over a button shows it, and a press shows more: the
    // outline button fills with the hover colour, then the selection colour;
    // the accent button darkens, then dims.
    void hoverAndPressStates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        QTest::newRow("outline, light") << "outline" << false;
        QTest::newRow("outline, dark") << "outline" << true;
        QTest::newRow("accent, light") << "accent" << false;
        QTest::newRow("accent, dark") << "accent" << true;
    }
    void hoverAndPressStates()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(dark);
        const Theme theme;
        render();
        QQuickItem *button = item(qPrintable(name));
        const QRectF r = rect(button);
        // Near the corner, within the insets of both buttons, so that the label is not sampled in
        // any of the three states.
        const QPointF inside(r.left() + 5, r.top() + 5);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The row before may have left the pointer on this same button, so it is moved off and the
        // idle state awaited first.
        QTest::mouseMove(m_window.get(), QPoint(m_window->width() - 2, m_window->height() - 2));
        QTRY_VERIFY(!button->property("hovered").toBool());
        render();
        const QColor idle = pixel(inside);
        QCursor::setPos(m_window->mapToGlobal(r.center().toPoint()));
        // Two moves to different points, so that at least one of them is a change of position for
        // the window.
        QTest::mouseMove(m_window.get(), r.center().toPoint() - QPoint(3, 3));
        QTest::mouseMove(m_window.get(), r.center().toPoint());
        QTRY_VERIFY(button->property("hovered").toBool());
        render();
        const QColor hovered = pixel(inside);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, r.center().toPoint());
        QTRY_VERIFY(button->property("pressed").toBool());
        render();
        const QColor pressed = pixel(inside);
        AppTestSupport::saveScreenshot(m_image.copy(r.adjusted(-8, -8, 8, 8).toRect()),
                                       QStringLiteral("kit-pressed-%1-%2").arg(name, dark ? "dark" : "light"));
        // Released ahead of the colour checks: a failed check returns at once and would leave the
        // button held down for the next row.
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, r.center().toPoint());
        const QColor content = theme.content();
        if (name == QLatin1String("outline")) {
            QVERIFY2(near(idle, content), qPrintable(text(idle)));
            QVERIFY2(near(hovered, theme.rowHover()), qPrintable(text(hovered)));
            QVERIFY2(near(pressed, theme.selection()), qPrintable(text(pressed)));
        } else {
            QVERIFY2(near(idle, theme.accent()), qPrintable(text(idle)));
            // darker(112) divides the colour's value by 1.12, so 224 becomes 200.
            QVERIFY2(near(hovered, theme.accent().darker(112)), qPrintable(text(hovered)));
            QVERIFY2(near(pressed, over(theme.accent(), 0.8, content)), qPrintable(text(pressed)));
        }
        // Guards against a theme whose states all match their own colours but look alike:
        // neighbouring states must differ by more than 3 in some channel.
        QVERIFY(!near(idle, hovered) && !near(hovered, pressed));
    }

    // Uses the starred icon, so that one grab shows both the hover fill near the edge and the
    // active colour in the middle.
    void hoverFillsIconButton()
    {
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
        const Theme theme;
        render(); // lays the gallery out at this zoom
        QQuickItem *star = item("iconStarred");
        const QRectF r = rect(star);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The X server's pointer and Qt's idea of it both over the button.
        QCursor::setPos(m_window->mapToGlobal(r.center().toPoint()));
        QTest::mouseMove(m_window.get(), r.center().toPoint() - QPoint(3, 3));
        QTest::mouseMove(m_window.get(), r.center().toPoint());
        QTRY_VERIFY(star->property("hovered").toBool());
        render();
        AppTestSupport::saveScreenshot(m_image.copy(r.adjusted(-8, -8, 8, 8).toRect()), QStringLiteral("kit-icon-hover"));
        // 3 pixels from the left edge is clear of the star, so this is the button's background.
        QVERIFY2(near(pixel({r.left() + 3, r.center().y()}), theme.selection()),
                 qPrintable(text(pixel({r.left() + 3, r.center().y()}))));
        // The active colour stays while hovered: the star's middle is that colour.
        QVERIFY2(near(pixel(r.center()), QColor(0xF5, 0xA6, 0x23), 16), qPrintable(text(pixel(r.center()))));
    }
};

QH_TEST(KitRenderTests)
#include "KitRenderTests.moc"
