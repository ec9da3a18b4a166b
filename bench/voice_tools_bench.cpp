// The voice tools over a large account:
// - the list tool and the search tool, 25 conversations (median; target 100 ms);
// - "read_thread" of a conversation of 50 messages (median; target 50 ms);
// - "mark_done" to its conversation leaving the shown inbox page (median;
//   target 16 ms), each run taken back with the tools' undo;
// - the mail window at 1920 by 1080 over that account with the voice glow on
//   and its level swinging: the time between one frame's swap and the next's
//   as the window draws frame after frame (p99; target 16 ms), with the GUI
//   thread's and the whole process's CPU time per frame (the software
//   rasterizer draws on threads of its own), which depend less on the load
//   of a shared machine.
// Meant for Xvfb without a GPU (Mesa's llvmpipe): without a display it runs
// itself on an X server of its own.
//
// The database holds 100,000 generated messages and one conversation of 50,
// built once and kept in the temporary folder ($TMPDIR/quernhold-voice-tools-bench).
//
// Usage: voice_tools_bench [RUNS]   (default 40)

#include "BenchAccount.h"
#include "Figures.h"
#include "FrameBench.h"

#include "account/Backend.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"
#include "ui/voice/VoiceTools.h"

#include "VoiceGlowKit/VoiceGlow.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <functional>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)
Q_IMPORT_QML_PLUGIN(VoiceGlowKitPlugin)

namespace {

constexpr qint64 messageCount = 100'000;
constexpr int longThread = 50;
constexpr quint64 seed = 23;
const QString userId = QStringLiteral("bench-user");
const QString longId = QStringLiteral("voicebench-long");

// The generated mail, and one long conversation the generator does not make.
void prepare(const AppConfig &account)
{
    prepareGeneratedAccount(account, seed, messageCount, "voice_tools_bench");
    MailDatabase db(account.databaseURL());
    const qint64 stored = db.pool().readBlocking([](Database &tx) {
        return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages WHERE thread_id = ?"), longId)
            .value_or(0);
    });
    if (stored == longThread)
        return;
    QList<ParsedMessage> page;
    for (int i = 0; i < longThread; ++i) {
        ParsedMessage p;
        p.message.id = QStringLiteral("%1-%2").arg(longId).arg(i);
        p.message.threadId = longId;
        p.message.internalDate = 1'700'000'000'000 + qint64(i) * 60'000;
        p.message.fromName = QStringLiteral("Ann");
        p.message.fromEmail = QStringLiteral("ann@example.com");
        p.message.subject = QStringLiteral("A long conversation");
        p.message.snippet = QStringLiteral("Paragraph after paragraph");
        p.message.bodyPlain = QString(3000, QLatin1Char('x'));
        p.labelIds = {SystemLabel::inbox};
        page.append(p);
    }
    db.pool().writeBlocking([&page](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
}

void report(const char *what, const Figures &figures, double target)
{
    std::printf("%s: median %.3f ms, p99 %.3f ms (target median <= %.0f ms: %s)\n", what, figures.median(),
                figures.percentile(0.99), target, figures.median() <= target ? "met" : "NOT met");
}

// Each frame's time from the swap before it, and the CPU time spent by the
// GUI thread and by the whole process in between.
struct FrameFigures {
    Figures frames, threadCpu, processCpu;
};

// The frames `window` draws in `seconds`; `swapped` runs after each swap.
FrameFigures timeFrames(QQuickWindow &window, int seconds, const std::function<void()> &swapped)
{
    FrameFigures f;
    QElapsedTimer clock;
    clock.start();
    qint64 lastSwap = -1;
    double lastThread = 0, lastProcess = 0;
    const QMetaObject::Connection c = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double thread = threadCpuMs(), process = processCpuMs();
        if (lastSwap >= 0) {
            f.frames.ms.append(double(now - lastSwap) / 1e6);
            f.threadCpu.ms.append(thread - lastThread);
            f.processCpu.ms.append(process - lastProcess);
        }
        lastSwap = now;
        lastThread = thread;
        lastProcess = process;
        swapped();
    });
    window.update();
    FrameClock::runFor(seconds * 1000);
    QObject::disconnect(c);
    return f;
}

void print(const char *what, const FrameFigures &f, bool target)
{
    if (f.frames.ms.isEmpty()) {
        std::printf("%s no frames drawn\n", what);
        return;
    }
    std::printf("%s median %.2f ms, p99 %.2f ms, %lld frames", what, f.frames.median(), f.frames.percentile(0.99),
                static_cast<long long>(f.frames.ms.size()));
    if (target)
        std::printf(" (target p99 <= 16 ms: %s)", f.frames.percentile(0.99) <= 16 ? "met" : "NOT met");
    std::printf("\n  CPU per frame: GUI thread median %.2f ms (p99 %.2f), process median %.2f ms (p99 %.2f)\n",
                f.threadCpu.median(), f.threadCpu.percentile(0.99), f.processCpu.median(),
                f.processCpu.percentile(0.99));
}

// The mail window over `store` at 1920x1080 with its voice glow on, its
// level swinging as a voice's does, timed frame by frame for `seconds`.
bool glowFrames(MailStore &store, int seconds)
{
    QuernholdApp quernhold(nullptr);
    QQmlComponent component(&quernhold.engine());
    component.setData("import QtQuick\nimport QtQuick.Window\nimport Quernhold\n"
                      "Window { id: w; required property MailStore store; width: 1920; height: 1080; visible: true\n"
                      "  MailView { anchors.fill: parent; store: w.store } }",
                      QUrl(QStringLiteral("qrc:/voicetoolsbench/Window.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)}})));
    if (!window) {
        std::fprintf(stderr, "voice_tools_bench: %s\n", qPrintable(component.errorString()));
        return false;
    }
    auto *glow = window->findChild<VoiceGlow *>(QStringLiteral("voiceGlow"));
    if (!glow || !spin([&] { return window->isExposed(); })) {
        std::fprintf(stderr, "voice_tools_bench: the window or its glow did not show\n");
        return false;
    }
    FrameClock::runFor(1000); // the list's first pages and the window's first frames
    // The glow's level follows a voice rather than the idle agent's zero.
    glow->setLevelProvider(QJSValue());
    QElapsedTimer voice;
    voice.start();
    QObject::connect(
        window.get(), &QQuickWindow::beforeSynchronizing, glow,
        [&] {
            const double t = double(voice.nsecsElapsed()) / 1e9;
            glow->setLevel(0.5 + 0.45 * std::sin(t * 7.0) * std::sin(t * 1.3));
        },
        Qt::DirectConnection);
    // Without the glow the window draws frame after frame too, for the floor.
    const FrameFigures floor = timeFrames(*window, seconds, [&] { window->update(); });
    glow->setActive(false);
    if (!spin([&] { return !glow->running(); }, 10000))
        return false;
    print("window frame at 1920x1080 without the glow, redrawn:", floor, false);

    glow->setActive(true);
    if (!spin([&] { return glow->presence() >= 1.0; }, 10000)) {
        std::fprintf(stderr, "voice_tools_bench: the glow did not come up\n");
        return false;
    }
    const FrameFigures lit = timeFrames(*window, seconds, [] {});
    glow->setActive(false);
    spin([&] { return !glow->running(); }, 10000);
    print("window frame at 1920x1080 with the glow on:", lit, true);
    return !lit.frames.ms.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    FrameBenchProcess process(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quernhold-bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 40;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: voice_tools_bench [RUNS]\n");
        return 2;
    }
    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-voice-tools-bench"));
    AppConfig root = AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{});
    root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const AppConfig account = root.account(userId);
    prepare(account);

    Connectivity connectivity(Connectivity::Monitor::None);
    auto backend = Backend::create(account, userId, connectivity, Backend::Options{std::make_shared<EmptyKeychain>()});
    if (backend->database()->hasSlowMigrations())
        blockOn(backend->database()->finishMigrations());
    MailStore::Options options;
    options.alertSound = [] {};
    MailStore store(backend, options);
    blockOn(store.launch());
    spin([&] { return store.isListLoaded() && !store.threads().isEmpty(); });
    VoiceTools tools(store);

    const auto timed = [&](Figures &figures, const QString &name, const QJsonObject &arguments) {
        QElapsedTimer timer;
        timer.start();
        const QJsonObject answer = blockOn(tools.run(name, arguments));
        figures.ms.append(elapsedMs(timer));
        if (answer.contains(QStringLiteral("error")))
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(answer.value("error").toString()));
    };

    Figures listing, searching, reading;
    for (int run = 0; run < runs; ++run) {
        timed(listing, QStringLiteral("list_threads"), {{"limit", 25}, {"unread_only", run % 2 == 0}});
        timed(searching, QStringLiteral("search_mail"),
              {{"query", run % 2 ? "meeting" : "from:a has:attachment"}, {"limit", 25}});
        timed(reading, QStringLiteral("read_thread"), {{"thread_id", longId}});
    }
    report("list_threads, 25 conversations", listing, 100);
    report("search_mail, 25 conversations", searching, 100);
    report("read_thread, 50 messages", reading, 50);

    // Marked done: the conversation leaves the inbox page the store shows.
    Figures done;
    for (int run = 0; run < runs; ++run) {
        const QString id = store.threads().first().record.id;
        QElapsedTimer timer;
        timer.start();
        blockOn(tools.run(QStringLiteral("mark_done"), {{"thread_ids", QJsonArray{id}}}));
        spin([&] { return !store.rowOf(id); });
        done.ms.append(elapsedMs(timer));
        blockOn(tools.run(QStringLiteral("undo"), {}));
        spin([&] { return store.rowOf(id).has_value(); });
    }
    report("mark_done to the row leaving the list", done, 16);
    const bool drawn = glowFrames(store, 10);
    blockOn(store.close());
    blockOn(backend->close());
    return drawn ? 0 : 1;
}
