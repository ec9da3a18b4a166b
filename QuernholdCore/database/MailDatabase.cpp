#include "MailDatabase.h"

#include "database/BulkImport.h"

#include "runtime/Log.h"
#include "runtime/Clock.h"

#include <QFileInfo>

MailDatabase::MailDatabase(const QString &path)
{
    const DatabaseMigrator migrator = Schema::migrator();
    if (QFileInfo::exists(path)) {
        // A file of a newer version is refused before anything could write to
        // it, even the switch to write-ahead logging that opening the pool
        // makes. (Migrating checks again, under the writer lock.)
        DatabaseOptions probe;
        probe.readOnly = true;
        probe.walMode = false;
        migrator.verifyKnown(*Database::open(path, probe));
    }

    DatabasePoolConfiguration configuration;
    configuration.label = QStringLiteral("mail");
    configuration.maximumReaderCount = 5;
    // A search on a large mailbox reads the full-text index, the message-to-
    // thread map and the thread indexes, some 12 MB at 100,000 messages, more
    // than SQLite's default cache of 2 MB holds; each reader keeps its own
    // cache, and whichever is free takes the next read.
    configuration.readerCacheKib = 24 * 1024;
    pool_ = std::make_shared<DatabasePool>(path, configuration);

    const QSet<QString> applied =
        pool_->readBlocking([](Database &db) { return DatabaseMigrator::appliedIdentifiers(db); });
    if (applied.isEmpty()) {
        pool_->migrateBlocking(migrator);
        hasSlowMigrations_ = false;
    } else if (auto target = Schema::lastMigrationAtOpen(applied)) {
        hasSlowMigrations_ = true;
        pool_->migrateBlocking(migrator, *target);
    } else {
        hasSlowMigrations_ = false;
        pool_->migrateBlocking(migrator);
    }
    // An import that stopped before building its indexes left their
    // statements behind: searches would miss its messages until they run.
    BulkImport::finish(*pool_);
    Log::info(Log::database(), "Opened database at %{public}s", path);
}

QCoro::Task<void> MailDatabase::finishMigrations()
{
    if (!hasSlowMigrations_)
        co_return;
    const double start = Clock::system().now();
    try {
        co_await pool_->migrate(Schema::migrator());
    } catch (const Error &e) {
        Log::error(Log::database(), "Migrations failed: %{public}s", e.message());
        co_return;
    } catch (const std::exception &e) {
        Log::error(Log::database(), "Migrations failed: %{public}s", QString::fromUtf8(e.what()));
        co_return;
    }
    const qint64 elapsedMs = qint64((Clock::system().now() - start) * 1000.0);
    Log::info(Log::database(), "Finished migrations in %ld ms", elapsedMs);
}
