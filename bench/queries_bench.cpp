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
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"
#include "runtime/Tasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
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

// The time "v13-thread-counts" and "v14-search-keys" take together on a copy
// of the database from which both have been removed.
double migrationSeconds(const QString &path)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("mail.sqlite"));
    copyDatabase(path, copy);
    {
        const auto db = Database::open(copy);
        db->executeScript(QStringLiteral(
            "DROP TABLE thread_label_counts; DROP TABLE thread_flag_counts; DROP TABLE thread_count_state;\n"
            "DROP TABLE message_threads;\n"
            "DROP INDEX threads_starred; DROP INDEX threads_drafts; DROP INDEX threads_by_id;\n"
            "DROP INDEX threads_hidden; DROP INDEX threads_flags;\n"
            "DROP TRIGGER thread_labels_count_delete; DROP TRIGGER thread_labels_flags_delete;\n"
            "DROP TRIGGER threads_count_delete;\n"
            "DROP TRIGGER messages_thread_insert; DROP TRIGGER messages_thread_delete;\n"
            "DROP TRIGGER messages_thread_update;\n"
            "DELETE FROM schema_migrations WHERE identifier IN ('v13-thread-counts', 'v14-search-keys');\n"
            "PRAGMA wal_checkpoint(TRUNCATE);"));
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
    std::printf("first page of %d + count, median (p99) in ms:    as specified         now   (target now <= 5 ms)\n",
                pageSize);
    for (const auto &entry : std::as_const(lists)) {
        const QString &name = entry.first;
        const ThreadFilter &filter = entry.second;
        const Figures before = measure(*db, iterations, [&](Database &tx) { referencePageWithCount(tx, filter); });
        const Figures after = measure(*db, iterations, [&](Database &tx) { pageWithCount(tx, filter); });
        // The reminders mailbox has no target and keeps its statement.
        const bool met = filter == ThreadFilter::mailbox(Mailbox::reminders) || after.median() <= 5;
        std::printf("  %-30s %8.2f (%7.2f) %8.2f (%7.2f)  %s\n", qPrintable(name.left(30)), before.median(),
                    before.percentile(0.99), after.median(), after.percentile(0.99), check(met));
    }

    std::printf("load average: %s\n", qPrintable(loadAverages()));
    // Sidebar counts.
    const Figures countsBefore = measure(*db, iterations, [](Database &tx) { MailQueries::referenceCounts(tx); });
    const Figures countsAfter = measure(*db, iterations, [](Database &tx) { MailQueries::counts(tx); });
    std::printf("sidebar counts: as specified median %.2f ms (p99 %.2f); now median %.2f ms (p99 %.2f) (target <= 10 ms: "
                "%s)\n",
                countsBefore.median(), countsBefore.percentile(0.99), countsAfter.median(), countsAfter.percentile(0.99),
                check(countsAfter.median() <= 10));

    // A mixed set of searches: words, prefixes, phrases of several words,
    // senders, dates, sizes, labels, categories, flags and mailboxes.
    struct Probe {
        QString sender;
        QString senderAddress;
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
    const QStringList searches = QStringList{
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
        QStringLiteral("zyxwvut"),
        QStringLiteral("\"unterminated -from:x AND ("),
    } + heavy;
    std::printf("a word in a quarter of all mail: \"%s\" (%lld messages)\n", qPrintable(quarter.quarterWord),
                static_cast<long long>(quarter.quarterHits));
    Figures allBefore;
    Figures allAfter;
    std::printf("load average: %s\n", qPrintable(loadAverages()));
    std::printf("searches (page of %d + count), median / p99 in ms:  as specified        now      matches\n", pageSize);
    const int perSearch = std::max(10, iterations / 4);
    for (const QString &text : searches) {
        const ThreadFilter filter = ThreadFilter::search(SearchQuery::parse(text, now));
        const qint64 matches = db->pool().readBlocking([&](Database &tx) { return MailQueries::threadCount(tx, filter); });
        const Figures before = measure(*db, perSearch, [&](Database &tx) { referencePageWithCount(tx, filter); });
        const Figures after = measure(*db, perSearch, [&](Database &tx) { pageWithCount(tx, filter); });
        allBefore.ms.append(before.ms);
        allAfter.ms.append(after.ms);
        std::printf("  %-40s %7.2f %7.2f  %7.2f %7.2f %7lld\n", qPrintable(text.left(40)), before.median(),
                    before.percentile(0.99), after.median(), after.percentile(0.99), static_cast<long long>(matches));
    }
    std::printf("search mix, page + count: as specified median %.2f ms, p99 %.2f ms; now median %.2f ms (target <= 20 ms: "
                "%s), p99 %.2f ms (target <= 100 ms: %s)\n",
                allBefore.median(), allBefore.percentile(0.99), allAfter.median(), check(allAfter.median() <= 20),
                allAfter.percentile(0.99), check(allAfter.percentile(0.99) <= 100));

    // qhtool search as a whole process over the same mix.
    const QString qhtool = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/qhtool/qhtool");
    if (QFile::exists(qhtool)) {
        Figures mix;
        const int perProcess = std::max(5, iterations / 10);
        std::printf("load average: %s\n", qPrintable(loadAverages()));
        std::printf("qhtool search DB QUERY, whole process, median in ms:\n");
        for (const QString &text : searches) {
            qhtoolSearchMs(qhtool, path, text);
            Figures f;
            for (int i = 0; i < perProcess; ++i)
                f.ms.append(qhtoolSearchMs(qhtool, path, text));
            mix.ms.append(f.ms);
            const bool isHeavy = heavy.contains(text);
            std::printf("  %-40s %7.2f%s\n", qPrintable(text.left(40)), f.median(),
                        isHeavy ? (f.median() <= 40 ? "  (heavy, target <= 40 ms: met)"
                                                    : (allMet = false, "  (heavy, target <= 40 ms: NOT met)"))
                                : "");
        }
        std::printf("qhtool search over the mix: median %.2f ms (target <= 15 ms: %s)\n", mix.median(),
                    check(mix.median() <= 15));
    } else {
        std::printf("qhtool search: %s not built, skipped\n", qPrintable(qhtool));
    }

    // The counts migration on an existing database of this size.
    db.reset();
    const double seconds = migrationSeconds(path);
    std::printf("migrations v13-thread-counts and v14-search-keys on this database: %.2f s (target < 3 s: %s)\n", seconds,
                check(seconds < 3));
    std::printf("load average: %s\n", qPrintable(loadAverages()));
    std::printf("queries_bench: %s\n", allMet ? "every target met" : "some targets NOT met");
    return 0;
}
