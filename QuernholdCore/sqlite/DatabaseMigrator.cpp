/*
 * Brings a database file up to the registered list of migrations. migrate() checks the recorded
 * identifiers first, creates the record table if it is absent, reads what is applied and runs the
 * rest in order. Since a body and its record row commit together, a run that failed can be
 * repeated and resumes at the migration that failed.
 */
#include "DatabaseMigrator.h"

const QString &DatabaseMigrator::recordTable()
{
    static const QString name = QStringLiteral("schema_migrations");
    return name;
}

void DatabaseMigrator::registerMigration(const QString &identifier, Body body)
{
    // The identifier is the primary key of the record table: on a new file a second migration of
    // the same name would run its body and then fail to be recorded.
    for (const auto &m : migrations_) {
        if (m.identifier == identifier)
            throw DatabaseError::misuse(QStringLiteral("migration %1 registered twice").arg(identifier));
    }
    migrations_.push_back({identifier, std::move(body)});
}

QStringList DatabaseMigrator::identifiers() const
{
    QStringList out;
    for (const auto &m : migrations_)
        out << m.identifier;
    return out;
}

QSet<QString> DatabaseMigrator::appliedIdentifiers(Database &db)
{
    QSet<QString> out;
    // verifyKnown() comes here before migrate() has created the table, and a SELECT from a missing
    // table would fail.
    if (!db.tableExists(recordTable()))
        return out;
    for (const QString &id : db.fetchAll<QString>(QStringLiteral("SELECT identifier FROM ") + recordTable()))
        out.insert(id);
    return out;
}

void DatabaseMigrator::verifyKnown(Database &db) const
{
    const QStringList known = identifiers();
    QStringList unknown;
    for (const QString &id : appliedIdentifiers(db)) {
        if (!known.contains(id))
            unknown.append(id);
    }
    if (!unknown.isEmpty()) {
        // A QSet has no fixed order; sorting keeps the message the same from run to run.
        unknown.sort();
        throw DatabaseError::newerVersion(db.path(), unknown);
    }
}

void DatabaseMigrator::migrate(Database &db, const std::optional<QString> &upTo) const
{
    // Without this check a mistyped name would never end the loop below, and every migration would
    // run.
    if (upTo && !identifiers().contains(*upTo))
        throw DatabaseError::misuse(QStringLiteral("no migration named %1").arg(*upTo));
    verifyKnown(db);
    db.executeScript(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + recordTable() +
                     QStringLiteral(" (identifier TEXT NOT NULL PRIMARY KEY)"));
    const QSet<QString> applied = appliedIdentifiers(db);
    for (const auto &migration : migrations_) {
        if (!applied.contains(migration.identifier)) {
            // Foreign keys cannot be switched inside a transaction.
            db.executeScript(QStringLiteral("PRAGMA foreign_keys = OFF"));
            try {
                db.executeScript(QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    migration.body(db);
                    if (db.fetchOne<QString>(QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_check"))) {
                        throw DatabaseError::sqlite(
                            787, QStringLiteral("FOREIGN KEY constraint failed after migration %1")
                                     .arg(migration.identifier));
                    }
                    db.execute(QStringLiteral("INSERT INTO ") + recordTable() +
                                   QStringLiteral(" (identifier) VALUES (?)"),
                               migration.identifier);
                    db.executeScript(QStringLiteral("COMMIT"));
                } catch (...) {
                    // SQLite ends the transaction by itself after some errors; a ROLLBACK would
                    // then fail and hide the first error.
                    if (db.isInsideTransaction())
                        db.executeScript(QStringLiteral("ROLLBACK"));
                    throw;
                }
            } catch (...) {
                // The setting belongs to the connection and outlives the transaction, so both ways
                // out restore it, after the transaction has ended.
                db.executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
                throw;
            }
            db.executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
        }
        // Tested for applied migrations too: with m1, m2 and m3 registered and m1 and m2 applied,
        // `upTo` m2 stops here without running m3.
        if (upTo && migration.identifier == *upTo)
            break;
    }
}
