#pragma once

#include "sqlite/DatabaseMigrator.h"

#include <QSet>
#include <QString>

#include <optional>

// The layout of an account's mail database and the named migrations that
// bring a file of any older layout up to date. Identifiers never change once
// released; a new layout change is a new migration appended at the end.
namespace Schema {

// A new migrator with every migration in its fixed order.
DatabaseMigrator migrator();

// The migrations that build indexes over existing mail; on an existing file
// they (and everything after the first pending one) run in the background.
const QSet<QString> &slowMigrations();

// The identifier up to which opening a file with these migrations applied
// migrates: the one before the first slow migration not yet applied; nothing
// when every slow migration is applied (opening may then migrate everything).
std::optional<QString> lastMigrationAtOpen(const QSet<QString> &applied);

// "v3-smart-labels" and "v11-auto-drafts" (defined with the assistant tables).
void registerSmartLabels(DatabaseMigrator &migrator);
void registerAutoDrafts(DatabaseMigrator &migrator);

// The data fix of "v5-embedded-images", exposed for its tests.
void makeEmbeddedImagesInline(Database &db);

} // namespace Schema
