// Start-up of the application: from process start to the first frame of the
// main window (median of several starts), and the memory the idle process
// holds afterwards. Needs a display: scripts/bench.sh runs it on its own Xvfb
// server. Prints both figures.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// Resident memory of a process in MB, from /proc.
double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return -1;
}

// Processor time a process has used so far, in ms (user + system), from /proc.
double processorMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral(QH_APP_EXE);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::printf("app_start_bench: no display; run it through scripts/with-xvfb.sh\n");
        return 1;
    }
    constexpr int runs = 9;
    std::vector<double> starts;
    std::vector<double> memory;
    std::vector<double> processor;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = home.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QString::fromLatin1(name), folder);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        process.start(program, {QStringLiteral("--report-first-frame")});
        if (!process.waitForStarted(10000)) {
            std::printf("app_start_bench: cannot start %s\n", qPrintable(program));
            return 1;
        }
        bool shown = false;
        while (!shown && timer.elapsed() < 20000) {
            if (!process.waitForReadyRead(20000))
                break;
            shown = process.readAllStandardOutput().contains("first frame");
        }
        if (!shown) {
            std::printf("app_start_bench: no first frame: %s\n", process.readAllStandardError().constData());
            return 1;
        }
        starts.push_back(double(timer.nsecsElapsed()) / 1e6);
        processor.push_back(processorMilliseconds(process.processId()));
        // Idle: let start-up work settle, then read the resident size.
        QThread::msleep(1500);
        memory.push_back(residentMegabytes(process.processId()));
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    std::sort(starts.begin(), starts.end());
    std::sort(memory.begin(), memory.end());
    std::sort(processor.begin(), processor.end());
    std::printf("start to first frame of the main window: median %.0f ms (min %.0f, max %.0f; %d starts; limit 600 ms)\n",
                starts[runs / 2], starts.front(), starts.back(), runs);
    // On a busy machine the wall time waits for processors; the processor time
    // used up to the first frame tells what the start itself costs.
    std::printf("processor time used up to the first frame: median %.0f ms\n", processor[runs / 2]);
    std::printf("idle resident memory: median %.1f MB (max %.1f; limit 200 MB)\n", memory[runs / 2], memory.back());
    return 0;
}
