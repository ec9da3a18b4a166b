// The process the outbox crash test kills. "burst" performs the crash plan's
// actions, one transaction each, and then drains the outbox; "drain" only
// drains. Prints "drained" when the outbox is empty.
//
//   outbox_crash_child URL TOKEN DB burst|drain SEED

#include "CrashPlan.h"
#include "TestSessions.h"

#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/MailRepository.h"
#include "outgoing/OutboxProcessor.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "sync/ReminderSync.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Runs its count as a blocking read through the pool, so the polling loop in main sees the outbox
// rows as they are committed.
qint64 pending(MailDatabase &db)
{
    return db.pool().readBlocking(
        [](Database &tx) { return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM outbox")).value_or(0); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: outbox_crash_child URL TOKEN DB burst|drain SEED\n");
        return 2;
    }
    const auto database = std::make_shared<MailDatabase>(args[3]);
    MailDatabase &db = *database;
    // Declared before the client because the options hold a bare pointer to it; locals are
    // destroyed in reverse order, so the clock outlives the client.
    FastClock fast;
    CloudClient::Options options;
    options.clock = &fast;
    CloudClient cloud(QUrl(args[1]), std::make_shared<TestSessions>(Session{args[2], {}}), options);
    Connectivity connectivity(Connectivity::Monitor::None);
    OutboxProcessor outbox(db, cloud, connectivity);
    ReminderSync reminderSync(db, cloud, connectivity);
    MailRepository repository(database, outbox, reminderSync);

    if (args[4] == QLatin1String("burst")) {
        // Ordering by ID matters: the plan picks threads by index, so the same seed gives the same
        // actions over the same list. The list must not be empty.
        const QStringList threads = db.pool().readBlocking([](Database &tx) {
            return tx.fetchAll<QString>(QStringLiteral("SELECT id FROM threads ORDER BY id LIMIT ?"), CrashPlan::threads);
        });
        // Blocking on each action finishes it before the next begins, which keeps the plan's
        // order.
        for (const CrashPlan::Step &step : CrashPlan::steps(threads, args[5].toUInt()))
            blockOn(repository.perform(step.action, {step.thread}));
        std::printf("queued\n");
        // Output to a pipe is buffered, and a killed process would take an unflushed line with it.
        std::fflush(stdout);
    }
    outbox.start();
    if (!detail::spinUntil([&] { return pending(db) == 0; }, 120000))
        return 1;
    blockOn(outbox.stop());
    std::printf("drained\n");
    std::fflush(stdout);
    return 0;
}
