// Backfilling one smart label over an inbox of 10,000 conversations against
// the local stand-in of the backend, on the real clock. The classifier's start
// limit (50 requests a second) alone makes this at least 200 s; the figure is
// how much longer the whole backfill takes than that minimum (target: at most
// 5%).
//
// Usage: backfill_bench [CONVERSATIONS]   (default 10000)

#include "FakeCloud.h"
#include "TestSessions.h"

#include "assistants/SmartLabels.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "message/GmailParser.h"
#include "message/ThreadIndexer.h"
#include "outgoing/MailRepository.h"
#include "outgoing/OutboxProcessor.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "sync/ReminderSync.h"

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const qint64 conversations = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10'000;
    if (conversations <= 0) {
        std::fprintf(stderr, "usage: backfill_bench [CONVERSATIONS]\n");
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
    MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
    fill(db, conversations);
    CloudClient cloud(fake.baseUrl(), std::make_shared<TestSessions>(Session{fake.token(), fake.userId()}));
    // Labels are queued in the outbox as in the application; the processor is
    // not started, so the figure is the classification's alone.
    Connectivity connectivity(Connectivity::Monitor::None);
    OutboxProcessor outbox(db, cloud, connectivity);
    ReminderSync reminderSync(db, cloud, connectivity);
    SmartLabels engine(db, cloud, MailRepository(db, outbox, reminderSync));

    std::printf("backfill_bench: %lld inbox conversations, one smart label\n", static_cast<long long>(conversations));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const qint64 result = blockOn(engine.applyToInbox(InboxScope::all()));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    blockOn(engine.stop());
    const double minimum = double(conversations) / SmartLabels::startsPerSecond;
    const double over = (seconds / minimum - 1) * 100;
    std::printf("backfill of %lld conversations: %.1f s, %lld labelled, %zu classifier requests; minimum of the start "
                "limit %.1f s; %.2f%% over (target <= 5%%: %s)\n",
                static_cast<long long>(conversations), seconds, static_cast<long long>(result),
                static_cast<size_t>(fake.requests(QStringLiteral("api/kestrova/v1/systemone")).size()), minimum, over,
                over <= 5 ? "met" : "NOT met");
    return 0;
}
