// The onboarding's later steps:
// - the last step over a 100,000-conversation inbox: dates read to counts
//   shown (sort, six row counts and the summary; median; target 100 ms), and
//   a change of cutoff to its new counts (median; target 16 ms);
// - one frame of the confetti and of the preview's desktop, painted on the
//   CPU at 1400x900 points at zoom 1.0 and 2.0 (p99; target 16 ms); these are
//   what the scene graph uploads as textures;
// - in a 1400x900 window at zoom 1.0 and 2.0, the time each frame takes (from
//   the end of the animation tick to the swap; p99; target 16 ms) while the
//   preview cross-fades between its windows, the typing card types its reply,
//   the sample banner is delivered, and the confetti falls over it;
// - the process's resident memory at the end (target 200 MB).
// Meant for Xvfb without a GPU (Mesa's llvmpipe): without a display it runs
// itself on an X server of its own.
//
// Usage: onboarding_preview_bench [RUNS]   (default 60)

#include "FrameBench.h"

#include "runtime/Tasks.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/onboarding/ConfettiView.h"
#include "ui/onboarding/DesktopBackground.h"
#include "ui/onboarding/ZeroStepModel.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>

#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

constexpr int conversations = 100'000;

void print(const char *what, const Figures &figures, const char *target)
{
    std::printf("%-52s median %8.3f ms  p99 %8.3f ms  (%s)\n", what, figures.median(), figures.percentile(0.99),
                target);
}

void printFrames(const QString &what, double zoom, const Figures &frames)
{
    const QByteArray name = QStringLiteral("%1, zoom %2").arg(what).arg(zoom, 0, 'f', 1).toUtf8();
    std::printf("%-52s p99 %8.3f ms  max %8.3f ms  %5d frames  (target p99 <= 16 ms)\n", name.constData(),
                frames.percentile(0.99), frames.percentile(1.0), int(frames.ms.size()));
}

// The preview in a window, stepped through what moves in it.
bool windowFrames(QuernholdApp &app, int runs)
{
    QQmlComponent component(&app.engine());
    component.setData(R"(
        import QtQuick
        import Quernhold
        Window {
            id: win
            property alias preview: preview
            property bool confetti: false
            width: 1400; height: 900; visible: true
            OnboardingPreview {
                id: preview
                anchors.fill: parent
                draftsEnabled: true
                accountName: "Ada Lovelace"
                enabledLabels: ["To Do", "Urgent", "Follow Up"]
                labelOptions: [{name: "To Do", backgroundColor: "#4a86e8"},
                               {name: "Urgent", backgroundColor: "#e66550"},
                               {name: "Follow Up", backgroundColor: "#a479e2"}]
            }
            Loader {
                anchors.fill: parent
                active: win.confetti
                sourceComponent: ConfettiView {
                    id: burst
                    duration: 4
                    FrameAnimation { running: true; onTriggered: burst.update() }
                }
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        std::fprintf(stderr, "onboarding_preview_bench: %s\n", qPrintable(component.errorString()));
        return false;
    }
    spin([&] { return window->isExposed(); }, 10000);
    FrameClock frames(window);
    QObject *preview = object->property("preview").value<QObject *>();
    const int rounds = std::max(1, runs / 20);
    for (const double zoom : {1.0, 2.0}) {
        InterfaceZoom::shared().setScale(zoom);
        Figures fades;
        Figures typing;
        Figures banner;
        Figures confetti;
        for (int round = 0; round < rounds; ++round) {
            preview->setProperty("step", QStringLiteral("labels"));
            frames.runFor(500);
            // Into the drafts window (a cross-fade), then its reply types.
            preview->setProperty("step", QStringLiteral("drafts"));
            fades.ms.append(frames.framesFor(350).ms);
            typing.ms.append(frames.framesFor(3000).ms);
            preview->setProperty("step", QStringLiteral("notifications"));
            fades.ms.append(frames.framesFor(350).ms);
            banner.ms.append(frames.framesFor(4000).ms);
            preview->setProperty("step", QStringLiteral("zero"));
            fades.ms.append(frames.framesFor(350).ms);
            object->setProperty("confetti", true);
            confetti.ms.append(frames.framesFor(4000).ms);
            object->setProperty("confetti", false);
        }
        printFrames(QStringLiteral("window: preview cross-fade"), zoom, fades);
        printFrames(QStringLiteral("window: typing card"), zoom, typing);
        printFrames(QStringLiteral("window: banner delivery"), zoom, banner);
        printFrames(QStringLiteral("window: confetti over the preview"), zoom, confetti);
    }
    InterfaceZoom::shared().setScale(1.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    FrameBenchProcess process(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    // Dates spread over two years, unsorted as a database read gives them.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    QList<double> dates;
    QRandomGenerator random(7);
    for (int i = 0; i < conversations; ++i)
        dates.append(now - random.generateDouble() * 2 * 365 * 86400);

    Figures loaded;
    Figures changed;
    for (int run = 0; run < runs; ++run) {
        ZeroStepModel step;
        step.setCalendar(Calendar(QStringLiteral("UTC"), QStringLiteral("en_US")));
        // A copy per run, as each database read gives a fresh list.
        step.setLoader([&]() -> QCoro::Task<QList<double>> { co_return QList<double>(dates); });
        SyncStatus synced = SyncStatus::idle;
        synced.isInitialSync = false;
        step.setStatus(synced);
        QElapsedTimer timer;
        timer.start();
        step.setActive(true);
        spin([&] { return step.loaded(); });
        qint64 sum = 0;
        for (int row = 0; row < step.rowCount(); ++row)
            sum += step.data(step.index(row), ZeroStepModel::CountRole).toLongLong();
        const QString summary = step.summary();
        loaded.ms.append(elapsedMs(timer));
        timer.restart();
        step.choose(run % 2 ? QStringLiteral("month") : QStringLiteral("day"));
        for (int row = 0; row < step.rowCount(); ++row)
            sum += step.data(step.index(row), ZeroStepModel::CountRole).toLongLong();
        const QString after = step.summary();
        changed.ms.append(elapsedMs(timer));
        if (sum < 0 || summary.isEmpty() || after.isEmpty())
            return 1;
    }
    print("dates read to counts shown (100,000)", loaded, "target median <= 100 ms");
    print("cutoff change to new counts", changed, "target median <= 16 ms");

    for (const double zoom : {1.0, 2.0}) {
        QImage frame(int(1400 * zoom), int(900 * zoom), QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(zoom);
        ConfettiView confetti;
        Figures confettiFrames;
        for (int i = 0; i < runs * 4; ++i) {
            const double t = 0.05 + 3.9 * i / (runs * 4);
            frame.fill(Qt::transparent);
            QElapsedTimer timer;
            timer.start();
            QPainter painter(&frame);
            confetti.paintAt(&painter, t, 1400, 900);
            painter.end();
            confettiFrames.ms.append(elapsedMs(timer));
        }
        Figures desktop;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            QPainter painter(&frame);
            DesktopBackground::draw(&painter, 1400, 900, i % 2);
            painter.end();
            desktop.ms.append(elapsedMs(timer));
        }
        const QByteArray confettiName = QStringLiteral("confetti frame, zoom %1").arg(zoom, 0, 'f', 1).toUtf8();
        const QByteArray desktopName = QStringLiteral("preview desktop repaint, zoom %1").arg(zoom, 0, 'f', 1).toUtf8();
        print(confettiName.constData(), confettiFrames, "target p99 <= 16 ms");
        print(desktopName.constData(), desktop, "drawn once per size or look change");
    }
    {
        QuernholdApp app(nullptr);
        if (!windowFrames(app, runs))
            return 1;
    }
    std::printf("%-52s %8.1f MB  (target <= 200 MB)\n", "resident memory",
                residentMegabytes(QCoreApplication::applicationPid()));
    return 0;
}
