// The onboarding's later steps, without a window:
// - the last step over a 100,000-conversation inbox: dates read to counts
//   shown (sort, six row counts and the summary; median; target 100 ms), and
//   a change of cutoff to its new counts (median; target 16 ms);
// - one frame of the confetti and of the preview's desktop, painted on the
//   CPU at 1400x900 points at zoom 1.0 and 2.0 (p99; target 16 ms); these are
//   what the scene graph uploads as textures, so they bound those frames on a
//   machine without a GPU;
// - the process's resident memory at the end (target 200 MB).
// The typing card, the banner and the cross-fade are plain scene-graph items
// whose frame time needs a window; they are not measured here.
//
// Usage: onboarding_preview_bench [RUNS]   (default 60)

#include "BenchSupport.h"
#include "Figures.h"

#include "runtime/Tasks.h"
#include "ui/onboarding/ConfettiView.h"
#include "ui/onboarding/DesktopBackground.h"
#include "ui/onboarding/ZeroStepModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>

namespace {

constexpr int conversations = 100'000;

void print(const char *what, const Figures &figures, const char *target)
{
    std::printf("%-52s median %8.3f ms  p99 %8.3f ms  (%s)\n", what, figures.median(), figures.percentile(0.99),
                target);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
    std::printf("%-52s %8.1f MB  (target <= 200 MB)\n", "resident memory",
                residentMegabytes(QCoreApplication::applicationPid()));
    return 0;
}
