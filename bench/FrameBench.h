#pragma once

#include "BenchSupport.h"
#include "Figures.h"

#include "shell/QuernholdApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// What the benchmarks that time the frames of the application's windows
// share. They are meant for Xvfb without a GPU (Mesa's llvmpipe).

// The process of such a benchmark, made first in main(). Without a display it
// runs the program again on an X server of its own, with its first argument.
// Every window draws on this thread (the basic render loop) without waiting
// for the screen's refresh, so that a frame takes the time of its work; the
// settings, data and caches are in a folder of this run's own.
class FrameBenchProcess {
public:
    FrameBenchProcess(int &argc, char **argv)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            const char *script = QH_WITH_XVFB;
            execl(script, script, argv[0], argc > 1 ? argv[1] : static_cast<char *>(nullptr),
                  static_cast<char *>(nullptr));
            std::perror("with-xvfb");
            std::exit(1);
        }
        qputenv("QSG_RENDER_LOOP", "basic");
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSwapInterval(0);
        QSurfaceFormat::setDefaultFormat(format);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(name, home_.filePath(QString::fromLatin1(name)).toUtf8());
        QuernholdApp::prepareProcess();
        application_ = std::make_unique<QApplication>(argc, argv);
    }

private:
    QTemporaryDir home_;
    std::unique_ptr<QApplication> application_;
};

// Counts a window's swaps and times each frame into `into` (when set): from
// the end of the animation tick that starts it to its swap, all of which runs
// on this thread with the basic render loop.
class FrameClock {
public:
    int swaps = 0;
    Figures *into = nullptr;

    explicit FrameClock(QQuickWindow *window)
    {
        clock_.start();
        tick_ = QObject::connect(window, &QQuickWindow::afterAnimating, window,
                                 [this] { started_ = clock_.nsecsElapsed(); });
        swap_ = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            ++swaps;
            if (into && started_ >= 0)
                into->ms.append(double(clock_.nsecsElapsed() - started_) / 1e6);
            started_ = -1;
        });
    }
    ~FrameClock()
    {
        QObject::disconnect(tick_);
        QObject::disconnect(swap_);
    }
    FrameClock(const FrameClock &) = delete;
    FrameClock &operator=(const FrameClock &) = delete;

    // Runs the event loop for `ms`.
    static void runFor(int ms) { runEventLoopFor(ms); }
    // The frames drawn while the event loop runs for `ms`.
    Figures framesFor(int ms)
    {
        Figures frames;
        into = &frames;
        runFor(ms);
        into = nullptr;
        return frames;
    }

private:
    QElapsedTimer clock_;
    qint64 started_ = -1;
    QMetaObject::Connection tick_;
    QMetaObject::Connection swap_;
};
