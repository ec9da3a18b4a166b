// The thread list pane in a real window over a large account:
// - scrolling: the largest list scrolled down through 5,000 rows and back
//   up, a step per frame, the next pages loading on the way; frame times
//   between swaps (target p99 at most 16 ms);
// - a row button: from the hover star's or the Done button's action to the
//   list model's change of that row (target median at most 16 ms);
// - the process's resident memory once scrolled (target at most 200 MB).
// Prints every figure. Meant for Xvfb without a GPU (Mesa's llvmpipe) at
// 1400 by 900.
//
// The database holds 100,000 generated messages; it is built once and kept in
// the temporary folder ($TMPDIR/quernhold-list-bench).
//
// Usage: thread_list_bench [RUNS]   (default 30, for the button figures)

#include "Figures.h"
#include "BenchAccount.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/Keychain.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "shell/QuernholdApp.h"
#include "store/MailStore.h"
#include "ui/list/ThreadListController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <ctime>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

constexpr qint64 messageCount = 100'000;
constexpr quint64 seed = 11;
const QString userId = QStringLiteral("bench-user");

// Runs `loop` until `flag` is set (the handler that sets it quits the loop),
// asleep while nothing happens, so that the main thread's processor time
// counts only its own work.
void waitUntil(QEventLoop &loop, const bool &flag, int timeoutMs = 30000)
{
    if (flag)
        return;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

QQuickItem *find(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quernhold-bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: thread_list_bench [RUNS]\n");
        return 2;
    }

    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-list-bench"));
    AppConfig root = AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{});
    root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const AppConfig account = root.account(userId);
    prepareGeneratedAccount(account, seed, messageCount, "thread_list_bench");

    Connectivity connectivity(Connectivity::Monitor::None);
    auto backend = Backend::create(account, userId, connectivity, Backend::Options{std::make_shared<EmptyKeychain>()});
    if (backend->database()->hasSlowMigrations())
        blockOn(backend->database()->finishMigrations());

    // The largest of the mailboxes a person scrolls.
    Mailbox largest = Mailbox::inbox;
    qint64 largestCount = -1;
    for (Mailbox each : {Mailbox::inbox, Mailbox::archive, Mailbox::sent, Mailbox::starred}) {
        const qint64 n = backend->database()->pool().readBlocking(
            [each](Database &tx) { return MailQueries::threadCount(tx, ThreadFilter::mailbox(each)); });
        if (n > largestCount) {
            largest = each;
            largestCount = n;
        }
    }

    printResidentMemory("with the account open");
    auto quernhold = std::make_unique<QuernholdApp>(nullptr);
    printResidentMemory("with the application's engine");
    auto store = std::make_unique<MailStore>(backend);
    blockOn(store->launch());
    store->select(SidebarItem::mailbox(largest));
    spin([&] { return store->isListLoaded() && !store->threads().isEmpty(); }, 60000);
    std::printf("thread_list_bench: %lld messages; list \"%s\" with %lld threads; %d runs\n",
                static_cast<long long>(messageCount), qPrintable(store->listTitle()),
                static_cast<long long>(largestCount), runs);

    QQmlComponent component(&quernhold->engine());
    component.setData("import QtQuick\nimport QtQuick.Window\nimport Quernhold\n"
                      "Window { id: w; required property MailStore store; width: 1400; height: 900; visible: true\n"
                      "  color: Theme.content\n"
                      "  ThreadListView { objectName: \"pane\"; anchors.fill: parent; store: w.store } }",
                      QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("ThreadListBench.qml"))));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(store.get())}})));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        blockOn(store->close());
        blockOn(backend->close());
        return 1;
    }
    spin([&] { return window->isExposed(); });
    printResidentMemory("with the list shown");
    QQuickItem *list = find(window->contentItem(), QStringLiteral("threadList"));
    auto *controller =
        find(window->contentItem(), QStringLiteral("pane"))->property("controller").value<ThreadListController *>();

    // Scrolling: a step of 3 rows per frame, down to row 5,000 and back.
    // The steps run inside an event loop, as in the application: rows that
    // leave the view are deleted later, which a bare processEvents() spin
    // from main() never does, so they would pile up.
    QElapsedTimer clock;
    clock.start();
    Figures frames;
    qint64 lastSwap = -1;
    const qreal rowHeight = 44;
    const int targetRow = 5000;
    bool down = true;
    int steps = 0;
    QEventLoop scrolling;
    // Each swap records its frame and asks for the next step on the main
    // thread (frameSwapped comes from the render thread).
    QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, window.get(),
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (lastSwap >= 0)
                frames.ms.append(double(now - lastSwap) / 1e6);
            lastSwap = now;
            if (!scrolling.isRunning())
                return;
            if (++steps >= 20000) {
                scrolling.quit();
                return;
            }
            const qreal y = list->property("contentY").toReal();
            // Rows of other heights (date titles, chips) move the list's
            // origin as they are made, so its end is counted from there.
            const qreal maxY =
                list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height();
            if (down) {
                int top = -1;
                QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, top), Q_ARG(qreal, 1),
                                          Q_ARG(qreal, y + 1));
                if (top >= targetRow || (y >= maxY && store->threads().size() >= largestCount))
                    down = false;
                else
                    list->setProperty("contentY", std::min(y + 3 * rowHeight, std::max(maxY, y)));
            } else {
                if (y <= list->property("originY").toReal()) {
                    scrolling.quit();
                    return;
                }
                list->setProperty("contentY", std::max(list->property("originY").toReal(), y - 3 * rowHeight));
            }
            window->update();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(0, window.get(), [&] { window->update(); });
    // The main thread's processor time does not wait on other programs, so
    // it compares runs on a busy machine better than frame times do.
    const double cpuBefore = threadCpuMs();
    scrolling.exec();
    const double cpuPerFrame = (threadCpuMs() - cpuBefore) / std::max<qsizetype>(1, frames.ms.size());
    std::printf("scrolling to row %lld and back (%d steps, %lld rows loaded): frame time median %.2f ms, p99 %.2f ms, "
                "max %.2f ms\n",
                static_cast<long long>(std::min<qint64>(targetRow, largestCount)), steps,
                static_cast<long long>(store->threads().size()), frames.median(), frames.percentile(0.99),
                frames.percentile(1.0));
    std::printf("main thread processor time per frame while scrolling: %.2f ms\n", cpuPerFrame);
    printResidentMemory("after scrolling");

    // Row buttons: the star toggles a visible row; Done takes one out.
    ThreadListModel *rows = store->threadModel();
    Figures star, done;
    // The main thread's processor time per action, as for the frames above.
    double starCpu = 0, doneCpu = 0;
    for (int run = 0; run < runs; ++run) {
        const QString id = rows->rows().value(run % 10).record.id;
        bool changed = false;
        QEventLoop waiting;
        auto connection = QObject::connect(rows, &QAbstractItemModel::dataChanged, rows,
                                           [&](const QModelIndex &first, const QModelIndex &last) {
                                               const int row = rows->rowOf(id);
                                               changed = changed || (row >= first.row() && row <= last.row());
                                               if (changed)
                                                   waiting.quit();
                                           });
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        controller->toggleStar(id);
        waitUntil(waiting, changed);
        star.ms.append(double(timer.nsecsElapsed()) / 1e6);
        starCpu += threadCpuMs() - cpu;
        QObject::disconnect(connection);
    }
    for (int run = 0; run < runs; ++run) {
        const QString id = rows->rows().value(0).record.id;
        bool removed = false;
        QEventLoop waiting;
        auto connection = QObject::connect(rows, &QAbstractItemModel::rowsRemoved, rows, [&] {
            removed = true;
            waiting.quit();
        });
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        if (largest == Mailbox::inbox)
            controller->markDoneOrMoveToInbox(id);
        else
            store->trash({id}), store->confirmTrash();
        waitUntil(waiting, removed);
        done.ms.append(double(timer.nsecsElapsed()) / 1e6);
        doneCpu += threadCpuMs() - cpu;
        QObject::disconnect(connection);
    }
    std::printf("hover star to its row change: median %.2f ms, p90 %.2f ms\n", star.median(), star.percentile(0.9));
    std::printf("%s to its row leaving: median %.2f ms, p90 %.2f ms\n", largest == Mailbox::inbox ? "Done" : "Trash",
                done.median(), done.percentile(0.9));
    std::printf("main thread processor time (%lld rows loaded): %.2f ms a star, %.2f ms a %s\n",
                static_cast<long long>(store->threads().size()), starCpu / runs, doneCpu / runs,
                largest == Mailbox::inbox ? "Done" : "Trash");
    printResidentMemory("at the end");

    window.reset();
    blockOn(store->close());
    store.reset();
    blockOn(backend->close());
    return 0;
}
