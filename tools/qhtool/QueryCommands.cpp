// Subcommands that read a mail database the way the interface does: a search
// page, the sidebar counts and an open conversation with its quote matches.

#include "QhTool.h"

#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/SearchQuery.h"
#include "message/ThreadFilter.h"
#include "runtime/Tasks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

// The number of rows the thread list asks for at a time.
constexpr int pageSize = 50;

std::unique_ptr<MailDatabase> openExisting(const QString &command, const QString &path)
{
    if (!QFile::exists(path)) {
        QhTool::err() << "qhtool " << command << ": no database at " << path << '\n';
        return nullptr;
    }
    auto db = std::make_unique<MailDatabase>(path);
    if (db->hasSlowMigrations())
        blockOn(db->finishMigrations());
    return db;
}

int search(const QStringList &args)
{
    QhTool::expectArguments(args, 2);
    const auto db = openExisting(QStringLiteral("search"), args.at(0));
    if (!db)
        return 1;
    const ThreadFilter filter = ThreadFilter::search(SearchQuery(args.at(1)));
    const auto [ids, total] = db->pool().readBlocking([&filter](Database &tx) {
        QStringList page;
        for (const ThreadSummary &summary : MailQueries::threads(tx, filter, pageSize))
            page << summary.id();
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
    const auto db = openExisting(QStringLiteral("counts"), args.at(0));
    if (!db)
        return 1;
    const MailboxCounts counts = db->pool().readBlocking([](Database &tx) { return MailQueries::counts(tx); });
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
    const auto db = openExisting(QStringLiteral("thread"), args.at(0));
    if (!db)
        return 1;
    const std::optional<ThreadDetail> detail =
        db->pool().readBlocking([id = args.at(1)](Database &tx) { return MailQueries::thread(tx, id); });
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

} // namespace

QH_TOOL_COMMAND(search, {"search", "DB QUERY",
                         "Run the search QUERY (the search box's language) on DB: the thread ids of the first page "
                         "of 50 in list order, one per line, then \"total\" and the number of matching threads.",
                         search});
QH_TOOL_COMMAND(counts, {"counts", "DB", "Print the mailbox counts of DB (sidebar, inbox tabs, labels) as JSON.", counts});
QH_TOOL_COMMAND(thread, {"thread", "DB THREAD_ID",
                         "Print the message ids of a conversation, oldest first; a reply whose quoted history was "
                         "trimmed shows the earlier messages it quotes (newest first) or that it quotes nothing earlier.",
                         thread});
