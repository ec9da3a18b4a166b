// The main window's single keys over a large account: from the key event
// reaching the window (a key press sent to a window that holds the key
// monitor, handled by the mail view's model and the key map) to the thread
// list model's row change it causes:
// - "s" on the cursor row: the row's star changes (a dataChanged of that row);
// - "e" on the cursor row: the row leaves the list (a rowsRemoved), then "z"
//   brings it back (not timed).
// Prints the median and the 99th percentile of each (target: p99 at most
// 16 ms, one frame), and the process's resident memory (target at most 200
// MB).
//
// The database holds 100,000 generated messages, built once and kept in the
// temporary folder ($TMPDIR/quernhold-keys-bench).
//
// Usage: main_window_keys_bench [RUNS]   (default 200)

#include "BenchAccount.h"
#include "Figures.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "database/MailDatabase.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"
#include "ui/kit/KeyMonitor.h"
#include "ui/mainwindow/MailViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace {

constexpr qint64 messageCount = 100'000;
constexpr quint64 seed = 7;
const QString userId = QStringLiteral("bench-user");

void press(QQuickWindow &window, int key, const QString &text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&window, &up);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quernhold-bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: main_window_keys_bench [RUNS]\n");
        return 2;
    }

    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-keys-bench"));
    AppConfig root = AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{});
    root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const AppConfig account = root.account(userId);
    prepareGeneratedAccount(account, seed, messageCount, "main_window_keys_bench");

    Connectivity connectivity(Connectivity::Monitor::None);
    auto backend = Backend::create(account, userId, connectivity, Backend::Options{std::make_shared<EmptyKeychain>()});
    if (backend->database()->hasSlowMigrations())
        blockOn(backend->database()->finishMigrations());

    MailStore::Options options;
    options.alertSound = [] {};
    MailStore store(backend, options);
    blockOn(store.launch());
    if (!spin([&] { return store.isListLoaded() && store.threads().size() > 20; })) {
        std::fprintf(stderr, "main_window_keys_bench: the inbox did not load\n");
        return 1;
    }
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);

    // The window as the mail view has it: a key monitor whose handler is the
    // model's.
    QQuickWindow window;
    window.resize(800, 600);
    KeyMonitor monitor(window.contentItem());
    MailViewModel model;
    model.setStore(&store);
    model.setKeyMonitor(&monitor);
    window.show();
    window.requestActivate();
    spin([&] { return QGuiApplication::focusWindow() == &window; }, 5000);

    printResidentMemory("with the inbox shown");
    ThreadListModel *rows = store.threadModel();
    std::printf("main_window_keys_bench: %lld messages, %lld inbox rows shown; %d runs\n",
                static_cast<long long>(messageCount), static_cast<long long>(store.threads().size()), runs);

    Figures star;
    Figures done;
    int changed = 0;
    int removed = 0;
    QObject::connect(rows, &QAbstractItemModel::dataChanged, rows, [&] { ++changed; });
    QObject::connect(rows, &QAbstractItemModel::rowsRemoved, rows, [&] { ++removed; });
    for (int run = 0; run < runs; ++run) {
        store.setCursorID(store.threads().at(run % 20).record.id);
        const int changedBefore = changed;
        QElapsedTimer timer;
        timer.start();
        press(window, Qt::Key_S, QStringLiteral("s"));
        if (!spin([&] { return changed > changedBefore; })) {
            std::fprintf(stderr, "main_window_keys_bench: \"s\" changed no row\n");
            return 1;
        }
        star.ms.append(double(timer.nsecsElapsed()) / 1e6);

        const int removedBefore = removed;
        const qsizetype shown = store.threads().size();
        timer.restart();
        press(window, Qt::Key_E, QStringLiteral("e"));
        if (!spin([&] { return removed > removedBefore; })) {
            std::fprintf(stderr, "main_window_keys_bench: \"e\" removed no row\n");
            return 1;
        }
        done.ms.append(double(timer.nsecsElapsed()) / 1e6);
        press(window, Qt::Key_Z, QStringLiteral("z"));
        spin([&] { return store.threads().size() == shown; });
    }
    auto report = [](const char *what, const Figures &f) {
        std::printf("%s: median %.2f ms, p99 %.2f ms (target p99 <= 16 ms: %s)\n", what, f.median(), f.percentile(0.99),
                    f.percentile(0.99) <= 16 ? "met" : "NOT met");
    };
    report("\"s\" to the row's change", star);
    report("\"e\" to the row's removal", done);
    printResidentMemory("at the end");
    blockOn(store.close());
    blockOn(backend->close());
    return 0;
}
