#include "BulkImport.h"

#include "database/HeaderValues.h"
#include "runtime/Log.h"
#include "sqlite/DatabasePool.h"

#include <QElapsedTimer>

namespace {

// Each index kept by triggers on the messages, with those triggers and the
// statements that build it whole; a build reads every message once, so the
// triggers come back in the same transaction as the build and no message
// written in between is missed. The header values are built last: they read
// the narrow search index, which comes back before them.
struct KeptByTriggers {
    QStringList build;
    QStringList triggers;
};

const KeptByTriggers &fullText()
{
    static const KeptByTriggers index{{QStringLiteral("INSERT INTO messages_fts (messages_fts) VALUES ('rebuild')")},
                                      {QStringLiteral("messages_fts_after_insert"),
                                       QStringLiteral("messages_fts_after_delete"),
                                       QStringLiteral("messages_fts_after_update")}};
    return index;
}

const KeptByTriggers &headerValues()
{
    static const KeptByTriggers index{HeaderValues::buildStatements(), HeaderValues::triggerNames()};
    return index;
}

// Indexes on the messages that only searches read.
const QStringList &plainIndexes()
{
    static const QStringList indexes{QStringLiteral("messages_search")};
    return indexes;
}

// bulk_import_steps holds the statements that bring back what an import set
// aside, in the order they run, one step per write transaction.
bool hasStepsTable(Database &db)
{
    return db
        .fetchOne<qint64>(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'bulk_import_steps'"))
        .has_value();
}

std::optional<QString> definition(Database &db, const QString &type, const QString &name)
{
    return db.fetchOne<QString>(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = ? AND name = ?"), type,
                                name);
}

} // namespace

namespace BulkImport {

bool begin(DatabasePool &pool)
{
    return pool.writeBlocking([](Database &db) {
        if (hasStepsTable(db))
            return true;
        if (db.fetchOne<qint64>(QStringLiteral("SELECT 1 FROM messages LIMIT 1")))
            return false;
        db.executeScript(
            QStringLiteral("CREATE TABLE bulk_import_steps (step INTEGER NOT NULL, statement TEXT NOT NULL)"));
        qint64 step = 0;
        auto keep = [&db, &step](const QString &statement) {
            db.execute(QStringLiteral("INSERT INTO bulk_import_steps (step, statement) VALUES (?, ?)"), step,
                       statement);
        };
        auto setAside = [&](const KeptByTriggers &index) {
            QStringList kept;
            for (const QString &trigger : index.triggers) {
                if (const auto sql = definition(db, QStringLiteral("trigger"), trigger))
                    kept << *sql;
            }
            // A database whose migrations have not built this index yet has
            // none of its triggers: the migration builds it whole later.
            if (kept.isEmpty())
                return;
            ++step;
            for (const QString &sql : index.build + kept)
                keep(sql);
            for (const QString &trigger : index.triggers)
                db.executeScript(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
        };
        setAside(fullText());
        for (const QString &index : plainIndexes()) {
            if (const auto sql = definition(db, QStringLiteral("index"), index)) {
                ++step;
                keep(*sql);
                db.executeScript(QStringLiteral("DROP INDEX %1").arg(index));
            }
        }
        setAside(headerValues());
        return true;
    });
}

void finish(DatabasePool &pool)
{
    const std::optional<QList<qint64>> steps = pool.readBlocking([](Database &db) -> std::optional<QList<qint64>> {
        if (!hasStepsTable(db))
            return std::nullopt;
        return db.fetchAll<qint64>(QStringLiteral("SELECT DISTINCT step FROM bulk_import_steps ORDER BY step"));
    });
    if (!steps)
        return;
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < steps->size(); ++i) {
        const qint64 step = steps->at(i);
        pool.writeBlocking([step](Database &db) {
            const QList<QString> statements = db.fetchAll<QString>(
                QStringLiteral("SELECT statement FROM bulk_import_steps WHERE step = ? ORDER BY rowid"), step);
            for (const QString &statement : statements)
                db.executeScript(statement);
            db.execute(QStringLiteral("DELETE FROM bulk_import_steps WHERE step = ?"), step);
            return 0;
        });
        Log::info(Log::database(), "Built search index %ld of %ld after an import, %ld ms so far", qint64(i + 1),
                  qint64(steps->size()), qint64(timer.elapsed()));
    }
    pool.writeBlocking([](Database &db) {
        db.executeScript(QStringLiteral("DROP TABLE bulk_import_steps"));
        return 0;
    });
}

bool pending(DatabasePool &pool)
{
    return pool.readBlocking([](Database &db) { return hasStepsTable(db); });
}

} // namespace BulkImport
