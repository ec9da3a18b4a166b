// qhtool sync: one sync of a mail database with the cloud, as the account's
// background sync runs it: a full sync on a new database, a history sync
// after that.

#include "CloudOptions.h"
#include "QhTool.h"
#include "ToolAccount.h"

#include "account/AccountServices.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "runtime/Tasks.h"
#include "sync/SyncEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace {

QString progressLine(const SyncStateRecord &s)
{
    // Only these two statuses have a progress text. Any other gives an empty string, which the
    // timer in runSync takes as nothing to print.
    if (s.status == QLatin1String("full"))
        return QStringLiteral("Full sync: %1/%2 messages").arg(s.fullSyncProcessed).arg(s.fullSyncTotal);
    if (s.status == QLatin1String("partial"))
        return QStringLiteral("History sync from %1").arg(s.lastHistoryId.value_or(QStringLiteral("?")));
    return {};
}

int runSync(const QStringList &args)
{
    const CloudOptions o = parseCloudOptions(args, 1, QStringLiteral("--cloud URL --token TOKEN DB"));
    const QUrl &base = o.base;
    const QFileInfo file(o.arguments.first());
    // SQLite can create a missing database file but not a missing folder, so the parent path is
    // made first.
    QDir().mkpath(file.absolutePath());
    // Asked before the database is opened, since opening may create the file. It only chooses the
    // wording of the first line printed.
    const bool fresh = !file.exists();

    const auto database = std::make_shared<MailDatabase>(file.absoluteFilePath());
    // Pending slow migrations are completed before the account's services are built on the
    // database, so the sync starts on the finished layout.
    if (database->hasSlowMigrations())
        blockOn(database->finishMigrations());
    MailDatabase &db = *database;
    const ToolAccount account(database, base, o.token);
    SyncEngine &engine = account.services->syncEngine();
    qint64 newMail = 0;
    // The handler counts into a local by reference, so it must not run after this function has
    // returned. Closing the services after the sync is what ensures that.
    engine.setNewMailHandler([&newMail](QList<NewMail> mail) -> QCoro::Task<void> {
        for (const NewMail &m : mail) {
            QhTool::out() << "New mail: " << m.from.email << " | " << m.subject.value_or(QString()) << '\n';
            ++newMail;
        }
        QhTool::out().flush();
        co_return;
    });

    QhTool::out() << (fresh ? "Syncing a new database from " : "Syncing from ") << base.toString() << '\n';
    QhTool::out().flush();

    // Progress as the interface would show it: the sync_state row.
    QString lastLine;
    QTimer progress;
    progress.setInterval(250);
    // Ticks are handled while blockOn waits for the sync. Each one reads row 1 of the state table,
    // or the default state while there is no such row, and prints only a changed line: a count
    // that stands still for a second is read about four times but printed once.
    QObject::connect(&progress, &QTimer::timeout, [&] {
        const SyncStateRecord state = db.pool().readBlocking([](Database &tx) {
            return Record::fetchOne<SyncStateRecord>(tx, qint64(1)).value_or(SyncEngine::defaultState());
        });
        const QString line = progressLine(state);
        if (!line.isEmpty() && line != lastLine) {
            QhTool::out() << line << '\n';
            QhTool::out().flush();
            lastLine = line;
        }
    });
    progress.start();
    QElapsedTimer elapsed;
    // Started just before the sync and read only when the summary is printed, so the reported time
    // also covers closing the services and counting the totals.
    elapsed.start();
    blockOn(engine.sync());
    // Nothing of the engine runs on once the database closes.
    blockOn(account.services->close());
    progress.stop();

    // The engine's own word first: a failure the database could not record
    // (a full disk) is still a failure.
    if (const std::optional<QString> failure = engine.lastFailure()) {
        QhTool::err() << "qhtool sync: " << *failure << '\n';
        return 1;
    }
    const SyncStateRecord state = blockOn(engine.loadState());
    // The second source of failure: an error that was recorded in the sync_state row. Either
    // source gives status 1 and skips the summary.
    if (state.status == QLatin1String("error")) {
        QhTool::err() << "qhtool sync: " << state.errorMessage.value_or(QStringLiteral("sync failed")) << '\n';
        return 1;
    }
    struct Totals {
        qint64 messages = 0;
        qint64 threads = 0;
        qint64 labels = 0;
        MailboxCounts counts;
    };
    // Gathered after the services have closed, so the engine no longer changes the rows being
    // counted.
    const Totals totals = db.pool().readBlocking([](Database &tx) {
        Totals t;
        t.messages = tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")).value_or(0);
        t.threads = tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads")).value_or(0);
        t.labels = tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels")).value_or(0);
        t.counts = MailQueries::counts(tx);
        return t;
    });
    // Milliseconds are divided as a double to keep the fraction: 1500 prints as "1.50 s". A
    // missing history id prints as "-".
    QhTool::out() << "Synced in " << QString::number(double(elapsed.elapsed()) / 1000.0, 'f', 2) << " s\n"
                  << "History id: " << state.lastHistoryId.value_or(QStringLiteral("-")) << '\n'
                  << "Messages: " << totals.messages << '\n'
                  << "Threads: " << totals.threads << '\n'
                  << "Labels: " << totals.labels << '\n'
                  << "Inbox: " << totals.counts.inboxTotal << " threads, " << totals.counts.inboxUnread << " unread\n"
                  << "Starred: " << totals.counts.starred << '\n'
                  << "New mail reported: " << newMail << '\n';
    return 0;
}

} // namespace

// Registered with needsApplication left true, because the progress timer and the blocking waits
// depend on event handling.
QH_TOOL_COMMAND(sync, {"sync", "--cloud URL --token TOKEN DB",
                       "Sync a mail database with the cloud: a full sync when it is new, a history sync after.",
                       runSync});
