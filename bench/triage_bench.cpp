// The triage views' models over a large account:
// - the time picker: one typed character to the rebuilt rows (p99; target 16 ms);
// - the reminder popup: Return on a preset to its conversation leaving the
//   shown inbox page (p99; target 16 ms);
// - the get-to-zero sheet over the entire inbox: shown to its counts
//   (median; target 150 ms);
// - the process's resident memory at the end (target 200 MB for the window;
//   this figure has no window, so it is the floor of the store's share).
// The outbox's scrolling frame time needs a window and is not measured here.
//
// The database holds 100,000 generated messages, built once and kept in the
// temporary folder ($TMPDIR/quernhold-triage-bench); the reminder runs change
// it (snoozes), so it is not shared with the other benchmarks.
//
// Usage: triage_bench [RUNS]   (default 40)

#include "Figures.h"
#include "GeneratedMail.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/Keychain.h"
#include "database/MailDatabase.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"
#include "ui/triage/GetToZeroModel.h"
#include "ui/triage/ReminderPickerModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>

namespace {

constexpr qint64 messageCount = 100'000;
constexpr quint64 seed = 11;
const QString userId = QStringLiteral("bench-user");

class EmptyKeychain final : public KeychainStore {
public:
    QCoro::Task<KeychainRead> read(QString) override { co_return KeychainRead{}; }
    QCoro::Task<void> write(QString, QByteArray) override { co_return; }
    QCoro::Task<bool> remove(QString) override { co_return true; }
};

bool spin(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    }
    return true;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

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

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quernhold-bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 40;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: triage_bench [RUNS]\n");
        return 2;
    }
    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-triage-bench"));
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
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);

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
    std::printf("resident memory without a window: %.1f MB\n", residentMegabytes());

    blockOn(store.close());
    blockOn(backend->close());
    return 0;
}
