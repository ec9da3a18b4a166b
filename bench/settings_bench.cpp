// The settings panes in a real window over a large account:
// - opening: the window with the Smart Labels pane (300 labels) from its
//   making to its first frame (target at most 150 ms);
// - a label commit: a smart label switched on or off to its row's change in
//   the pane's list (target at most 16 ms);
// - typing: a key typed into About you to the frame that shows it (target at
//   most 16 ms);
// - sorting: frame times while an entire-inbox sort reports its progress to
//   the pane (target p99 at most 16 ms); the sort is a paced stand-in for
//   the classifier, which needs the backend;
// - the process's resident memory at the end (target at most 200 MB).
// Prints every figure, with the CPU time of the GUI thread (which also draws)
// beside the wall-clock times, as that depends less on the machine's load.
// Meant for Xvfb without a GPU (Mesa's llvmpipe).
//
// The database holds 100,000 generated messages; it is built once and kept in
// the temporary folder ($TMPDIR/quernhold-settings-bench).
//
// Usage: settings_bench [RUNS]   (default 30)

#include "BenchAccount.h"
#include "Figures.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/Keychain.h"
#include "assistants/SmartLabelStore.h"
#include "database/MailDatabase.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "shell/QuernholdApp.h"
#include "store/MailStore.h"
#include "ui/settings/SmartLabelRowsModel.h"
#include "ui/settings/SmartLabelService.h"
#include "ui/settings/SmartLabelsPaneModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTest>
#include <QCoroTimer>

#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <ctime>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

constexpr qint64 messageCount = 100'000;
constexpr quint64 seed = 13;
constexpr int labelCount = 300;
const QString userId = QStringLiteral("bench-user");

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

// 300 user labels, every other one a smart label, half of those on.
void addLabels(Backend &backend)
{
    backend.database()->pool().writeBlocking([](Database &db) {
        for (int i = 0; i < labelCount; ++i) {
            LabelRecord label;
            label.id = QStringLiteral("Label_bench_%1").arg(i);
            label.name = QStringLiteral("Bench %1").arg(i, 3, 10, QLatin1Char('0'));
            label.type = QStringLiteral("user");
            label.backgroundColor = QStringLiteral("#4a86e8");
            Record::upsert(db, label);
            if (i % 2 == 0)
                db.execute(QStringLiteral("INSERT OR REPLACE INTO smart_labels (label_id, description, is_enabled, "
                                          "created_at) VALUES (?, ?, ?, 0)"),
                           label.id, QStringLiteral("Mail about bench topic %1").arg(i), i % 4 == 0);
        }
    });
}

// Waits for the next frame of `window` to be shown.
bool nextFrame(QQuickWindow *window, int timeoutMs = 5000)
{
    bool swapped = false;
    const QMetaObject::Connection c =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    window->update();
    const bool ok = spin([&] { return swapped; }, timeoutMs);
    QObject::disconnect(c);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        const char *script = QH_WITH_XVFB;
        execl(script, script, argv[0], argc > 1 ? argv[1] : static_cast<char *>(nullptr), static_cast<char *>(nullptr));
        std::perror("with-xvfb");
        return 1;
    }
    qputenv("QSG_RENDER_LOOP", "basic");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quernhold-bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: settings_bench [RUNS]\n");
        return 2;
    }

    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-settings-bench"));
    AppConfig root = AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{});
    root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const AppConfig account = root.account(userId);
    prepareGeneratedAccount(account, seed, messageCount, "settings_bench");

    Connectivity connectivity(Connectivity::Monitor::None);
    auto backend = Backend::create(account, userId, connectivity, Backend::Options{std::make_shared<EmptyKeychain>()});
    if (backend->database()->hasSlowMigrations())
        blockOn(backend->database()->finishMigrations());
    addLabels(*backend);

    auto quernhold = std::make_unique<QuernholdApp>(nullptr);
    auto store = std::make_unique<MailStore>(backend);
    blockOn(store->launch());
    std::printf("settings_bench: %lld messages, %d labels; %d runs\n", static_cast<long long>(messageCount), labelCount,
                runs);
    printResidentMemory("with the account open, before any window");

    // Opening: the Smart Labels pane, the tab with the most rows.
    QQmlComponent component(&quernhold->engine());
    component.setData("import QtQuick\nimport QtQuick.Window\nimport Quernhold\n"
                      "Window { id: w; required property MailStore store; width: 560; height: 460; visible: true\n"
                      "  color: Theme.content\n"
                      "  property string tab: \"labels\"\n"
                      "  Loader { anchors.fill: parent; active: w.tab === \"labels\"\n"
                      "    sourceComponent: SmartLabelsSettings { store: w.store } }\n"
                      "  Loader { anchors.fill: parent; active: w.tab === \"drafts\"\n"
                      "    sourceComponent: AutoDraftsSettings { store: w.store } } }",
                      QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("SettingsBench.qml"))));
    Figures opening;
    Figures openingCpu;
    Figures makingCpu;
    std::unique_ptr<QQuickWindow> window;
    const int windows = std::min(runs, 10);
    for (int run = 0; run < windows; ++run) {
        window.reset();
        // As the application's event loop would: what the closed window
        // handed to deleteLater goes now (spinning does not deliver it).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        window.reset(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(store.get())}})));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        makingCpu.ms.append(threadCpuMs() - cpu);
        if (!nextFrame(window.get()))
            return 1;
        opening.ms.append(double(timer.nsecsElapsed()) / 1e6);
        openingCpu.ms.append(threadCpuMs() - cpu);
    }
    std::printf("window open to first frame (Smart Labels, %d labels): median %.2f ms, max %.2f ms; "
                "GUI thread CPU median %.2f ms, of which making the items %.2f ms\n",
                labelCount, opening.median(), opening.percentile(1.0), openingCpu.median(), makingCpu.median());
    const QByteArray opened =
        QByteArray("after ") + QByteArray::number(windows) + " windows opened (the last still open)";
    printResidentMemory(opened.constData());

    auto *pane = find(window->contentItem(), QStringLiteral("smartLabelsSettings"));
    auto *model = pane ? pane->findChild<SmartLabelsPaneModel *>() : nullptr;
    if (!model) {
        std::fprintf(stderr, "settings_bench: no smart-label pane\n");
        return 1;
    }
    SmartLabelRowsModel *rows = model->smartLabels();
    spin([&] { return rows->rowCount() > 0; });

    // A label commit: the switch of one row to that row's change.
    Figures commit;
    for (int run = 0; run < runs; ++run) {
        const int row = run % rows->rowCount();
        const QString labelId = rows->index(row).data(SmartLabelRowsModel::LabelIdRole).toString();
        const bool on = rows->index(row).data(SmartLabelRowsModel::IsEnabledRole).toBool();
        bool changed = false;
        const QMetaObject::Connection c = QObject::connect(
            rows, &QAbstractItemModel::dataChanged, rows, [&](const QModelIndex &first, const QModelIndex &last) {
                changed = changed || (first.row() <= row && row <= last.row());
            });
        QElapsedTimer timer;
        timer.start();
        model->toggle(labelId, !on);
        spin([&] { return changed; }, 5000);
        commit.ms.append(double(timer.nsecsElapsed()) / 1e6);
        QObject::disconnect(c);
    }
    std::printf("label commit to its row change: median %.2f ms, p90 %.2f ms\n", commit.median(),
                commit.percentile(0.9));

    // Sorting: a paced sort of the inbox reporting each conversation, as
    // the classifier's answers come in, while the window draws.
    const qint64 inbox = store->counts().inboxTotal;
    const qint64 sorted = std::min<qint64>(inbox > 0 ? inbox : 2000, 2000);
    SmartLabelService service = SmartLabelService::of(backend);
    service.pendingCount = [sorted](InboxScope) -> QCoro::Task<qint64> { co_return sorted; };
    service.applyToInbox = [sorted](InboxScope, SmartLabels::InboxProgress progress,
                                    CancellationToken token) -> QCoro::Task<qint64> {
        for (qint64 i = 1; i <= sorted && !token.isCancelled(); ++i) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (progress)
                co_await progress(i, sorted);
        }
        co_return sorted / 3;
    };
    model->setService(service);
    // The sort section lies after the smart labels: the list is shown from
    // there, so that the frames draw the progress.
    QQuickItem *list = find(window->contentItem(), QStringLiteral("labelList"));
    if (!list
        || !QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, model->smartLabels()->count()),
                                      Q_ARG(int, 1 /* ListView.Beginning */))) {
        std::fprintf(stderr, "settings_bench: no label list\n");
        return 1;
    }
    nextFrame(window.get());
    Figures sortFrames;
    Figures sortFramesCpu;
    QElapsedTimer clock;
    clock.start();
    qint64 lastSwap = -1;
    double lastSwapCpu = 0;
    const QMetaObject::Connection frames =
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
            const qint64 now = clock.nsecsElapsed();
            const double cpu = threadCpuMs();
            if (lastSwap >= 0) {
                sortFrames.ms.append(double(now - lastSwap) / 1e6);
                sortFramesCpu.ms.append(cpu - lastSwapCpu);
            }
            lastSwap = now;
            lastSwapCpu = cpu;
            window->update();
        });
    // The commits above started sorts of their own (the service offline):
    // the whole inbox is offered once they ended.
    spin([&] { return model->canSort(); }, 60000);
    model->confirmEntireInbox();
    if (!spin([&] { return model->isConfirmingEntireInbox(); }, 5000)) {
        std::fprintf(stderr, "settings_bench: the entire-inbox sort was not offered (%s)\n",
                     qPrintable(model->error()));
        return 1;
    }
    model->sortEntireInbox();
    if (!spin([&] { return model->backfillPhase() == QLatin1String("running"); }, 5000)) {
        std::fprintf(stderr, "settings_bench: the entire-inbox sort did not start (%s)\n", qPrintable(model->error()));
        return 1;
    }
    nextFrame(window.get());
    QQuickItem *stop = find(window->contentItem(), QStringLiteral("stopSort"));
    if (!stop || !stop->isVisible()
        || !QRectF(0, 0, window->width(), window->height())
                .contains(stop->mapRectToScene(QRectF(0, 0, stop->width(), stop->height())))) {
        std::fprintf(stderr, "settings_bench: the sort's progress is not in view\n");
        return 1;
    }
    spin([&] { return model->backfillPhase() != QLatin1String("running"); }, 120000);
    QObject::disconnect(frames);
    std::printf("entire-inbox sort of %lld conversations (%s): frame time median %.2f ms, p99 %.2f ms, max %.2f ms; "
                "GUI thread CPU per frame median %.2f ms, p99 %.2f ms\n",
                static_cast<long long>(sorted), qPrintable(model->statusText()), sortFrames.median(),
                sortFrames.percentile(0.99), sortFrames.percentile(1.0), sortFramesCpu.median(),
                sortFramesCpu.percentile(0.99));

    // Typing: About you, a key to the frame that shows it.
    window->setProperty("tab", QStringLiteral("drafts"));
    QQuickItem *about = nullptr;
    spin([&] { return (about = find(window->contentItem(), QStringLiteral("aboutYou"))) != nullptr; }, 5000);
    if (!about) {
        std::fprintf(stderr, "settings_bench: no About you field\n");
        return 1;
    }
    window->requestActivate();
    spin([&] { return window->isActive(); }, 5000);
    about->forceActiveFocus();
    nextFrame(window.get());
    Figures typing;
    Figures typingCpu;
    Figures typingProcessCpu;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        const double processCpu = processCpuMs();
        QTest::keyClick(window.get(), char('a' + run % 26));
        nextFrame(window.get());
        typing.ms.append(double(timer.nsecsElapsed()) / 1e6);
        typingCpu.ms.append(threadCpuMs() - cpu);
        typingProcessCpu.ms.append(processCpuMs() - processCpu);
    }
    std::printf("About you key to its frame: median %.2f ms, p99 %.2f ms; GUI thread CPU median %.2f ms, p99 %.2f ms; "
                "process CPU median %.2f ms, p99 %.2f ms\n",
                typing.median(), typing.percentile(0.99), typingCpu.median(), typingCpu.percentile(0.99),
                typingProcessCpu.median(), typingProcessCpu.percentile(0.99));
    printResidentMemory("at the end");

    window.reset();
    blockOn(store->close());
    store.reset();
    blockOn(backend->close());
    return 0;
}
