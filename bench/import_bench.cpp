// Import throughput: generated Gmail messages go from their relayed JSON
// through decoding, the parser, the write path (with the full-text index its
// triggers keep) and the thread indexer into a fresh mail database, 1,000
// messages per write transaction as `qhtool import` stores them, the search
// indexes built once at the end (BulkImport) and counted in the time.
//
// The program pins itself, and so every thread it starts, to one processor:
// the writer runs while the main thread waits for it, and the database's
// checkpoint thread takes its turns on the same core. Each run starts from a new database in the temporary folder ($TMPDIR); the
// best run is the figure, since other load on the machine only slows runs.
// On a disk file system the kernel's work of writing the log and the
// checkpoints shows in the times; TMPDIR=/dev/shm measures the import alone.
//
// With --long the messages are letters of 6-7 KB of plain text, a tenth of
// them with attachments (msggen --long), whose target is 4,000 a second.
//
// Usage: import_bench [--long] [MESSAGES [RUNS]]   (defaults 10000 and 3)

#include "MessageGenerator.h"

#include "database/BulkImport.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "message/GmailDTO.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

struct Run {
    double parseMs = 0;  // JSON decoding and GmailParser
    double writeMs = 0;  // MailWriter::save, ThreadIndexer::refresh, the commits and the last checkpoint
    double totalMs = 0;
    double cpuMs = 0;    // processor time of the whole process over the run
    qint64 messages = 0; // stored
    qint64 threads = 0;
    double megabytes = 0; // the database file and its write-ahead log at the end
};

Run importOnce(const QList<QByteArray> &lines)
{
    constexpr qsizetype perTransaction = 1000;
    QTemporaryDir dir;
    MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
    if (!BulkImport::begin(db.pool()))
        qFatal("import_bench: a new database holds messages");

    Run run;
    qint64 parseNs = 0;
    qint64 writeNs = 0;
    QElapsedTimer total;
    total.start();
    const std::clock_t cpuStart = std::clock();
    for (qsizetype start = 0; start < lines.size(); start += perTransaction) {
        QElapsedTimer step;
        step.start();
        QList<ParsedMessage> page;
        page.reserve(perTransaction);
        for (qsizetype i = start; i < std::min(lines.size(), start + perTransaction); ++i)
            page.append(GmailParser::parse(Wire::decode<GmailMessage>(lines.at(i))));
        parseNs += step.nsecsElapsed();
        step.restart();
        db.pool().writeBlocking([&page](Database &tx) {
            ThreadIndexer::refresh(tx, MailWriter::save(tx, page));
            return 0;
        });
        writeNs += step.nsecsElapsed();
    }
    {
        QElapsedTimer step;
        step.start();
        BulkImport::finish(db.pool());
        writeNs += step.nsecsElapsed();
    }
    {
        // What the log still holds reaches the database file later, on a
        // checkpoint: count that work here (after any checkpoint under way),
        // so that the figure does not depend on how much is left at the end.
        QElapsedTimer step;
        step.start();
        Database::open(db.path())->executeScript(QStringLiteral("PRAGMA wal_checkpoint(FULL)"));
        writeNs += step.nsecsElapsed();
    }
    run.cpuMs = double(std::clock() - cpuStart) * 1e3 / CLOCKS_PER_SEC;
    run.totalMs = double(total.nsecsElapsed()) / 1e6;
    run.parseMs = double(parseNs) / 1e6;
    run.writeMs = double(writeNs) / 1e6;
    std::tie(run.messages, run.threads) = db.pool().readBlocking([](Database &tx) {
        return std::pair{*tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")),
                         *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads"))};
    });
    for (const char *suffix : {"", "-wal"})
        run.megabytes += double(QFileInfo(db.path() + QLatin1StringView(suffix)).size()) / 1e6;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread starts, so that they all inherit it.
    cpu_set_t one;
    CPU_ZERO(&one);
    const int processor = sched_getcpu();
    CPU_SET(processor, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        std::perror("import_bench: sched_setaffinity");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("database.info=false"));
    QStringList arguments = app.arguments().mid(1);
    const bool longText = arguments.removeAll(QStringLiteral("--long")) > 0;
    const qint64 count = arguments.size() > 0 ? arguments.at(0).toLongLong() : 10000;
    const int runs = arguments.size() > 1 ? arguments.at(1).toInt() : 3;
    if (count <= 0 || runs <= 0 || arguments.size() > 2) {
        std::fprintf(stderr, "usage: import_bench [--long] [MESSAGES [RUNS]]\n");
        return 2;
    }
    const double target = longText ? 4000 : 5000;

    MessageGenerator generator(7, count, longText ? MessageGenerator::Text::long6k : MessageGenerator::Text::standard);
    QList<QByteArray> lines;
    qint64 bytes = 0;
    while (!generator.atEnd()) {
        lines.append(QJsonDocument(generator.next()).toJson(QJsonDocument::Compact));
        bytes += lines.last().size();
    }
    std::printf("import_bench: %lld generated messages%s, %.1f MB of JSON, 1000 per transaction, database in %s,"
                " every thread on processor %d\n",
                static_cast<long long>(lines.size()), longText ? " (letters of 6-7 KB)" : "", double(bytes) / 1e6,
                qPrintable(QDir::tempPath()), processor);

    std::optional<Run> best;
    for (int i = 0; i < runs; ++i) {
        const Run run = importOnce(lines);
        if (run.messages != lines.size()) {
            std::fprintf(stderr, "import_bench: stored %lld of %lld messages\n", static_cast<long long>(run.messages),
                         static_cast<long long>(lines.size()));
            return 1;
        }
        std::printf("  run %d: decode+parse %7.1f ms, write+index+commit %7.1f ms, total %7.1f ms (cpu %7.1f ms)"
                    " -> %6.0f messages/s; %lld threads, %.0f MB on disk\n",
                    i + 1, run.parseMs, run.writeMs, run.totalMs, run.cpuMs, double(lines.size()) / run.totalMs * 1e3,
                    static_cast<long long>(run.threads), run.megabytes);
        if (!best || run.totalMs < best->totalMs)
            best = run;
    }
    const double rate = double(lines.size()) / best->totalMs * 1e3;
    std::printf("import_bench: best %.1f ms for %lld messages = %.0f messages per second (target %.0f: %s)\n",
                best->totalMs, static_cast<long long>(lines.size()), rate, target, rate >= target ? "met" : "NOT met");
    return 0;
}
