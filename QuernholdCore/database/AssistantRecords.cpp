/*
 * Converts the assistant's records from SQLite rows to C++ values and defines their tables.
 * Loading starts in fromRow(), which hands the row to Record::decode; string lists and outcomes
 * have their own RecordValue conversions here, and text these cannot read raises a DatabaseError
 * instead of giving a default. The migration scripts create the columns that the records' field
 * lists refer to, so a change to one side needs the other.
 */
#include "AssistantRecords.h"

#include "Schema.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// One table serves both directions, so writing and reading cannot drift apart. Rows hold these
// texts: changing one makes rows written earlier fail to decode, while the order of entries is
// free.
const std::pair<AutoDraftRecord::Outcome, const char *> outcomeTexts[] = {
    {AutoDraftRecord::Outcome::drafted, "drafted"}, {AutoDraftRecord::Outcome::skipped, "skipped"},
    {AutoDraftRecord::Outcome::noReply, "no_reply"}, {AutoDraftRecord::Outcome::empty, "empty"},
    {AutoDraftRecord::Outcome::limit, "limit"},     {AutoDraftRecord::Outcome::failed, "failed"},
    {AutoDraftRecord::Outcome::stale, "stale"},
};
} // namespace

// An outcome with no entry in the table gives a null string, so each new enumerator needs an
// entry.
QString AutoDraftRecord::rawValue(Outcome outcome)
{
    for (const auto &[o, text] : outcomeTexts) {
        if (o == outcome)
            return QString::fromLatin1(text);
    }
    return {};
}

// Matches exactly, case included: "no_reply" gives noReply, while "noReply" gives nothing.
std::optional<AutoDraftRecord::Outcome> AutoDraftRecord::outcomeFromRawValue(const QString &text)
{
    for (const auto &[o, raw] : outcomeTexts) {
        if (text == QLatin1String(raw))
            return o;
    }
    return std::nullopt;
}

SqlValue RecordValue<QStringList>::encode(const QStringList &list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// An empty list is stored as "[]" and reads back as empty, whereas an empty text is not valid JSON
// and throws. The array ["a",1] throws at its second element, so no partial list is returned.
QStringList RecordValue<QStringList>::decode(const Row &row, int index)
{
    const QString text = row.get<QString>(index);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw DatabaseError::decoding(QStringLiteral("column `%1`: not a JSON array").arg(row.columnName(index)));
    QStringList out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isString())
            throw DatabaseError::decoding(
                QStringLiteral("column `%1`: not a JSON array of strings").arg(row.columnName(index)));
        out << v.toString();
    }
    return out;
}

AutoDraftRecord::Outcome RecordValue<AutoDraftRecord::Outcome>::decode(const Row &row, int index)
{
    const QString text = row.get<QString>(index);
    if (auto outcome = AutoDraftRecord::outcomeFromRawValue(text))
        return *outcome;
    throw DatabaseError::decoding(
        QStringLiteral("column `%1`: unknown auto-draft outcome \"%2\"").arg(row.columnName(index), text));
}

AutoDraftSettingsRecord AutoDraftSettingsRecord::fromRow(const Row &row)
{
    return Record::decode<AutoDraftSettingsRecord>(row);
}

AutoDraftRecord AutoDraftRecord::fromRow(const Row &row)
{
    return Record::decode<AutoDraftRecord>(row);
}

namespace Schema {

void registerSmartLabels(DatabaseMigrator &migrator)
{
    // CREATE TABLE without IF NOT EXISTS fails on a second run. With foreign keys enforced,
    // deleting a message removes its classifications, but label_id there has no reference:
    // deleting a label drops its smart_labels row and leaves the answers.
    migrator.registerMigration(QStringLiteral("v3-smart-labels"), [](Database &db) {
        db.executeScript(QStringLiteral(R"sql(
CREATE TABLE smart_labels (
    label_id TEXT NOT NULL PRIMARY KEY REFERENCES labels (id) ON DELETE CASCADE,
    description TEXT NOT NULL,
    is_enabled BOOLEAN NOT NULL,
    created_at DOUBLE NOT NULL
);
CREATE TABLE classifications (
    message_id TEXT NOT NULL REFERENCES messages (id) ON DELETE CASCADE,
    label_id TEXT NOT NULL,
    probability DOUBLE,
    applied BOOLEAN NOT NULL,
    model TEXT,
    classified_at DOUBLE NOT NULL,
    PRIMARY KEY (message_id, label_id)
);
CREATE INDEX classifications_label ON classifications (label_id, applied);
)sql"));
    });
}

void registerAutoDrafts(DatabaseMigrator &migrator)
{
    // These tables have no foreign keys, so nothing in the schema removes a row when its message,
    // thread or draft is deleted.
    migrator.registerMigration(QStringLiteral("v11-auto-drafts"), [](Database &db) {
        db.executeScript(QStringLiteral(R"sql(
CREATE TABLE auto_draft_settings (
    id INTEGER PRIMARY KEY,
    is_enabled BOOLEAN NOT NULL,
    about TEXT NOT NULL,
    excluded_label_ids TEXT NOT NULL,
    enabled_at DOUBLE NOT NULL
);
CREATE TABLE auto_drafts (
    message_id TEXT NOT NULL PRIMARY KEY,
    thread_id TEXT NOT NULL,
    draft_id TEXT,
    draft_updated_at DOUBLE,
    outcome TEXT NOT NULL,
    probability DOUBLE,
    created_at DOUBLE NOT NULL
);
CREATE INDEX index_auto_drafts_on_draft_id ON auto_drafts (draft_id);
)sql"));
    });
}

} // namespace Schema
