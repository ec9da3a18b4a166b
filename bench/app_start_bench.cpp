// Start-up of the application: from process start to the first frame of the
// main window (median of several starts), the memory the idle process holds
// afterwards, and the processor share the welcome screen takes over 10 s
// while nothing happens (its drifting dots included). The same memory and idle
// figures of a bare Qt Quick window, drawn the same way, give their floor.
// Needs a display: scripts/bench.sh runs it on its own Xvfb server.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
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

// Resident memory of a process's mappings of files whose path holds one of
// `names`, in MB, from /proc.
double residentMegabytesOf(qint64 pid, const QList<QByteArray> &names)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    double kilobytes = 0;
    bool counting = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.at(0) >= 'A' && line.at(0) <= 'Z') {
            if (counting && line.startsWith("Rss:"))
                kilobytes += line.mid(4).trimmed().split(' ').front().toDouble();
            continue;
        }
        // A mapping's header: address range, permissions, offset, device, inode, path.
        counting =
            std::any_of(names.begin(), names.end(), [&line](const QByteArray &name) { return line.contains(name); });
    }
    return kilobytes / 1024.0;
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

// A program started with its own empty user folders, up to its first frame.
// `cache`, when given, is its cache folder instead: kept from one start to the
// next as on a user's machine, where the compiled shaders wait in it.
struct Started {
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    double firstFrameMs = -1;

    ~Started()
    {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

std::unique_ptr<Started> start(const QString &program, const QStringList &arguments, const QString &cache = {})
{
    auto started = std::make_unique<Started>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = started->home->filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(name), folder);
    }
    if (!cache.isEmpty())
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    QProcess &process = *started->process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        std::printf("app_start_bench: cannot start %s\n", qPrintable(program));
        return nullptr;
    }
    bool shown = false;
    while (!shown && timer.elapsed() < 20000) {
        if (!process.waitForReadyRead(20000))
            break;
        shown = process.readAllStandardOutput().contains("first frame");
    }
    if (!shown) {
        std::printf("app_start_bench: no first frame from %s: %s\n", qPrintable(program),
                    process.readAllStandardError().constData());
        return nullptr;
    }
    started->firstFrameMs = double(timer.nsecsElapsed()) / 1e6;
    return started;
}

struct Idle {
    double processorShare = -1; // percent of one core
    double residentMegabytes = -1;
    double webEngineMegabytes = -1; // of it, the web engine's libraries
    double openGLMegabytes = -1;    // of it, Mesa's OpenGL and its compiler
};

// Lets start-up work settle, then measures a window left alone for 10 s.
Idle idle(const Started &started)
{
    const qint64 pid = started.process->processId();
    QThread::msleep(2000);
    const double before = processorMilliseconds(pid);
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(10000);
    const double used = processorMilliseconds(pid) - before;
    return {used * 100.0 / double(timer.elapsed()), residentMegabytes(pid),
            residentMegabytesOf(pid, {"libQt6WebEngine"}),
            residentMegabytesOf(pid, {"_dri.so", "libLLVM", "libgallium", "libGLX_mesa", "libglapi"})};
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
    const QTemporaryDir cache;
    std::vector<double> starts;
    std::vector<double> memory;
    std::vector<double> processor;
    for (int run = 0; run < runs; ++run) {
        const std::unique_ptr<Started> started = start(program, {QStringLiteral("--report-first-frame")}, cache.path());
        if (!started)
            return 1;
        if (run == 0)
            std::printf("first start, with an empty cache: %.0f ms to the first frame\n", started->firstFrameMs);
        starts.push_back(started->firstFrameMs);
        processor.push_back(processorMilliseconds(started->process->processId()));
        // Idle: let start-up work settle, then read the resident size.
        QThread::msleep(1500);
        memory.push_back(residentMegabytes(started->process->processId()));
    }
    std::sort(starts.begin(), starts.end());
    std::sort(memory.begin(), memory.end());
    std::sort(processor.begin(), processor.end());
    std::printf("start to first frame of the main window: median %.0f ms (min %.0f, max %.0f; %d starts, caches kept; "
                "limit 600 ms)\n",
                starts[runs / 2], starts.front(), starts.back(), runs);
    // On a busy machine the wall time waits for processors; the processor time
    // used up to the first frame tells what the start itself costs.
    std::printf("processor time used up to the first frame: median %.0f ms\n", processor[runs / 2]);
    std::printf("idle resident memory: median %.1f MB (max %.1f; limit 100 MB)\n", memory[runs / 2], memory.back());

    const std::unique_ptr<Started> welcome = start(program, {QStringLiteral("--report-first-frame")}, cache.path());
    const std::unique_ptr<Started> bare = start(QStringLiteral(QH_BARE_WINDOW_EXE), {});
    if (!welcome || !bare)
        return 1;
    const Idle shown = idle(*welcome);
    const Idle least = idle(*bare);
    std::printf(
        "welcome screen left alone for 10 s: %.2f%% of a core (limit 2%%), resident memory %.1f MB (limit 100 MB; "
        "of it the web engine's libraries %.1f MB, Mesa's OpenGL %.1f MB)\n",
        shown.processorShare, shown.residentMegabytes, shown.webEngineMegabytes, shown.openGLMegabytes);
    std::printf("a bare Qt Quick window drawn the same way: %.0f ms to the first frame, %.2f%% of a core, resident "
                "memory %.1f MB (of it Mesa's OpenGL %.1f MB)\n",
                bare->firstFrameMs, least.processorShare, least.residentMegabytes, least.openGLMegabytes);
    return 0;
}
