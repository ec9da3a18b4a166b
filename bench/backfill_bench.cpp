// Backfilling one smart label over an inbox of 10,000 conversations against
// the local stand-in of the backend. The classifier's start limit (50
// requests a second) alone makes this at least 200 s; the figure is how much
// longer the whole backfill takes than that minimum (target: at most 5%).
//
// By default the engine runs on a virtual clock: every wait of the start
// limit lasts exactly as long as it asks for (the bench moves the clock to
// its end at once), and any stretch in which the engine waits for nothing on
// the clock (answers of the stand-in, the database, its own work between
// batches) is charged at the real time it took. The requests, the stand-in
// and the database are the real ones. The figure so shows what the engine's
// pacing costs rather than how late a loaded machine wakes a timer, and the
// bench ends in well under the 200 s. With --real-clock the engine runs on
// the real clock and the figure is the wall time.
//
// Usage: backfill_bench [CONVERSATIONS] [--real-clock]   (default 10000)

#include "BenchSupport.h"
#include "FakeCloud.h"
#include "TestSessions.h"

#include "account/AccountServices.h"
#include "assistants/SmartLabels.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"
#include "runtime/Clock.h"
#include "runtime/Completion.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void fill(MailDatabase &db, qint64 conversations)
{
    QList<ParsedMessage> page;
    auto flush = [&db, &page] {
        db.pool().writeBlocking([&page](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
        page.clear();
    };
    for (qint64 i = 0; i < conversations; ++i) {
        ParsedMessage p;
        p.message.id = QStringLiteral("m%1").arg(i);
        p.message.threadId = QStringLiteral("t%1").arg(i);
        p.message.internalDate = 1'700'000'000'000 + i * 1000;
        p.message.fromName = QStringLiteral("Sender %1").arg(i % 97);
        p.message.fromEmail = QStringLiteral("sender%1@example.com").arg(i % 97);
        p.message.subject = i % 3 == 0 ? QStringLiteral("Invoice %1").arg(i) : QStringLiteral("Hello %1").arg(i);
        p.message.bodyPlain = QStringLiteral("Message body number %1.\nRegards").arg(i);
        p.labelIds = {QStringLiteral("INBOX")};
        page.append(p);
        if (page.size() == 500)
            flush();
    }
    if (!page.isEmpty())
        flush();
    db.pool().writeBlocking([](Database &tx) {
        tx.execute(QStringLiteral("INSERT INTO labels (id, name, type) VALUES ('L1', 'Invoice', 'user')"));
        tx.execute(QStringLiteral("INSERT INTO smart_labels VALUES ('L1', 'Bills to pay', 1, 0)"));
    });
}

QCoro::Task<void> backfill(SmartLabels &engine, Completion<qint64> done)
{
    try {
        done.set(co_await engine.applyToInbox(InboxScope::all()));
    } catch (...) {
        done.fail(std::current_exception());
    }
}

// Runs the backfill on `clock` as described above; returns the number of
// conversations labelled and sets `seconds` to the clock's time it took.
qint64 backfillOnVirtualClock(SmartLabels &engine, VirtualClock &clock, double &seconds)
{
    const double start = clock.now();
    Completion<qint64> done;
    backfill(engine, done);
    QElapsedTimer real;
    real.start();
    while (!done.isDone()) {
        const double deadline = clock.nextDeadline();
        if (deadline >= 0) {
            clock.advance(deadline - clock.now());
        } else {
            // Asleep until the engine's work brings an event, or a few
            // milliseconds pass; then the clock catches up with real time.
            spin([&] { return done.isDone() || clock.nextDeadline() >= 0 || real.nsecsElapsed() >= 1'000'000; });
            clock.advance(double(real.nsecsElapsed()) / 1e9);
        }
        real.restart();
    }
    seconds = clock.now() - start;
    return done.result();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    QStringList arguments = app.arguments().mid(1);
    const bool realClock = arguments.removeAll(QStringLiteral("--real-clock")) > 0;
    const qint64 conversations = arguments.isEmpty() ? 10'000 : arguments.first().toLongLong();
    if (conversations <= 0 || arguments.size() > 1) {
        std::fprintf(stderr, "usage: backfill_bench [CONVERSATIONS] [--real-clock]\n");
        return 2;
    }

    FakeCloud::Options options;
    options.messages = 0;
    FakeCloud fake(options);
    if (!fake.start()) {
        std::fprintf(stderr, "backfill_bench: the stand-in did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    const auto database = std::make_shared<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
    MailDatabase &db = *database;
    fill(db, conversations);
    const auto cloud =
        std::make_shared<CloudClient>(fake.baseUrl(), std::make_shared<TestSessions>(Session{fake.token(), fake.userId()}));
    // Labels are queued in the outbox as in the application; the processor is
    // not started, so the figure is the classification's alone.
    Connectivity connectivity(Connectivity::Monitor::None);
    VirtualClock virtualClock;
    AccountServices services(database, cloud, connectivity, OutboxFolder(dir.filePath(QStringLiteral("outbox"))),
                             realClock ? Clock::system() : static_cast<Clock &>(virtualClock));
    SmartLabels &engine = *services.smartLabels();

    std::printf("backfill_bench: %lld inbox conversations, one smart label, on the %s clock\n",
                static_cast<long long>(conversations), realClock ? "real" : "virtual");
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    double seconds = 0;
    qint64 result = 0;
    if (realClock) {
        result = blockOn(engine.applyToInbox(InboxScope::all()));
        seconds = double(timer.nsecsElapsed()) / 1e9;
    } else {
        result = backfillOnVirtualClock(engine, virtualClock, seconds);
    }
    const double realSeconds = double(timer.nsecsElapsed()) / 1e9;
    blockOn(services.close());
    const double minimum = double(conversations) / SmartLabels::startsPerSecond;
    const double over = (seconds / minimum - 1) * 100;
    std::printf("backfill of %lld conversations: %.1f s on the %s clock (%.1f s of real time), %lld labelled, %zu "
                "classifier requests; minimum of the start limit %.1f s; %.2f%% over (target <= 5%%: %s)\n",
                static_cast<long long>(conversations), seconds, realClock ? "real" : "virtual", realSeconds,
                static_cast<long long>(result),
                static_cast<size_t>(fake.requests(QStringLiteral("api/kestrova/v1/systemone")).size()), minimum, over,
                over <= 5 ? "met" : "NOT met");
    return 0;
}
