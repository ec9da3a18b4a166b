// Subcommands that read a mail database the way the interface does: a search
// page, the sidebar counts, a mailbox's threads and an open conversation with
// its quote matches.
//
// They open the file for reading only, on the calling thread: no reader pool,
// no migration, no write (the file may be one the user cannot write, and
// another process may be writing it), and no event loop, so they start
// without the application object. A file whose layout is behind this
// version's must first be brought up to date with `qhtool migrate`.

#include "QhTool.h"

#include "sqlite/DatabaseMigrator.h"
#include "database/MailQueries.h"
#include "database/Schema.h"
#include "database/SearchQuery.h"
#include "message/Mailbox.h"
#include "database/ThreadFilter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <memory>

namespace {

// For the registrations below: these commands need no QCoreApplication.
constexpr bool withoutApplication = false;

// The number of rows the thread list asks for at a time.
constexpr int pageSize = 50;

std::unique_ptr<Database> openForReading(const QString &command, const QString &path)
{
    if (!QFile::exists(path)) {
        QhTool::err() << "qhtool " << command << ": no database at " << path << '\n';
        return nullptr;
    }
    std::unique_ptr<Database> db;
    try {
        db = Database::open(path, DatabaseOptions{.readOnlyFile = true});
    } catch (const DatabaseError &) {
        // A file in a folder nobody may write has no log beside it and can
        // have no writer: it is read as it stands.
        const QFileInfo info(path);
        if (QFileInfo(info.absolutePath()).isWritable() || QFile::exists(path + QStringLiteral("-wal")))
            throw;
        db = Database::open(path, DatabaseOptions{.readOnlyFile = true, .immutable = true});
    }
    const QSet<QString> applied = DatabaseMigrator::appliedIdentifiers(*db);
    const QStringList known = Schema::migrator().identifiers();
    for (const QString &id : applied) {
        if (!known.contains(id)) {
            QhTool::err() << "qhtool " << command << ": " << path
                          << " was written by a newer version (unknown migration \"" << id << "\")\n";
            return nullptr;
        }
    }
    for (const QString &id : known) {
        if (!applied.contains(id)) {
            QhTool::err() << "qhtool " << command << ": " << path
                          << " is not up to date (migration \"" << id << "\" not applied); run `qhtool migrate "
                          << path << "` first\n";
            return nullptr;
        }
    }
    return db;
}

// Runs `read` inside one read transaction, so that its statements see one
// snapshot of the file.
template<typename F>
auto inReadTransaction(Database &db, F read)
{
    db.executeControl("BEGIN");
    try {
        auto result = read(db);
        db.executeControl("COMMIT");
        return result;
    } catch (...) {
        db.executeControl("ROLLBACK");
        throw;
    }
}

int search(const QStringList &args)
{
    QhTool::expectArguments(args, 2);
    const auto db = openForReading(QStringLiteral("search"), args.at(0));
    if (!db)
        return 1;
    const ThreadFilter filter = ThreadFilter::search(SearchQuery(args.at(1)));
    const auto [ids, total] = inReadTransaction(*db, [&filter](Database &tx) {
        QStringList page = MailQueries::threadIds(tx, filter, pageSize);
        return std::pair{page, MailQueries::threadCount(tx, filter)};
    });
    for (const QString &id : ids)
        QhTool::out() << id << '\n';
    QhTool::out() << "total " << total << '\n';
    return 0;
}

QJsonObject categoryMap(const QHash<InboxCategory, qint64> &map)
{
    QJsonObject out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key().rawValue(), it.value());
    return out;
}

int counts(const QStringList &args)
{
    QhTool::expectArguments(args, 1);
    const auto db = openForReading(QStringLiteral("counts"), args.at(0));
    if (!db)
        return 1;
    const MailboxCounts counts = inReadTransaction(*db, [](Database &tx) { return MailQueries::counts(tx); });
    QJsonObject labels;
    for (auto it = counts.labels.cbegin(); it != counts.labels.cend(); ++it)
        labels.insert(it.key(), it.value());
    QJsonObject json{
        {"inboxUnread", counts.inboxUnread},
        {"starred", counts.starred},
        {"drafts", counts.drafts},
        {"categoryUnread", categoryMap(counts.categoryUnread)},
        {"categoryTotal", categoryMap(counts.categoryTotal)},
        {"inboxTotal", counts.inboxTotal},
        {"reminders", counts.reminders},
        {"labels", labels},
    };
    if (counts.nextReminderAt)
        json.insert(QStringLiteral("nextReminderAt"), *counts.nextReminderAt);
    QhTool::out() << QJsonDocument(json).toJson(QJsonDocument::Indented);
    return 0;
}

int thread(const QStringList &args)
{
    QhTool::expectArguments(args, 2);
    const auto db = openForReading(QStringLiteral("thread"), args.at(0));
    if (!db)
        return 1;
    const std::optional<ThreadDetail> detail =
        inReadTransaction(*db, [id = args.at(1)](Database &tx) { return MailQueries::thread(tx, id); });
    if (!detail) {
        QhTool::err() << "qhtool thread: no thread " << args.at(1) << '\n';
        return 1;
    }
    for (const MessageDetail &message : detail->messages) {
        QhTool::out() << message.id();
        if (message.quotedReply) {
            if (message.quotedReply->kind() == QuotedReply::Kind::earlier)
                QhTool::out() << " quotes " << message.quotedReply->ids().join(QLatin1Char(' '));
            else
                QhTool::out() << " quotes nothing earlier";
        }
        QhTool::out() << '\n';
    }
    return 0;
}

int threads(const QStringList &args)
{
    QhTool::expectArguments(args, 2);
    const auto mailbox = Mailbox::fromRawValue(args.at(1));
    if (!mailbox) {
        QStringList names;
        for (const Mailbox m : Mailbox::allCases())
            names << m.rawValue();
        throw QhTool::UsageError{QStringLiteral("unknown mailbox \"%1\" (one of: %2)").arg(args.at(1), names.join(QStringLiteral(", ")))};
    }
    const auto db = openForReading(QStringLiteral("threads"), args.at(0));
    if (!db)
        return 1;
    const QStringList ids = inReadTransaction(*db, [filter = ThreadFilter::mailbox(*mailbox)](Database &tx) {
        const qint64 count = MailQueries::threadCount(tx, filter);
        QStringList out;
        for (const ThreadSummary &summary : MailQueries::threads(tx, filter, int(std::min<qint64>(count, INT_MAX))))
            out << summary.record.id;
        return out;
    });
    for (const QString &id : ids)
        QhTool::out() << id << '\n';
    return 0;
}

} // namespace

QH_TOOL_COMMAND(search, {"search", "DB QUERY",
                         "Run the search QUERY (the search box's language) on DB: the thread ids of the first page "
                         "of 50 in list order, one per line, then \"total\" and the number of matching threads.",
                         search, withoutApplication});
QH_TOOL_COMMAND(counts, {"counts", "DB", "Print the mailbox counts of DB (sidebar, inbox tabs, labels) as JSON.", counts,
                         withoutApplication});
QH_TOOL_COMMAND(thread, {"thread", "DB THREAD_ID",
                         "Print the message ids of a conversation, oldest first; a reply whose quoted history was "
                         "trimmed shows the earlier messages it quotes (newest first) or that it quotes nothing earlier.",
                         thread, withoutApplication});
QH_TOOL_COMMAND(threads, {"threads", "DB MAILBOX",
                          "List the thread ids of MAILBOX (inbox, starred, reminders, sent, drafts, archive, spam, trash) "
                          "in DB, in the order the thread list shows them.",
                          threads, withoutApplication});
