// Outbox figures:
//  - draining 1,000 queued actions against the stand-in with the cloud
//    client's rate limiter as it ships, against the least time the limiter
//    allows for the units they cost (target: at most 5% more);
//  - one MailRepository::perform (the local write and its commit, not the
//    request) on a database of 100,000 generated messages (target: median
//    under 2 ms).
// Prints its figures; run by hand: outbox_bench [--actions N] [--messages N].

#include "TestSessions.h"
#include "FakeCloud.h"
#include "GeneratedMail.h"

#include "account/AccountServices.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/MailRepository.h"
#include "outgoing/OutboxProcessor.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Builds throwaway databases, queues mail actions in them through a repository and times two
// separate things: how long one queued action takes locally, and how long a full queue takes to
// empty. The actions land in the outbox table, whose row count shows the drain's progress and its
// end. The local measurement leaves the processor stopped, while the drain starts it only once the
// queue is full. Missing either target makes the process exit with 1.
qint64 pending(MailDatabase &db)
{
    return db.pool().readBlocking(
        [](Database &tx) { return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM outbox")).value_or(0); });
}

// Sorting by id gives the same list for the same data, so the seeded random picks land on the same
// threads from run to run.
QStringList threadIds(MailDatabase &db, int limit)
{
    return db.pool().readBlocking([limit](Database &tx) {
        return tx.fetchAll<QString>(QStringLiteral("SELECT id FROM threads ORDER BY id LIMIT ?"), limit);
    });
}

bool drainBench(int actions)
{
    FakeCloud::Options options;
    options.seed = 3;
    options.messages = 2000;
    FakeCloud fake(options);
    if (!fake.start())
        return false;
    // Declared before the database, so it is destroyed after it: the folder must outlive the open
    // file inside it.
    QTemporaryDir dir;
    const auto database = std::make_shared<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
    MailDatabase &db = *database;
    // The sync has its own client and engine, and both are gone before the services that drain the
    // queue are made.
    const auto session = std::make_shared<TestSessions>(Session{fake.token(), {}});
    {
        CloudClient seeding(fake.baseUrl(), session);
        SyncEngine engine(db, seeding);
        blockOn(engine.sync());
    }
    const auto cloud = std::make_shared<CloudClient>(fake.baseUrl(), session);
    Connectivity connectivity(Connectivity::Monitor::None);
    AccountServices services(database, cloud, connectivity, OutboxFolder(dir.filePath(QStringLiteral("outbox"))));
    MailRepository repository = services.repository();

    // The list must not be empty, because the random picks below index straight into it.
    const QStringList threads = threadIds(db, 300);
    const QList<MailAction> choices{MailAction::archive, MailAction::moveToInbox, MailAction::star, MailAction::unstar,
                                    MailAction::markRead, MailAction::markUnread};
    QRandomGenerator random(7);
    for (int i = 0; i < actions; ++i)
        blockOn(repository.perform(choices.at(int(random.bounded(quint32(choices.size())))),
                                   {threads.at(int(random.bounded(quint32(threads.size()))))}));
    // Drops the requests of the seeding sync, so that the count printed at the end covers the
    // drain alone.
    fake.clearRequests();

    // The limiter has been idle since the sync and is full again.
    QElapsedTimer timer;
    timer.start();
    services.outbox().start();
    // Gives up after ten minutes. A timeout leaves drained false, which fails the bench whatever
    // the ratio says.
    const bool drained = detail::spinUntil([&] { return pending(db) == 0; }, 600000);
    // Read before the services close, so that shutting down is not counted.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    blockOn(services.close());
    // Each action is counted as 10 units, so the default 1,000 actions make 10,000.
    const double units = 10.0 * actions;
    const RateLimiter &limiter = cloud->limiter();
    // A full limiter lets its capacity through at once, and only the units beyond that wait for
    // the refill. The max keeps the result from going negative when the capacity covers them all.
    const double minimum = std::max(0.0, units - limiter.capacity()) / limiter.refillPerSecond();
    const double ratio = seconds / minimum;
    std::printf("drain: %d actions (%.0f units) in %.2f s; limiter minimum %.2f s; %.1f%% over (target <= 5%%: %s); "
                "%lld requests\n",
                actions, units, seconds, minimum, (ratio - 1) * 100, ratio <= 1.05 ? "met" : "NOT met",
                static_cast<long long>(fake.requests().size()));
    // With a minimum of 40 s, for example, a drain of up to 42 s passes.
    return drained && ratio <= 1.05;
}

// Times single perform calls on random threads of a generated mailbox, and returns whether the
// median is under 2 ms.
bool performBench(qint64 messages, int runs)
{
    QTemporaryDir dir;
    const auto database = std::make_shared<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
    MailDatabase &db = *database;
    std::printf("perform: building a database of %lld generated messages...\n", static_cast<long long>(messages));
    // Flushed so that the line appears before the long build even when the output is buffered.
    std::fflush(stdout);
    storeGeneratedMail(db, 9, messages);

    // Nothing is sent: the processor is never started, so perform's kick
    // only marks it.
    const auto cloud = std::make_shared<CloudClient>(QUrl(QStringLiteral("http://127.0.0.1:9/")),
                                                     std::make_shared<TestSessions>(Session{QString(), {}}));
    Connectivity connectivity(Connectivity::Monitor::None);
    AccountServices services(database, cloud, connectivity, OutboxFolder(dir.filePath(QStringLiteral("outbox"))));
    MailRepository repository = services.repository();
    const QStringList threads = threadIds(db, 1000000);
    QRandomGenerator random(11);
    QList<double> ms;
    // Ten extra rounds make up for the ones left out below: 200 runs loop 210 times and keep 200
    // figures.
    for (int i = 0; i < runs + 10; ++i) {
        const QString thread = threads.at(int(random.bounded(quint32(threads.size()))));
        const MailAction action = i % 2 ? MailAction::moveToInbox : MailAction::archive;
        QElapsedTimer timer;
        timer.start();
        blockOn(repository.perform(action, {thread}));
        if (i >= 10) // the first ones warm the caches
            ms.append(double(timer.nsecsElapsed()) / 1e6);
    }
    // The median and p90 are read by position, so the list has to be sorted first. With 200
    // figures they are the entries at index 100 and 180.
    std::sort(ms.begin(), ms.end());
    const double median = ms.at(ms.size() / 2);
    std::printf("perform: %lld messages, %lld threads; one action on one thread: median %.3f ms, p90 %.3f ms "
                "(target median < 2 ms: %s)\n",
                static_cast<long long>(messages), static_cast<long long>(threads.size()), median,
                ms.at(ms.size() * 9 / 10), median < 2 ? "met" : "NOT met");
    return median < 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    int actions = 1000;
    qint64 messages = 100000;
    const QStringList args = app.arguments();
    // Arguments are read as pairs of name and value. An unknown name is skipped together with its
    // value, and a name left at the end without a value is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--actions"))
            actions = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--messages"))
            messages = args.at(i + 1).toLongLong();
    }
    // Both results are stored before they are combined, so a missed target in the first bench does
    // not skip the second.
    const bool perform = performBench(messages, 200);
    const bool drain = drainBench(actions);
    return perform && drain ? 0 : 1;
}
