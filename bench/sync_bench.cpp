// Full sync of a generated mailbox from the backend stand-in on loopback:
//  - with the client's rate limiter as it ships (250 units a second), the
//    sync's time against the least time the limiter allows for the quota
//    units the sync was charged: the client's own work (decoding, parsing,
//    storing) should hide under the quota;
//  - with the limiter lifted, how many messages a second the client syncs.
// Prints its figures; run by hand: sync_bench [--messages N] [--only-lifted].

#include "TestSessions.h"
#include "FakeCloud.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "runtime/Tasks.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The system clock run fast for one client, so that its rate limiter refills
// `factor` times quicker: the limiter lifted without touching the client.
class FastClock final : public Clock {
public:
    explicit FastClock(double factor) : factor_(factor) {}
    double now() const override { return Clock::system().now() * factor_; }
    double wallTime() const override { return Clock::system().wallTime(); }
    QCoro::Task<void> sleepUntil(double deadline, CancellationToken token) override
    {
        const double realDeadline = deadline / factor_;
        co_await Clock::system().sleepUntil(realDeadline, token);
    }

private:
    double factor_;
};

struct Result {
    double seconds = 0;
    qint64 stored = 0;
    double charged = 0;
    bool ok = false;
};

Result runSync(FakeCloud &fake, Clock *clock)
{
    QTemporaryDir dir;
    MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
    CloudClient::Options options;
    options.clock = clock;
    CloudClient cloud(fake.baseUrl(), std::make_shared<TestSessions>(Session{fake.token(), QStringLiteral("bench")}), options);
    SyncEngine engine(db, cloud);
    QElapsedTimer timer;
    timer.start();
    blockOn(engine.sync());
    blockOn(engine.stop());
    Result r;
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.charged = cloud.limiter().charged();
    const SyncStateRecord state = blockOn(engine.loadState());
    r.ok = state.status == QLatin1String("idle") && state.lastHistoryId.has_value();
    if (!r.ok)
        std::printf("sync failed: %s\n", qPrintable(state.errorMessage.value_or(QStringLiteral("?"))));
    r.stored = db.pool().readBlocking(
        [](Database &tx) { return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")).value_or(0); });
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 messages = 10000;
    bool onlyLifted = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--messages") && i + 1 < args.size())
            messages = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--only-lifted"))
            onlyLifted = true;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("sync.info=false\ndatabase.info=false"));

    FakeCloud::Options options;
    options.seed = 42;
    options.messages = messages;
    FakeCloud fake(options);
    QString error;
    if (!fake.start(&error)) {
        std::printf("the stand-in did not start: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("Full sync of %lld generated messages from the stand-in on loopback\n", qlonglong(messages));

    FastClock fast(1e6);
    const Result lifted = runSync(fake, &fast);
    std::printf("limiter lifted: %lld messages stored in %.2f s: %.0f messages/s (target >= 2000)\n",
                qlonglong(lifted.stored), lifted.seconds, double(lifted.stored) / lifted.seconds);
    if (onlyLifted)
        return lifted.ok ? 0 : 1;

    const Result limited = runSync(fake, nullptr);
    // The bucket starts full (250 units) and refills at 250 units a second.
    const double minimum = std::max(0.0, limited.charged - 250.0) / 250.0;
    std::printf("limiter as shipped: %lld messages in %.2f s; %.0f units charged, limiter minimum %.2f s; "
                "%.1f%% over the minimum (target <= 5%%)\n",
                qlonglong(limited.stored), limited.seconds, limited.charged, minimum,
                (limited.seconds / minimum - 1.0) * 100.0);
    return lifted.ok && limited.ok ? 0 : 1;
}
