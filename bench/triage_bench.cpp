// The triage views' models over a large account:
// - the time picker: one typed character to the rebuilt rows (p99; target 16 ms);
// - the reminder popup: Return on a preset to its conversation leaving the
//   shown inbox page (p99; target 16 ms);
// - the get-to-zero sheet over the entire inbox: shown to its counts
//   (median; target 150 ms);
// - the reminder popup in a window: a key pressed in its line to the next
//   frame drawn with the rebuilt list (p99; target 16 ms);
// - the outbox in a window over 5,000 unsent drafts: scrolled to the end and
//   back a step per frame, frame times between swaps (p99; target 16 ms);
// - the process's resident memory without a window and with the window's
//   views shown (target 200 MB for the window).
// The window figures are meant for Xvfb without a GPU (Mesa's llvmpipe). Beside
// each frame time the benchmark prints the CPU time the step cost, which a
// busy machine does not inflate as it does the wall-clock times: the GUI
// thread's (events, bindings, delegates, layout) and all threads' (with the
// render thread and the rasteriser's workers).
//
// The database holds 100,000 generated messages, built once and kept in the
// temporary folder ($TMPDIR/quernhold-triage-bench); the reminder runs change
// it (snoozes), so it is not shared with the other benchmarks.
//
// Usage: triage_bench [RUNS]   (default 40)

#include "BenchStore.h"
#include "Figures.h"
#include "GeneratedMail.h"

#include "account/AppConfig.h"
#include "database/MailDatabase.h"
#include "shell/QuernholdApp.h"
#include "sqlite/Record.h"
#include "store/SidebarItem.h"
#include "ui/triage/GetToZeroModel.h"
#include "ui/triage/ReminderPickerModel.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace {

constexpr qint64 messageCount = 100'000;
constexpr quint64 seed = 11;

void prepare(const AppConfig &account)
{
    QDir().mkpath(account.dataURL);
    {
        MailDatabase db(account.databaseURL());
        const qint64 stored = db.pool().readBlocking([](Database &tx) {
            return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")).value_or(0);
        });
        if (stored == messageCount)
            return;
    }
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(account.databaseURL() + suffix);
    std::printf("triage_bench: building the database (%lld generated messages)...\n",
                static_cast<long long>(messageCount));
    std::fflush(stdout);
    MailDatabase db(account.databaseURL());
    storeGeneratedMail(db, seed, messageCount);
}

QQuickItem *find(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// Unsent drafts for the outbox, failed ones (the sender leaves them alone),
// put in under fixed ids so that a second run finds the same rows.
void putUnsentDrafts(MailDatabase &db, int count)
{
    db.pool().writeBlocking([count](Database &tx) {
        for (int i = 0; i < count; ++i) {
            DraftRecord d = DraftRecord::make(QStringLiteral("bench-outbox-%1").arg(i), std::nullopt, std::nullopt,
                                              QStringLiteral("Recipient %1 <r%1@example.com>").arg(i), {}, {},
                                              QStringLiteral("Unsent message %1").arg(i), QStringLiteral("Body"), false,
                                              {}, std::nullopt, std::nullopt);
            d.status = DraftRecord::Status::failed;
            d.error = QStringLiteral("Recipient address rejected");
            d.updatedAt = i;
            Record::upsert(tx, d);
        }
    });
}

// The reminder popup and the outbox as the mail window shows them.
bool windowFigures(MailStore &store, MailDatabase &db, int runs)
{
    constexpr int unsent = 5000;
    putUnsentDrafts(db, unsent);
    auto quernhold = std::make_unique<QuernholdApp>(nullptr);
    store.select(SidebarItem::outbox());
    QQmlComponent component(&quernhold->engine());
    component.setData("import QtQuick\nimport QtQuick.Window\nimport Quernhold\n"
                      "Window { id: w; required property MailStore store; width: 1400; height: 900; visible: true\n"
                      "  color: Theme.content\n"
                      "  OutboxView { anchors.fill: parent; store: w.store }\n"
                      "  ReminderPicker { anchors.fill: parent; store: w.store } }",
                      QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("TriageBench.qml"))));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)}})));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return false;
    }
    // Newest change first: the last one put in heads the list.
    const QString first = QStringLiteral("entry-bench-outbox-%1").arg(unsent - 1);
    if (!spin([&] { return window->isExposed() && find(window->contentItem(), first); }, 60000)) {
        std::fprintf(stderr, "triage_bench: the outbox did not show its rows\n");
        return false;
    }
    std::printf("window renderer: %s\n",
                qPrintable(window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL
                               ? QStringLiteral("OpenGL (Mesa's llvmpipe under Xvfb)")
                               : QStringLiteral("other")));
    int swaps = 0;
    QElapsedTimer clock;
    clock.start();
    Figures frames;
    qint64 lastSwap = -1;
    bool counting = false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
        ++swaps;
        const qint64 now = clock.nsecsElapsed();
        if (counting && lastSwap >= 0)
            frames.ms.append(double(now - lastSwap) / 1e6);
        lastSwap = now;
    });
    const auto nextFrame = [&] {
        const int seen = swaps;
        window->update();
        return spin([&] { return swaps > seen; }, 5000);
    };

    // The outbox: a step of about three rows per frame, to the end and back.
    QQuickItem *list = find(window->contentItem(), QStringLiteral("list"));
    if (!list) {
        std::fprintf(stderr, "triage_bench: no outbox list\n");
        return false;
    }
    const qreal step = 3 * find(window->contentItem(), first)->height();
    Figures stepCpu;
    Figures stepAllCpu;
    counting = true;
    for (bool down : {true, false}) {
        for (;;) {
            const qreal y = list->property("contentY").toReal();
            const qreal top = list->property("originY").toReal();
            const qreal bottom = top + list->property("contentHeight").toReal() - list->height();
            if (down ? y >= bottom : y <= top)
                break;
            const double cpu = threadCpuMs();
            const double all = processCpuMs();
            list->setProperty("contentY", down ? std::min(y + step, bottom) : std::max(y - step, top));
            if (!nextFrame())
                return false;
            stepCpu.ms.append(threadCpuMs() - cpu);
            stepAllCpu.ms.append(processCpuMs() - all);
        }
    }
    counting = false;
    std::printf(
        "outbox: %d drafts scrolled to the end and back (%lld frames): frame time median %.2f ms, p99 %.2f ms "
        "(target p99 <= 16 ms: %s); CPU per step, GUI thread median %.2f ms, p99 %.2f ms, all threads median %.2f "
        "ms, p99 %.2f ms\n",
        unsent, static_cast<long long>(frames.ms.size()), frames.median(), frames.percentile(0.99),
        frames.percentile(0.99) <= 16 ? "met" : "NOT met", stepCpu.median(), stepCpu.percentile(0.99),
        stepAllCpu.median(), stepAllCpu.percentile(0.99));

    // The reminder popup: a key in its line to the frame that shows the rows.
    store.setReminderTargets(QSet<QString>{store.threads().isEmpty() ? QString() : store.threads().first().record.id});
    if (!spin([&] { return find(window->contentItem(), QStringLiteral("query")) != nullptr; })) {
        std::fprintf(stderr, "triage_bench: the reminder popup did not show\n");
        return false;
    }
    QQuickItem *query = find(window->contentItem(), QStringLiteral("query"));
    nextFrame();
    Figures keys;
    Figures keyCpu;
    Figures keyAllCpu;
    const QString phrase = QStringLiteral("next friday at 3pm");
    for (int run = 0; run < runs; ++run) {
        for (const QChar c : phrase) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            const int seen = swaps;
            const double cpu = threadCpuMs();
            const double all = processCpuMs();
            QElapsedTimer timer;
            timer.start();
            QCoreApplication::sendEvent(query, &press);
            QCoreApplication::sendEvent(query, &release);
            if (!spin([&] { return swaps > seen; }, 5000))
                return false;
            keys.ms.append(elapsedMs(timer));
            keyCpu.ms.append(threadCpuMs() - cpu);
            keyAllCpu.ms.append(processCpuMs() - all);
        }
        query->setProperty("text", QString());
        nextFrame();
    }
    std::printf(
        "picker in the window: a key to the redrawn list: median %.2f ms, p99 %.2f ms "
        "(target p99 <= 16 ms: %s); CPU per key, GUI thread median %.2f ms, p99 %.2f ms, all threads median %.2f "
        "ms, p99 %.2f ms\n",
        keys.median(), keys.percentile(0.99), keys.percentile(0.99) <= 16 ? "met" : "NOT met", keyCpu.median(),
        keyCpu.percentile(0.99), keyAllCpu.median(), keyAllCpu.percentile(0.99));
    store.setReminderTargets(std::nullopt);
    nextFrame();
    const double rss = residentMegabytes(QCoreApplication::applicationPid());
    std::printf("resident memory with the window's views shown: %.1f MB (target <= 200 MB: %s)\n", rss,
                rss <= 200 ? "met" : "NOT met");
    window.reset();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quernhold-bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 40;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: triage_bench [RUNS]\n");
        return 2;
    }
    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-triage-bench"));
    // The generated mail goes in before the store opens the database.
    prepare(AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{})
                .account(QStringLiteral("bench-user")));
    BenchStore account(home);
    MailStore &store = *account.store;
    spin([&] { return store.isListLoaded() && !store.threads().isEmpty(); });
    runEventLoopFor(50);

    // Typing: each run types a phrase a character at a time.
    Figures typing;
    {
        ReminderPickerModel picker;
        picker.setStore(&store);
        const QString phrase = QStringLiteral("next friday at 3pm");
        for (int run = 0; run < runs; ++run) {
            for (qsizetype n = 0; n <= phrase.size(); ++n) {
                QElapsedTimer timer;
                timer.start();
                picker.setQuery(phrase.left(n));
                typing.ms.append(elapsedMs(timer));
            }
        }
    }
    std::printf(
        "picker: a typed character to the rebuilt rows: median %.3f ms, p99 %.3f ms (target p99 <= 16 ms: %s)\n",
        typing.median(), typing.percentile(0.99), typing.percentile(0.99) <= 16 ? "met" : "NOT met");

    // Return on the first preset: the conversation leaves the shown page.
    Figures snoozing;
    {
        ReminderPickerModel picker;
        picker.setStore(&store);
        for (int run = 0; run < runs && !store.threads().isEmpty(); ++run) {
            const QString thread = store.threads().first().record.id;
            store.setReminderTargets(QSet<QString>{thread});
            QElapsedTimer timer;
            timer.start();
            picker.runHighlighted();
            if (!spin([&] { return !store.rowOf(thread); })) {
                std::fprintf(stderr, "triage_bench: a snoozed conversation stayed in the list\n");
                return 1;
            }
            snoozing.ms.append(elapsedMs(timer));
            store.clearToast();
        }
    }
    std::printf("reminder: Return on a preset to the row leaving the list: median %.2f ms, p99 %.2f ms "
                "(target p99 <= 16 ms: %s)\n",
                snoozing.median(), snoozing.percentile(0.99), snoozing.percentile(0.99) <= 16 ? "met" : "NOT met");

    // The sheet over the entire inbox: shown to its counts.
    Figures opening;
    qint64 counted = 0;
    for (int run = 0; run < runs; ++run) {
        GetToZeroModel sheet;
        QElapsedTimer timer;
        timer.start();
        sheet.setStore(&store);
        sheet.setWholeInbox(true);
        if (!spin([&] { return sheet.isLoaded(); })) {
            std::fprintf(stderr, "triage_bench: the dates did not load\n");
            return 1;
        }
        opening.ms.append(elapsedMs(timer));
        counted = sheet.count(GetToZeroCutoff::everything).value_or(0);
    }
    std::printf("get to zero: entire inbox (%lld conversations) shown to counts: median %.2f ms, p90 %.2f ms "
                "(target median <= 150 ms: %s)\n",
                static_cast<long long>(counted), opening.median(), opening.percentile(0.9),
                opening.median() <= 150 ? "met" : "NOT met");
    std::printf("resident memory without a window: %.1f MB\n", residentMegabytes(QCoreApplication::applicationPid()));

    const bool shown = windowFigures(store, *account.backend->database(), runs);
    blockOn(store.close());
    blockOn(account.backend->close());
    return shown ? 0 : 1;
}
