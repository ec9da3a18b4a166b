#pragma once

#include "Database.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Named migrations, applied in registration order, each once per database
// file. The identifiers applied are recorded in the file itself (table
// "schema_migrations"). Each migration runs in a transaction of its own with
// foreign-key enforcement suspended; every foreign key of the database is
// verified before it commits (a violation fails it) and its identifier is
// recorded in the same transaction. The first failure stops the run; earlier
// migrations stay applied. A file that records an identifier this migrator
// does not register was written by a newer version of the program: migrating
// it fails before anything is written.
class DatabaseMigrator {
public:
    using Body = std::function<void(Database &)>;

    void registerMigration(const QString &identifier, Body body);
    QStringList identifiers() const;
    bool isEmpty() const { return migrations_.empty(); }

    // The identifiers recorded as applied in this database (none for a new file).
    static QSet<QString> appliedIdentifiers(Database &db);

    // Throws DatabaseError::newerVersion when `db` records a migration that
    // is not registered here.
    void verifyKnown(Database &db) const;

    // Runs on `db` (a writer connection outside any transaction) the
    // migrations not yet applied, up to and including `upTo` (all when
    // absent). Throws the first failure; verifies first that every applied
    // migration is known.
    void migrate(Database &db, const std::optional<QString> &upTo = std::nullopt) const;

    static const QString &recordTable();

private:
    struct Migration {
        QString identifier;
        Body body;
    };
    std::vector<Migration> migrations_;
};
