// Read-query latency on a large mailbox: the inbox page with its count, a
// mixed set of searches with their counts, and the sidebar counts, as the
// interface asks for them (each one read transaction on the pool).
//
// The database holds 100,000 generated messages stored through the parser,
// the write path and the thread indexer. It is built once and kept in the
// temporary folder ($TMPDIR), so later runs start at once; pass a path to use
// another file. Every figure is the wall time of one whole read, hop to the
// reader thread and back included, after a warm-up pass.
//
// Usage: queries_bench [DB [ITERATIONS]]   (defaults: $TMPDIR/quernhold-queries-100k.sqlite, 100)

#include "Figures.h"
#include "GeneratedMail.h"

#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/MailWriter.h"
#include "message/GmailDTO.h"
#include "message/GmailParser.h"
#include "message/ThreadIndexer.h"
#include "runtime/Tasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr qint64 messageCount = 100'000;
constexpr quint64 seed = 7;
constexpr int pageSize = 50;

qint64 storedMessages(MailDatabase &db)
{
    return db.pool().readBlocking(
        [](Database &tx) { return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")); });
}

void build(MailDatabase &db)
{
    std::printf("queries_bench: building the database (%lld generated messages, seed %llu)...\n",
                static_cast<long long>(messageCount), static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    storeGeneratedMail(db, seed, messageCount);
    std::printf("queries_bench: built in %.1f s\n", double(timer.elapsed()) / 1000.0);
}

double timeOnce(MailDatabase &db, const std::function<void(Database &)> &work)
{
    QElapsedTimer timer;
    timer.start();
    db.pool().readBlocking([&work](Database &tx) { work(tx); });
    return double(timer.nsecsElapsed()) / 1e6;
}

Figures measure(MailDatabase &db, int iterations, const std::function<void(Database &)> &work)
{
    timeOnce(db, work);
    Figures f;
    for (int i = 0; i < iterations; ++i)
        f.ms.append(timeOnce(db, work));
    return f;
}

void pageWithCount(Database &tx, const ThreadFilter &filter)
{
    const QList<ThreadSummary> page = MailQueries::threads(tx, filter, pageSize);
    const qint64 count = MailQueries::threadCount(tx, filter);
    if (count < page.size())
        std::fprintf(stderr, "queries_bench: count %lld below page size %lld\n", static_cast<long long>(count),
                     static_cast<long long>(page.size()));
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("database.info=false"));
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QDir::temp().filePath(QStringLiteral("quernhold-queries-100k.sqlite"));
    const int iterations = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    if (iterations <= 0) {
        std::fprintf(stderr, "usage: queries_bench [DB [ITERATIONS]]\n");
        return 2;
    }

    auto db = std::make_unique<MailDatabase>(path);
    if (db->hasSlowMigrations())
        blockOn(db->finishMigrations());
    if (storedMessages(*db) != messageCount) {
        db.reset();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        db = std::make_unique<MailDatabase>(path);
        build(*db);
    }

    const auto [threads, inbox] = db->pool().readBlocking([](Database &tx) {
        return std::pair{*tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads")),
                         MailQueries::threadCount(tx, ThreadFilter::mailbox(Mailbox::inbox))};
    });
    std::printf("queries_bench: %s: %lld messages, %lld threads, %lld in the inbox; %d runs per figure\n",
                qPrintable(path), static_cast<long long>(messageCount), static_cast<long long>(threads),
                static_cast<long long>(inbox), iterations);

    // Inbox page and its count.
    const ThreadFilter inboxFilter = ThreadFilter::mailbox(Mailbox::inbox);
    const Figures inboxFigures = measure(*db, iterations, [&](Database &tx) { pageWithCount(tx, inboxFilter); });
    std::printf("inbox page of %d + count: median %.2f ms, p99 %.2f ms (target median < 5 ms: %s)\n", pageSize,
                inboxFigures.median(), inboxFigures.percentile(0.99), verdict(inboxFigures.median() < 5));

    // The other lists, for reference.
    const QList<std::pair<const char *, ThreadFilter>> others = {
        {"inbox primary", ThreadFilter::mailbox(Mailbox::inbox, InboxCategory::primary)},
        {"starred", ThreadFilter::mailbox(Mailbox::starred)},
        {"sent", ThreadFilter::mailbox(Mailbox::sent)},
        {"drafts", ThreadFilter::mailbox(Mailbox::drafts)},
        {"archive", ThreadFilter::mailbox(Mailbox::archive)},
        {"trash", ThreadFilter::mailbox(Mailbox::trash)},
    };
    for (const auto &entry : others) {
        const ThreadFilter &filter = entry.second;
        const Figures f = measure(*db, std::max(20, iterations / 10), [&](Database &tx) { pageWithCount(tx, filter); });
        std::printf("  %-14s page + count: median %.2f ms, p99 %.2f ms\n", entry.first, f.median(), f.percentile(0.99));
    }

    // A mixed set of searches: words, prefixes, phrases of several words,
    // senders, dates, sizes, labels, categories, flags and mailboxes.
    const auto [sender, label] = db->pool().readBlocking([](Database &tx) {
        const QString name = tx.fetchOne<QString>(QStringLiteral(
                                   "SELECT from_name FROM messages WHERE from_name IS NOT NULL GROUP BY from_name "
                                   "ORDER BY COUNT(*) DESC LIMIT 1"))
                                 .value_or(QStringLiteral("a"));
        const QString labelId = tx.fetchOne<QString>(QStringLiteral(
                                      "SELECT label_id FROM thread_labels WHERE label_id LIKE 'Label%' GROUP BY "
                                      "label_id ORDER BY COUNT(*) DESC LIMIT 1"))
                                    .value_or(QStringLiteral("Label_1"));
        return std::pair{name.section(u' ', 0, 0), labelId};
    });
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(MessageGenerator::endTimeMs());
    const QStringList searches = {
        QStringLiteral("invoice"),
        QStringLiteral("meeting notes"),
        QStringLiteral("proj"),
        QStringLiteral("budget report deadline"),
        QStringLiteral("from:") + sender,
        QStringLiteral("from:") + sender + QStringLiteral(" review"),
        QStringLiteral("has:attachment"),
        QStringLiteral("is:unread"),
        QStringLiteral("is:starred meeting"),
        QStringLiteral("newer_than:30d"),
        QStringLiteral("older_than:1y contract"),
        QStringLiteral("larger:1M"),
        QStringLiteral("in:sent report"),
        QStringLiteral("in:inbox category:promotions"),
        QStringLiteral("label:") + label,
        QStringLiteral("subject:update"),
        QStringLiteral("filename:pdf"),
        QStringLiteral("to:example"),
        QStringLiteral("zyxwvut"),
        QStringLiteral("\"unterminated -from:x AND ("),
    };
    Figures all;
    std::printf("searches (page of %d + count), median / p99 / matches:\n", pageSize);
    const int perSearch = std::max(10, iterations / 4);
    for (const QString &text : searches) {
        const ThreadFilter filter = ThreadFilter::search(SearchQuery::parse(text, now));
        const qint64 matches = db->pool().readBlocking([&](Database &tx) { return MailQueries::threadCount(tx, filter); });
        const Figures f = measure(*db, perSearch, [&](Database &tx) { pageWithCount(tx, filter); });
        all.ms.append(f.ms);
        std::printf("  %-44s %7.2f ms %7.2f ms %7lld\n", qPrintable(text.left(44)), f.median(), f.percentile(0.99),
                    static_cast<long long>(matches));
    }
    std::printf("search page + count over the mix: median %.2f ms (target < 20 ms: %s), p99 %.2f ms (target < 100 ms: "
                "%s)\n",
                all.median(), verdict(all.median() < 20), all.percentile(0.99), verdict(all.percentile(0.99) < 100));

    // Sidebar counts.
    const Figures countFigures = measure(*db, iterations, [](Database &tx) { MailQueries::counts(tx); });
    std::printf("mailbox counts: median %.2f ms, p99 %.2f ms (target median < 10 ms: %s)\n", countFigures.median(),
                countFigures.percentile(0.99), verdict(countFigures.median() < 10));
    return 0;
}
