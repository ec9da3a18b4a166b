// Figures of the voice glow: the engine's work per display frame, and one
// 1920x1080 frame of the glow drawn through OpenGL by Mesa's software
// rasterizer (the machines have no GPU). Without a display the program runs
// itself again on an X server of its own.
#include "VoiceGlowKit/VoiceGlow.h"
#include "VoiceGlowKit/VoiceGlowEngine.h"
#include "VoiceGlowKit/VoiceGlowLayerItem.h"
#include "VoiceGlowKit/VoiceGlowShaderData.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// The application's overlay: the mobile glow at scale 2.6, dark.
VoiceGlowConfig overlayConfig()
{
    VoiceGlowOptions options;
    options.idle = 0.35;
    options.scale = 2.6;
    options.saturation = 2.0;
    options.strength = 1.0;
    return VoiceGlowConfig::resolve(VoiceGlowType::mobile, true, options, VoiceGlowColorVariant::colorful, 16, false);
}

void engineFigures()
{
    const VoiceGlowConfig config = overlayConfig();
    const QSizeF size(1920, 1080);
    VoiceGlowEngine engine;
    const int steps = 200000;
    volatile double sink = 0; // keeps the work from being optimised away
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < steps; ++i) {
        VoiceGlowInput input;
        input.active = true;
        input.level = 0.5 + 0.5 * std::sin(i * 0.01);
        // A mood that comes and goes keeps the OKLab mixing in the figure.
        if ((i / 600) % 2 == 0)
            input.mood = VoiceMood::happy;
        const VoiceGlowFrame frame = engine.step(i / 60.0, input, config, size);
        sink = sink + frame.glow;
    }
    const double stepMicros = double(timer.nsecsElapsed()) / 1000 / steps;
    timer.restart();
    VoiceGlowFrame frame;
    for (int i = 0; i < steps / 10; ++i) {
        VoiceGlowInput input;
        input.active = true;
        input.level = 0.7;
        input.mood = VoiceMood::calm;
        frame = engine.step((steps + i) / 60.0, input, config, size);
        sink = sink + double(VoiceGlowShaderData::make(frame, config, size).area[3]);
    }
    const double frameMicros = double(timer.nsecsElapsed()) / 1000 / (steps / 10);
    std::printf("engine step per frame: %.2f us (limit 50 us)\n", stepMicros);
    std::printf("engine step and shader data per frame: %.2f us (limit 50 us)\n", frameMicros);
}

// Mean time of `frames` frames of `window`, each one asked for as soon as the
// last was on screen.
double meanFrameMillis(QQuickWindow &window, QQuickItem *item, int frames)
{
    int swapped = 0;
    QElapsedTimer timer;
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        if (++swapped == 1)
            timer.start(); // the first frame also builds the pipeline
        if (swapped > frames) {
            loop.quit();
            return;
        }
        if (item)
            item->update();
        window.update();
    });
    window.update();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return double(timer.nsecsElapsed()) / 1e6 / std::max(swapped - 1, 1);
}

int renderFigures()
{
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(1920, 1080);
    window.show();
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
        std::printf("note: the scene graph does not draw with OpenGL here\n");
    const double empty = meanFrameMillis(window, nullptr, 60);

    const VoiceGlowConfig config = overlayConfig();
    VoiceGlowEngine engine;
    VoiceGlowInput input;
    input.active = true;
    input.level = 1.0;
    VoiceGlowFrame frame;
    for (int i = 0; i < 120; ++i)
        frame = engine.step(i / 60.0, input, config, QSizeF(1920, 1080));
    auto *layers = new VoiceGlowLayerItem(window.contentItem());
    layers->setArea(QSizeF(1920, 1080));
    layers->show(VoiceGlowShaderData::make(frame, config, QSizeF(1920, 1080)));
    std::printf("empty 1920x1080 window frame: %.2f ms\n", empty);
    for (double detail : {1.0, 0.5, VoiceGlow::detail}) {
        layers->setDetail(detail);
        const double glow = meanFrameMillis(window, layers, 40);
        std::printf("1920x1080 glow frame at full level, drawn at %g of the size%s: %.2f ms (limit 16 ms), %.1f "
                    "frames a second\n",
                    detail, detail == VoiceGlow::detail ? " (as the glow view draws it)" : "", glow, 1000 / glow);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        const char *script = QH_WITH_XVFB;
        execl(script, script, argv[0], static_cast<char *>(nullptr));
        std::perror("with-xvfb");
        return 1;
    }
    // One thread draws and times the frames.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    engineFigures();
    return renderFigures();
}
