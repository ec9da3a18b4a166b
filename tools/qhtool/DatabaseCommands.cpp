// Subcommands over one account's mail database: create or migrate it, import
// Gmail-format messages into it, list the threads of a mailbox.

#include "QhTool.h"

#include "sqlite/DatabaseMigrator.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/MailWriter.h"
#include "message/GmailDTO.h"
#include "message/GmailParser.h"
#include "message/Mailbox.h"
#include "message/ThreadFilter.h"
#include "message/ThreadIndexer.h"
#include "runtime/Tasks.h"

#include <QFile>

#include <climits>
#include <memory>

namespace {

// Opens (creating when needed) and brings the database to its latest layout,
// the background migrations included.
std::unique_ptr<MailDatabase> openMigrated(const QString &path)
{
    auto db = std::make_unique<MailDatabase>(path);
    if (db->hasSlowMigrations())
        blockOn(db->finishMigrations());
    return db;
}

int migrate(const QStringList &args)
{
    QhTool::expectArguments(args, 1);
    const auto db = openMigrated(args.at(0));
    const QSet<QString> applied = db->pool().readBlocking([](Database &tx) { return DatabaseMigrator::appliedIdentifiers(tx); });
    QhTool::out() << args.at(0) << ": " << applied.size() << " migrations applied\n";
    return 0;
}

// One message list page of a full sync is at most this many messages, and
// the sync stores each page in one write transaction.
constexpr qsizetype messagesPerTransaction = 100;

int import(const QStringList &args)
{
    QhTool::expectArguments(args, 2);
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        QhTool::err() << "qhtool import: cannot read " << args.at(1) << ": " << file.errorString() << '\n';
        return 1;
    }
    const auto db = openMigrated(args.at(0));

    qint64 imported = 0;
    qint64 skipped = 0;
    qint64 lineNumber = 0;
    QSet<QString> threads;
    QList<ParsedMessage> page;
    auto store = [&] {
        if (page.isEmpty())
            return;
        threads += db->pool().writeBlocking([&page](Database &tx) {
            const QSet<QString> touched = MailWriter::save(tx, page);
            ThreadIndexer::refresh(tx, touched);
            return touched;
        });
        imported += page.size();
        page.clear();
    };

    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty())
            continue;
        try {
            page.append(GmailParser::parse(Wire::decode<GmailMessage>(line)));
        } catch (const JsonDecodeError &e) {
            QhTool::err() << args.at(1) << ':' << lineNumber << ": skipped: " << e.message() << '\n';
            ++skipped;
            continue;
        }
        if (page.size() == messagesPerTransaction)
            store();
    }
    store();
    QhTool::out() << "imported " << imported << " messages in " << threads.size() << " threads";
    if (skipped > 0)
        QhTool::out() << ", skipped " << skipped << " lines";
    QhTool::out() << '\n';
    return skipped > 0 ? 1 : 0;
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
    if (!QFile::exists(args.at(0))) {
        QhTool::err() << "qhtool threads: no database at " << args.at(0) << '\n';
        return 1;
    }
    const auto db = openMigrated(args.at(0));
    const QStringList ids = db->pool().readBlocking([filter = ThreadFilter::mailbox(*mailbox)](Database &tx) {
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

QH_TOOL_COMMAND(migrate, {"migrate", "DB", "Create the mail database DB, or bring it to the latest layout.", migrate});
QH_TOOL_COMMAND(import, {"import", "DB FILE",
                         "Store the Gmail-format messages of FILE (one JSON message per line) in DB through the parser, "
                         "the write path and the thread indexer, one transaction per 100 messages.",
                         import});
QH_TOOL_COMMAND(threads, {"threads", "DB MAILBOX",
                          "List the thread ids of MAILBOX (inbox, starred, reminders, sent, drafts, archive, spam, trash) "
                          "in DB, in the order the thread list shows them.",
                          threads});
