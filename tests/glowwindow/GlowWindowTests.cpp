/*
 * Draws the glow in real windows and checks the grabbed pixels and the frame count. One group
 * feeds engine frames into shader data and compares that data's picture, or its drawn part, with
 * the C++ formulas. The other loads a small QML scene and looks at the view as an application
 * would use it, at different zooms, switched off, and after fading out. Windows must be exposed
 * before they are grabbed, and fades are waited for by condition rather than by a fixed time.
 */
#include "FrameCounter.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "GlowPixelReference.h"

#include "VoiceGlowKit/VoiceGlow.h"
#include "VoiceGlowKit/VoiceGlowEngine.h"
#include "VoiceGlowKit/VoiceGlowLayerItem.h"
#include "VoiceGlowKit/VoiceGlowShaderData.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <memory>

// Refers to the statically linked plugin so that the linker keeps it; the scene's import of
// VoiceGlowKit depends on it.
Q_IMPORT_QML_PLUGIN(VoiceGlowKitPlugin)

namespace {

// The screenshot folder (QH_SCREENSHOT_DIR, else the current folder).
void keep(const QImage &image, const QString &name)
{
    QString folder = qEnvironmentVariable("QH_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::currentPath();
    // Creates the folder if needed. The result of saving is not checked, so an unwritable folder
    // does not fail a test.
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// A window with a content area wrapped by a glow, at an interface zoom, dark
// or light.
const char *glowScene = R"(
import QtQuick
import VoiceGlowKit
Rectangle {
    property real zoom: 1
    property bool dark: true
    width: 480 * zoom
    height: 320 * zoom
    color: "black"
    Item {
        width: 480
        height: 320
        scale: zoom
        transformOrigin: Item.TopLeft
        VoiceGlow {
            objectName: "glow"
            anchors.fill: parent
            type: "mobile"
            theme: dark ? "dark" : "light"
            colorVariant: "colorful"
            cornerRadius: 16
            level: 0.7
            options: ({ idle: 0.35, saturation: 2.0, strength: 1.0 })
            Rectangle { anchors.fill: parent; color: dark ? "#204060" : "#eef2f6" }
        }
    }
    Rectangle { objectName: "sentinel"; width: 2; height: 2; color: "black" }
}
)";

// These must equal the colours of the inner Rectangle in glowScene, since the tests compare
// untouched pixels with them exactly.
const QRgb darkContent = qRgb(0x20, 0x40, 0x60);
const QRgb lightContent = qRgb(0xee, 0xf2, 0xf6);

// How far two colours lie apart, over the three channels.
int distance(QRgb a, QRgb b)
{
    // Ranges from 0 to 765. Dark content against white gives 223 + 191 + 159 = 573.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The glow belongs to the item tree shown by the view, so the pointer is good only while the view
// lives. It stays null when the scene fails to load, which is why tests check it first.
struct Scene {
    std::unique_ptr<QQuickView> view;
    VoiceGlow *glow = nullptr;
};

// Loads the scene and shows it without waiting for exposure, which is left to the caller. The
// active state is set before showing, so the first frame already has it.
Scene showScene(double zoom, bool active, bool dark = true)
{
    Scene scene;
    scene.view = std::make_unique<QQuickView>();
    QQmlComponent component(scene.view->engine());
    component.setData(glowScene, QUrl(QStringLiteral("qrc:/glowwindow/Scene.qml")));
    if (!component.isReady()) {
        qWarning() << component.errors();
        return scene;
    }
    // Creating the root here allows zoom and dark to be given as initial properties, so bindings
    // on them start from the right values instead of the defaults.
    auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties({{"zoom", zoom}, {"dark", dark}}));
    scene.view->setContent(QUrl(), &component, root);
    scene.glow = root->findChild<VoiceGlow *>(QStringLiteral("glow"));
    scene.glow->setActive(active);
    scene.view->show();
    return scene;
}

} // namespace

// The glow as drawn in a real window: the shader's pixels against their C++
// reference, where the glow shows, and the frame clock.
class GlowWindowTests : public QObject {
    Q_OBJECT
private slots:
    // Stops the run early if the renderer is unsuitable: when this function fails, Qt Test skips
    // the other tests. The probe has to be exposed before it is asked, because the scene graph
    // sets up its graphics interface only with the window.
    void initTestCase()
    {
        QQuickView probe;
        probe.setSource(QUrl());
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        // Custom shaders need a hardware-style renderer; Mesa's rasterizer is one.
        QCOMPARE(probe.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }

    void shaderPixelsMatchTheReference_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("mood");
        QTest::newRow("dark, speaking") << true << 0.8 << false;
        QTest::newRow("light, quiet, with a mood") << false << 0.1 << true;
    }

    // Gives the same shader data to the window and to glowPixel, so a difference can come only
    // from the drawing, not from the engine. A sparse grid of 45 columns by 37 rows is compared,
    // channel by channel.
    void shaderPixelsMatchTheReference()
    {
        QFETCH(bool, dark);
        QFETCH(double, level);
        QFETCH(bool, mood);
        const QSize size(400, 260);
        VoiceGlowOptions options;
        options.idle = 0.35;
        options.scale = 1.6;
        const VoiceGlowConfig config = VoiceGlowConfig::resolve(VoiceGlowType::mobile, dark, options,
                                                                VoiceGlowColorVariant::colorful, 16, false);
        VoiceGlowEngine engine;
        VoiceGlowInput input;
        input.level = level;
        input.active = true;
        if (mood)
            input.mood = VoiceMood::happy;
        VoiceGlowFrame frame;
        // Forty steps of 0.03 s bring the engine to 1.17 s, by which time the fade in must be
        // complete.
        for (int i = 0; i < 40; ++i)
            frame = engine.step(i * 0.03, input, config, size);
        QCOMPARE(frame.presence, 1.0);
        const VoiceGlowShaderData data = VoiceGlowShaderData::make(frame, config, size);

        QQuickView view;
        view.setColor(Qt::black);
        view.resize(size);
        // The parent given here owns the item, so it goes away with the window.
        auto *layers = new VoiceGlowLayerItem(view.contentItem());
        layers->setArea(size);
        layers->show(data);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.grabWindow();
        keep(image, QStringLiteral("glow-reference-%1").arg(dark ? "dark" : "light"));
        // Holds only at a device pixel ratio of 1, which the loop below needs to use one x and y
        // for both the image and the formula.
        QCOMPARE(image.size(), size);

        int lit = 0;
        int worst = 0;
        QString where;
        for (int y = 2; y < size.height(); y += 7) {
            for (int x = 1; x < size.width(); x += 9) {
                // Pixel centres; over black the premultiplied colour shows as is.
                const auto expected = glowPixel(data, float(x) + 0.5f, float(y) + 0.5f);
                const QRgb actual = image.pixel(x, y);
                const int channels[3] = {qRed(actual), qGreen(actual), qBlue(actual)};
                for (int k = 0; k < 3; ++k) {
                    // Rounds the expected value to the 8 bits of the image: 0.5 becomes 128.
                    // Limiting it first matches what a window can store.
                    const int want = int(std::lround(std::clamp(expected[size_t(k)], 0.0f, 1.0f) * 255));
                    const int diff = std::abs(channels[k] - want);
                    if (diff > worst) {
                        worst = diff;
                        where = QStringLiteral("(%1, %2) channel %3: %4 vs %5").arg(x).arg(y).arg(k).arg(channels[k]).arg(want);
                    }
                }
                lit += expected[3] > 0.05f;
            }
        }
        // Four levels of 255 are allowed for differences in precision and rounding; the message
        // names the worst sample.
        QVERIFY2(worst <= 4, qPrintable(where));
        QVERIFY2(lit > 100, qPrintable(QString::number(lit))); // the comparison saw the glow, not only black
    }

    // The window draws only the part of the area that drawn() gives: every
    // pixel the shader's formulas light lies inside it.
    void everyLitPixelLiesInTheDrawnPart_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("mood");
        QTest::addColumn<double>("offset");
        const int mobile = int(VoiceGlowType::mobile);
        const int standard = int(VoiceGlowType::standard);
        const int pill = int(VoiceGlowType::pill);
        QTest::newRow("window, overlay, loud") << QSize(1920, 1080) << mobile << true << 2.6 << 1.0 << false << 0.0;
        QTest::newRow("window, overlay, quiet, light")
            << QSize(1920, 1080) << mobile << false << 2.6 << 0.05 << false << 0.0;
        QTest::newRow("window, overlay, mood, sideways")
            << QSize(1280, 800) << mobile << true << 2.6 << 0.7 << true << 0.8;
        QTest::newRow("small, standard") << QSize(400, 260) << standard << true << 1.0 << 0.8 << false << -0.6;
        QTest::newRow("narrow, pill, light") << QSize(240, 400) << pill << false << 1.6 << 0.9 << true << 0.0;
    }

    // Steps the engine through three seconds at 30 frames a second and checks six of the 90
    // frames: 14, 29, 44, 59, 74 and 89. The others still have to be stepped, as each frame builds
    // on the engine's earlier state. In a checked frame every third pixel in both directions is
    // computed by the formulas alone, without a window.
    void everyLitPixelLiesInTheDrawnPart()
    {
        QFETCH(QSize, size);
        QFETCH(int, type);
        QFETCH(bool, dark);
        QFETCH(double, scale);
        QFETCH(double, level);
        QFETCH(bool, mood);
        QFETCH(double, offset);
        VoiceGlowOptions options;
        options.idle = 0.35;
        options.scale = scale;
        options.saturation = 2.0;
        const VoiceGlowConfig config =
            VoiceGlowConfig::resolve(VoiceGlowType(type), dark, options, VoiceGlowColorVariant::colorful, 16, false);
        VoiceGlowEngine engine;
        VoiceGlowInput input;
        input.active = true;
        input.motion = VoiceGlowMotion(0, offset, 0, 0, 0);
        if (mood)
            input.mood = VoiceMood::happy;
        int lit = 0;
        for (int i = 0; i < 90; ++i) {
            // A level that swings, so that the glow grows and shrinks.
            input.level = level * (0.6 + 0.4 * std::sin(i * 0.4));
            const VoiceGlowFrame frame = engine.step(i / 30.0, input, config, size);
            if (i % 15 != 14)
                continue;
            const VoiceGlowShaderData data = VoiceGlowShaderData::make(frame, config, size);
            const QRectF drawn = data.drawn();
            for (int y = 0; y < size.height(); y += 3) {
                for (int x = 0; x < size.width(); x += 3) {
                    const float px = float(x) + 0.5f;
                    const float py = float(y) + 0.5f;
                    const std::array<float, 4> pixel = glowPixel(data, px, py);
                    // No tolerance here: a pixel counts as lit as soon as one channel is above
                    // zero, however faint, because cutting it off would already change the
                    // picture.
                    if (pixel[3] <= 0 && pixel[0] <= 0 && pixel[1] <= 0 && pixel[2] <= 0)
                        continue;
                    ++lit;
                    QVERIFY2(drawn.contains(QPointF(px, py)),
                             qPrintable(QStringLiteral("frame %1: (%2, %3) lit, drawn part %4,%5 %6x%7")
                                            .arg(i)
                                            .arg(x)
                                            .arg(y)
                                            .arg(drawn.x())
                                            .arg(drawn.y())
                                            .arg(drawn.width())
                                            .arg(drawn.height())));
                }
            }
        }
        QVERIFY2(lit > 100, qPrintable(QString::number(lit))); // the glow showed
    }

    void glowShowsAlongTheEdgeAtEachZoom_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("dark");
        QTest::newRow("zoom 1.0, dark") << 1.0 << true;
        QTest::newRow("zoom 2.0, dark") << 2.0 << true;
    }

    // Looks at a fully faded-in glow through the scene's own coordinates, so the same positions
    // are checked at both zooms.
    void glowShowsAlongTheEdgeAtEachZoom()
    {
        QFETCH(double, zoom);
        QFETCH(bool, dark);
        Scene scene = showScene(zoom, true, dark);
        QVERIFY(scene.glow);
        QVERIFY(QTest::qWaitForWindowExposed(scene.view.get()));
        // The glow fades in, so grabbing sooner could catch it too weak for the threshold below.
        QVERIFY(spinUntil([&] { return scene.glow->presence() >= 1.0; }));
        const QImage image = scene.view->grabWindow();
        keep(image, QStringLiteral("glow-zoom-%1-%2").arg(zoom).arg(dark ? "dark" : "light"));
        QCOMPARE(image.size(), QSize(int(480 * zoom), int(320 * zoom)));
        const QRgb content = dark ? darkContent : lightContent;
        // Converts scene positions to pixels: (0.5, 319.5) is pixel (0, 319) at zoom 1 and (1,
        // 639) at zoom 2, inside the bottom left corner both times.
        auto at = [&](double x, double y) { return image.pixel(int(x * zoom), int(y * zoom)); };
        // Along the bottom edge the glow shows well apart from the content.
        int strongest = 0;
        // Samples ten units above the bottom and well away from the corners. Taking the strongest
        // lets the glow vary along the edge; 150 means an average of 50 per channel.
        for (int x = 100; x < 380; x += 5)
            strongest = std::max(strongest, distance(at(x, 310), content));
        QVERIFY2(strongest > 150, qPrintable(QString::number(strongest)));
        // The top of the content shows unchanged.
        QCOMPARE(at(240, 20), content);
        QCOMPARE(at(60, 40), content);
        // Stronger toward the edge, column by column.
        QVERIFY(distance(at(240, 300), content) > distance(at(240, 200), content));
        // The rounded corners clip the glow: the corner pixel keeps the content.
        QCOMPARE(at(0.5, 319.5), content);
    }

    // The window does draw here, yet the glow's clock must not count a single frame. The row at
    // 318 lies just above the bottom edge, where an active glow would show.
    void nothingIsDrawnWhileInactive()
    {
        Scene scene = showScene(1, false);
        QVERIFY(scene.glow);
        QVERIFY(QTest::qWaitForWindowExposed(scene.view.get()));
        const QImage image = scene.view->grabWindow();
        keep(image, QStringLiteral("glow-inactive"));
        const QRgb content = darkContent;
        for (int x = 10; x < 480; x += 40)
            QCOMPARE(image.pixel(x, 318), content);
        QCOMPARE(scene.glow->frameCount(), 0);
        QCOMPARE(scene.glow->presence(), 0.0);
    }

    // Once the glow has faded out the clock stands still: frames the window
    // draws for other reasons do not step it.
    void frameClockStopsAfterTheFadeOut()
    {
        Scene scene = showScene(1, true);
        QVERIFY(scene.glow);
        QVERIFY(QTest::qWaitForWindowExposed(scene.view.get()));
        // Proves that the clock was ticking before the glow is turned off; otherwise a clock that
        // never started would pass.
        QVERIFY(spinUntil([&] { return scene.glow->frameCount() > 10; }));
        scene.glow->setActive(false);
        // Switching off only begins the fade, so the count may still grow until running() turns
        // false. Reading it earlier would make the later comparison fail.
        QVERIFY(spinUntil([&] { return !scene.glow->running(); }));
        const int frames = scene.glow->frameCount();
        // Sentinel: another item changes and the window draws a frame.
        FrameCounter swapped(scene.view.get());
        auto *sentinel = scene.view->rootObject()->findChild<QQuickItem *>(QStringLiteral("sentinel"));
        sentinel->setProperty("color", QColor(Qt::white));
        QVERIFY(swapped.wait());
        QCOMPARE(scene.glow->frameCount(), frames);
        const QImage image = scene.view->grabWindow();
        QCOMPARE(image.pixel(240, 316), darkContent);
        // Turning it on again resumes the clock.
        scene.glow->setActive(true);
        // Measured from the count at the standstill, so frames from before the pause cannot
        // satisfy it.
        QVERIFY(spinUntil([&] { return scene.glow->frameCount() > frames + 3; }));
    }
};

QH_TEST(GlowWindowTests)
#include "GlowWindowTests.moc"
