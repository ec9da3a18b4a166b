// Read-query latency on a large mailbox, as the interface asks for it (each
// figure one read transaction on the pool): the first page of every mailbox,
// category and label with its count, the sidebar counts and a mixed set of
// searches with their counts. Each is measured twice in the same run: with
// the queries as they run (over the counts and maps that triggers keep) and
// with the list statements as written (MailQueries::reference*). Then
// `qhtool search` as a whole process over the same searches, and the time
// the migrations for these queries take on a copy of the database without
// them.
//
// The database holds MESSAGES generated messages (100,000 unless asked for
// another number, 1,000,000 for the large mailbox) stored through the parser,
// the write path and the thread indexer. It is built once and kept, by
// default in the temporary folder ($TMPDIR) under a name that carries the
// size, so later runs start at once. A file the benchmark did not make is
// never replaced: one that holds another number of messages is refused. The
// benchmark marks the files it makes (a file beside the database, named
// after it with ".queries-bench"), and rebuilds only those. Every figure is
// the wall time of one whole read, hop to the reader thread and back
// included, after a warm-up pass.
//
// Usage: queries_bench [MESSAGES [DB [ITERATIONS]]]
//   (defaults: 100000, $TMPDIR/quernhold-queries-<MESSAGES>.sqlite, 100)

#include "Figures.h"
#include "GeneratedMail.h"

#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/MailWriter.h"
#include "message/GmailDTO.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"
#include "runtime/Tasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <functional>

namespace {

constexpr quint64 seed = 7;
constexpr int pageSize = 50;

qint64 storedMessages(MailDatabase &db)
{
    return db.pool().readBlocking(
        [](Database &tx) { return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")); });
}

void build(MailDatabase &db, qint64 messageCount)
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

void referencePageWithCount(Database &tx, const ThreadFilter &filter)
{
    MailQueries::referenceThreads(tx, filter, pageSize);
    MailQueries::referenceThreadCount(tx, filter);
}

// A copy of the database made page by page (rowids stay as they are, which
// the full-text index relies on).
void copyDatabase(const QString &from, const QString &to)
{
    const auto source = Database::open(from, DatabaseOptions{.readOnly = true});
    const auto target = Database::open(to);
    sqlite3_backup *backup = sqlite3_backup_init(target->handle(), "main", source->handle(), "main");
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE) {
        std::fprintf(stderr, "queries_bench: copying the database failed: %s\n", sqlite3_errmsg(target->handle()));
        std::exit(1);
    }
    sqlite3_backup_finish(backup);
}

// What a database holds of the migrations for these queries, taken away
// again: the counts and maps ("v13-thread-counts", "v14-search-keys") and
// the header values index ("v17-header-values").
const char *const withoutCounts =
    "DROP TABLE thread_label_counts; DROP TABLE thread_flag_counts; DROP TABLE thread_count_state;\n"
    "DROP TABLE message_threads;\n"
    "DROP INDEX threads_starred; DROP INDEX threads_drafts; DROP INDEX threads_by_id;\n"
    "DROP INDEX threads_hidden; DROP INDEX threads_flags;\n"
    "DROP TRIGGER thread_labels_count_delete; DROP TRIGGER thread_labels_flags_delete;\n"
    "DROP TRIGGER threads_count_delete;\n"
    "DROP TRIGGER messages_thread_insert; DROP TRIGGER messages_thread_delete;\n"
    "DROP TRIGGER messages_thread_update;\n"
    "DELETE FROM schema_migrations WHERE identifier IN ('v13-thread-counts', 'v14-search-keys');\n";
const char *const withoutHeaderIndex =
    "DROP TRIGGER header_values_after_insert; DROP TRIGGER header_values_after_delete;\n"
    "DROP TRIGGER header_values_after_update; DROP TABLE header_values; DROP TABLE message_header_values;\n"
    "DELETE FROM schema_migrations WHERE identifier = 'v17-header-values';\n";

// The time the migrations take on a copy of the database from which
// `removal` has taken what they make.
double migrationSeconds(const QString &path, const QString &removal)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("mail.sqlite"));
    copyDatabase(path, copy);
    {
        const auto db = Database::open(copy);
        db->executeScript(removal + QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    MailDatabase db(copy);
    if (!db.hasSlowMigrations()) {
        std::fprintf(stderr, "queries_bench: the copy has no migration left to run\n");
        std::exit(1);
    }
    QElapsedTimer timer;
    timer.start();
    blockOn(db.finishMigrations());
    return double(timer.nsecsElapsed()) / 1e9;
}

// Wall time of `qhtool search DB QUERY`, start to exit, its output
// discarded. The process is started with posix_spawn, which shares this
// process's memory until the new program runs: a fork (as QProcess does)
// would first copy the page tables of this large process, the database
// caches included, and the figure would carry that copy.
double qhtoolSearchMs(const QString &qhtool, const QString &path, const QString &query)
{
    const QByteArray program = QFile::encodeName(qhtool);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray text = query.toUtf8();
    char *const argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("search"),
                          const_cast<char *>(file.constData()), const_cast<char *>(text.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (error == 0)
        waitpid(pid, &status, 0);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "queries_bench: qhtool search failed (%s)\n",
                     error != 0 ? std::strerror(error) : "non-zero exit");
        std::exit(1);
    }
    return ms;
}

// The machine's load averages (1, 5, 15 minutes), printed with each group
// of figures: on a shared machine they tell how far the figures can be
// trusted.
QString loadAverages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(u' ', 0, 2);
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
    bool sizeRead = true;
    const qint64 messageCount = argc > 1 ? QByteArray(argv[1]).toLongLong(&sizeRead) : 100'000;
    const QString path = argc > 2
                             ? QString::fromLocal8Bit(argv[2])
                             : QDir::temp().filePath(QStringLiteral("quernhold-queries-%1.sqlite").arg(messageCount));
    const int iterations = argc > 3 ? QByteArray(argv[3]).toInt() : 100;
    if (!sizeRead || messageCount <= 0 || iterations <= 0) {
        std::fprintf(stderr, "usage: queries_bench [MESSAGES [DB [ITERATIONS]]]\n");
        return 2;
    }
    const bool large = messageCount >= 1'000'000;

    // The mark of a database this benchmark made, and so may make again.
    const QString mark = path + QStringLiteral(".queries-bench");
    if (QFileInfo::exists(path) && !QFileInfo::exists(mark)) {
        const auto existing = Database::open(path, DatabaseOptions{.readOnly = true});
        const qint64 held =
            existing->tableExists(QStringLiteral("messages"))
                ? existing->fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")).value_or(0)
                : -1;
        if (held != messageCount) {
            std::fprintf(
                stderr,
                "queries_bench: %s holds %lld messages, not %lld, and was not made by this benchmark: it is left "
                "as it is; name another file\n",
                qPrintable(path), static_cast<long long>(held), static_cast<long long>(messageCount));
            return 2;
        }
    }
    auto db = std::make_unique<MailDatabase>(path);
    if (db->hasSlowMigrations()) {
        QElapsedTimer timer;
        timer.start();
        blockOn(db->finishMigrations());
        std::printf("queries_bench: migrations of the existing database: %.2f s\n", double(timer.elapsed()) / 1000.0);
    }
    if (storedMessages(*db) != messageCount) {
        // Only a database this benchmark made reaches this point.
        db.reset();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        QFile marker(mark);
        if (!marker.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "queries_bench: cannot write %s\n", qPrintable(mark));
            return 1;
        }
        marker.write(QByteArrayLiteral("made by queries_bench\n"));
        marker.close();
        db = std::make_unique<MailDatabase>(path);
        build(*db, messageCount);
    }
    // The statements as written take seconds apiece on the large mailbox: a
    // few runs of them tell enough there.
    const int referenceIterations = large ? std::min(iterations, 3) : iterations;
    // The targets of this size: first pages, sidebar counts, the search mix
    // (page with count) in process.
    const double pageTarget = 5;
    const double countsTarget = 10;
    const double mixMedianTarget = large ? 100 : 20;
    const double mixP99Target = large ? 250 : 50;

    const auto [threads, inbox] = db->pool().readBlocking([](Database &tx) {
        return std::pair{*tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads")),
                         MailQueries::threadCount(tx, ThreadFilter::mailbox(Mailbox::inbox))};
    });
    std::printf("queries_bench: %s: %lld messages, %lld threads, %lld in the inbox; %d runs per figure\n",
                qPrintable(path), static_cast<long long>(messageCount), static_cast<long long>(threads),
                static_cast<long long>(inbox), iterations);
    bool allMet = true;
    auto check = [&allMet](bool met) {
        allMet = allMet && met;
        return verdict(met);
    };

    // Every mailbox, category and label: first page with its count.
    QList<std::pair<QString, ThreadFilter>> lists;
    for (const Mailbox::Value mailbox : {Mailbox::inbox, Mailbox::starred, Mailbox::reminders, Mailbox::sent,
                                         Mailbox::drafts, Mailbox::archive, Mailbox::spam, Mailbox::trash})
        lists.append({Mailbox(mailbox).rawValue(), ThreadFilter::mailbox(mailbox)});
    for (const InboxCategory::Value category : {InboxCategory::primary, InboxCategory::social, InboxCategory::promotions,
                                                InboxCategory::updates, InboxCategory::forums})
        lists.append({QStringLiteral("inbox ") + InboxCategory(category).rawValue(),
                      ThreadFilter::mailbox(Mailbox::inbox, category)});
    // The generated mail carries its user labels without label rows: every
    // label id that is no system label.
    const QStringList labels = db->pool().readBlocking([](Database &tx) {
        return tx.fetchAll<QString>(QStringLiteral(
            "SELECT DISTINCT label_id FROM thread_labels WHERE label_id NOT IN ('INBOX', 'SENT', 'SPAM', 'TRASH', "
            "'DRAFT', 'STARRED', 'UNREAD', 'IMPORTANT') AND label_id NOT LIKE 'CATEGORY\\_%' ESCAPE '\\' ORDER BY "
            "label_id"));
    });
    for (const QString &label : labels)
        lists.append({QStringLiteral("label ") + label, ThreadFilter::label(label)});
    std::printf("load average: %s\n", qPrintable(loadAverages()));
    std::printf("first page of %d + count, median (p99) in ms:    as specified         now   (target now <= %.0f ms)\n",
                pageSize, pageTarget);
    for (const auto &entry : std::as_const(lists)) {
        const QString &name = entry.first;
        const ThreadFilter &filter = entry.second;
        const Figures before =
            measure(*db, referenceIterations, [&](Database &tx) { referencePageWithCount(tx, filter); });
        const Figures after = measure(*db, iterations, [&](Database &tx) { pageWithCount(tx, filter); });
        // The reminders mailbox has no target and keeps its statement.
        const bool met = filter == ThreadFilter::mailbox(Mailbox::reminders) || after.median() <= pageTarget;
        std::printf("  %-30s %8.2f (%7.2f) %8.2f (%7.2f)  %s\n", qPrintable(name.left(30)), before.median(),
                    before.percentile(0.99), after.median(), after.percentile(0.99), check(met));
    }

    std::printf("load average: %s\n", qPrintable(loadAverages()));
    // Sidebar counts.
    const Figures countsBefore =
        measure(*db, referenceIterations, [](Database &tx) { MailQueries::referenceCounts(tx); });
    const Figures countsAfter = measure(*db, iterations, [](Database &tx) { MailQueries::counts(tx); });
    std::printf(
        "sidebar counts: as specified median %.2f ms (p99 %.2f); now median %.2f ms (p99 %.2f) (target <= %.0f ms: "
        "%s)\n",
        countsBefore.median(), countsBefore.percentile(0.99), countsAfter.median(), countsAfter.percentile(0.99),
        countsTarget, check(countsAfter.median() <= countsTarget));

    // A mixed set of searches: words, prefixes, phrases of several words,
    // senders, dates, sizes, labels, categories, flags and mailboxes.
    struct Probe {
        QString sender;
        QString senderAddress;
        QString surname;
        QString label;
        QString quarterWord;
        qint64 quarterHits = 0;
    };
    const Probe probe = db->pool().readBlocking([](Database &tx) {
        Probe p;
        p.sender = tx.fetchOne<QString>(QStringLiteral(
                         "SELECT from_name FROM messages WHERE from_name IS NOT NULL GROUP BY from_name "
                         "ORDER BY COUNT(*) DESC LIMIT 1"))
                       .value_or(QStringLiteral("a"))
                       .section(u' ', 0, 0);
        p.senderAddress = tx.fetchOne<QString>(QStringLiteral(
                                "SELECT from_email FROM messages WHERE from_email IS NOT NULL GROUP BY from_email "
                                "ORDER BY COUNT(*) DESC LIMIT 1"))
                              .value_or(QStringLiteral("a@example.com"));
        p.surname = tx.fetchOne<QString>(
                          QStringLiteral("SELECT from_name FROM messages WHERE from_name LIKE '% %' GROUP BY from_name "
                                         "ORDER BY COUNT(*) DESC LIMIT 1"))
                        .value_or(QStringLiteral("a b"))
                        .section(u' ', -1);
        p.label = tx.fetchOne<QString>(QStringLiteral(
                        "SELECT label_id FROM thread_labels WHERE label_id LIKE 'Label%' GROUP BY "
                        "label_id ORDER BY COUNT(*) DESC LIMIT 1"))
                      .value_or(QStringLiteral("Label_1"));
        return p;
    });
    // A word found in about a quarter of all mail, from the index's own
    // vocabulary (read on a connection of its own: the table is temporary).
    Probe quarter = probe;
    {
        const auto vocabulary = Database::open(path);
        vocabulary->executeScript(
            QStringLiteral("CREATE VIRTUAL TABLE temp.vocabulary USING fts5vocab(main, messages_fts, row)"));
        Cursor cursor = vocabulary->query(QStringLiteral(
            "SELECT term, doc FROM temp.vocabulary WHERE term GLOB '[a-z][a-z][a-z]*' ORDER BY abs(doc - ?) LIMIT 1"),
            messageCount / 4);
        if (cursor.next()) {
            quarter.quarterWord = cursor.row().text(0);
            quarter.quarterHits = cursor.row().int64(1);
        }
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(MessageGenerator::endTimeMs());
    const QString labelWithWord = QStringLiteral("label:") + probe.label + QStringLiteral(" ") + quarter.quarterWord;
    const QString fullAddress = QStringLiteral("from:") + probe.senderAddress;
    const QStringList heavy = {quarter.quarterWord, labelWithWord, fullAddress};
    const QStringList searches =
        QStringList{
            QStringLiteral("invoice"),
            QStringLiteral("meeting notes"),
            QStringLiteral("proj"),
            QStringLiteral("budget report deadline"),
            QStringLiteral("from:") + probe.sender,
            QStringLiteral("from:") + probe.sender + QStringLiteral(" review"),
            QStringLiteral("has:attachment"),
            QStringLiteral("is:unread"),
            QStringLiteral("is:starred meeting"),
            QStringLiteral("newer_than:30d"),
            QStringLiteral("older_than:1y contract"),
            QStringLiteral("larger:1M"),
            QStringLiteral("in:sent report"),
            QStringLiteral("in:inbox category:promotions"),
            QStringLiteral("label:") + probe.label,
            QStringLiteral("subject:update"),
            QStringLiteral("filename:pdf"),
            QStringLiteral("to:example"),
            QStringLiteral("to:") + probe.senderAddress,
            QStringLiteral("subject:meeting from:") + probe.surname,
            QStringLiteral("zyxwvut"),
            QStringLiteral("\"unterminated -from:x AND ("),
        }
        + heavy;
    std::printf("a word in a quarter of all mail: \"%s\" (%lld messages)\n", qPrintable(quarter.quarterWord),
                static_cast<long long>(quarter.quarterHits));
    Figures allBefore;
    Figures allAfter;
    std::printf("load average: %s\n", qPrintable(loadAverages()));
    std::printf(
        "searches (page of %d + count), median / p99 in ms:  as specified        now      matches  (target now: "
        "%sp99 <= %.0f ms)\n",
        pageSize, large ? qPrintable(QStringLiteral("median <= %1 ms, ").arg(mixMedianTarget)) : "", mixP99Target);
    const int perSearch = std::max(10, iterations / 4);
    const int referencePerSearch = large ? std::min(perSearch, 3) : perSearch;
    for (const QString &text : searches) {
        const ThreadFilter filter = ThreadFilter::search(SearchQuery::parse(text, now));
        const qint64 matches = db->pool().readBlocking([&](Database &tx) { return MailQueries::threadCount(tx, filter); });
        const Figures before =
            measure(*db, referencePerSearch, [&](Database &tx) { referencePageWithCount(tx, filter); });
        const Figures after = measure(*db, perSearch, [&](Database &tx) { pageWithCount(tx, filter); });
        allBefore.ms.append(before.ms);
        allAfter.ms.append(after.ms);
        // Each query of the mix: its p99 (and on the large mailbox its
        // median too) within the size's targets.
        const bool met = after.percentile(0.99) <= mixP99Target && (!large || after.median() <= mixMedianTarget);
        std::printf("  %-40s %7.2f %7.2f  %7.2f %7.2f %7lld  %s\n", qPrintable(text.left(40)), before.median(),
                    before.percentile(0.99), after.median(), after.percentile(0.99), static_cast<long long>(matches),
                    check(met));
    }
    std::printf(
        "search mix, page + count: as specified median %.2f ms, p99 %.2f ms; now median %.2f ms (target <= %.0f ms: "
        "%s), p99 %.2f ms (target <= %.0f ms: %s)\n",
        allBefore.median(), allBefore.percentile(0.99), allAfter.median(), mixMedianTarget,
        check(allAfter.median() <= mixMedianTarget), allAfter.percentile(0.99), mixP99Target,
        check(allAfter.percentile(0.99) <= mixP99Target));

    // qhtool search as a whole process over the same mix.
    const QString qhtool = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/qhtool/qhtool");
    if (QFile::exists(qhtool)) {
        Figures mix;
        const int perProcess = std::max(5, iterations / 10);
        std::printf("load average: %s\n", qPrintable(loadAverages()));
        std::printf("qhtool search DB QUERY, whole process, median in ms:\n");
        auto processMs = [&](const QString &text) {
            qhtoolSearchMs(qhtool, path, text);
            Figures f;
            for (int i = 0; i < perProcess; ++i)
                f.ms.append(qhtoolSearchMs(qhtool, path, text));
            return f;
        };
        // A search that finds nothing: what a process costs before any
        // matches, the measure of header terms.
        const QString noMatch = QStringLiteral("zyxwvut");
        const double noMatchMs = processMs(noMatch).median();
        for (const QString &text : searches) {
            const Figures f = processMs(text);
            mix.ms.append(f.ms);
            const SearchQuery query = SearchQuery::parse(text, now);
            const bool headerTerm = query.from || query.to || query.subject || query.filename;
            std::printf("  %-40s %7.2f", qPrintable(text.left(40)), f.median());
            if (heavy.contains(text))
                std::printf("  (heavy, target <= 40 ms: %s)", check(f.median() <= 40));
            if (headerTerm)
                std::printf("  (header term, %.2f times no match, target <= 1.2: %s)", f.median() / noMatchMs,
                            check(f.median() <= 1.2 * noMatchMs));
            std::printf("\n");
        }
        std::printf("qhtool search finding nothing (%s): median %.2f ms\n", qPrintable(noMatch), noMatchMs);
        std::printf("qhtool search over the mix: median %.2f ms (target <= 15 ms: %s)\n", mix.median(),
                    check(mix.median() <= 15));
    } else {
        std::printf("qhtool search: %s not built, skipped\n", qPrintable(qhtool));
    }

    // The migrations for these queries on an existing database of this size
    // (the budget is for 100,000 messages; a larger database shows its
    // progress in the log instead).
    db.reset();
    auto timeMigrations = [&](const char *names, const QString &removal) {
        const double seconds = migrationSeconds(path, removal);
        std::printf("%s on this database: %.2f s (target < 3 s: %s)\n", names, seconds, check(seconds < 3));
    };
    // Each run copies the whole database: at a million messages that is
    // several gigabytes of disk twice over, for a figure without a target.
    if (large) {
        std::printf("migrations: not timed on this size\n");
    } else {
        timeMigrations("migrations v13-thread-counts and v14-search-keys", QString::fromLatin1(withoutCounts));
        timeMigrations("migration v17-header-values", QString::fromLatin1(withoutHeaderIndex));
        // What a database of the version before these takes to the newest.
        timeMigrations("migrations v13, v14 and v17 together",
                       QString::fromLatin1(withoutCounts) + QString::fromLatin1(withoutHeaderIndex));
    }
    std::printf("load average: %s\n", qPrintable(loadAverages()));
    std::printf("queries_bench: %s\n", allMet ? "every target met" : "some targets NOT met");
    return 0;
}
