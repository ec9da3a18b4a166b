// Subcommands that write one account's mail database: create or migrate it,
// import Gmail-format messages into it.

#include "QhTool.h"

#include "sqlite/DatabaseMigrator.h"
#include "database/BulkImport.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "message/GmailDTO.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"
#include "runtime/Tasks.h"

#include <QFile>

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

// Messages per write transaction: each commit flushes the full-text indexes
// and syncs the log, which at a sync page's 100 messages took a third of an
// import's time; past 1,000 the gain is lost in the noise while the batch
// held in memory keeps growing.
constexpr qsizetype messagesPerTransaction = 1000;

int import(const QStringList &args)
{
    QhTool::expectArguments(args, 2);
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        QhTool::err() << "qhtool import: cannot read " << args.at(1) << ": " << file.errorString() << '\n';
        return 1;
    }
    const auto db = openMigrated(args.at(0));
    BulkImport::begin(db->pool());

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
    BulkImport::finish(db->pool());
    QhTool::out() << "imported " << imported << " messages in " << threads.size() << " threads";
    if (skipped > 0)
        QhTool::out() << ", skipped " << skipped << " lines";
    QhTool::out() << '\n';
    return skipped > 0 ? 1 : 0;
}

} // namespace

QH_TOOL_COMMAND(migrate, {"migrate", "DB", "Create the mail database DB, or bring it to the latest layout.", migrate});
QH_TOOL_COMMAND(import,
                {"import", "DB FILE",
                 "Store the Gmail-format messages of FILE (one JSON message per line) in DB through the parser, "
                 "the write path and the thread indexer, one transaction per 1,000 messages.",
                 import});
