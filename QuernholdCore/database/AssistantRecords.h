/*
 * Maps four assistant tables to plain structs. Each struct names its table, key and fields, and
 * its fromRow() passes a row to Record::decode to build one; the RecordValue specialisations at
 * the end convert the two special member types, a string list and an outcome. Field and key names
 * are camelCase while the table columns are snake_case, such as labelId against label_id. The
 * std::optional members stand for the columns that may be NULL.
 */
#pragma once

#include "sqlite/Record.h"

#include <QString>
#include <QStringList>

#include <optional>

// The description the classifier applies for a smart label (table "smart_labels").
struct SmartLabelRecord {
    QString labelId;
    QString description;
    bool isEnabled = false;
    double createdAt = 0;

    static constexpr const char *databaseTableName = "smart_labels";
    static constexpr std::array primaryKey = {"labelId"};
    static auto fields()
    {
        using S = SmartLabelRecord;
        return std::tuple{field("labelId", &S::labelId), field("description", &S::description),
                          field("isEnabled", &S::isEnabled), field("createdAt", &S::createdAt)};
    }
    static SmartLabelRecord fromRow(const Row &row) { return Record::decode<SmartLabelRecord>(row); }
};

// One classifier answer per message and smart label (table "classifications").
struct ClassificationRecord {
    QString messageId;
    QString labelId;
    // Absent is distinct from a probability of 0. Nothing here ties the value to applied, which is
    // stored on its own.
    std::optional<double> probability;
    bool applied = false;
    std::optional<QString> model;
    double classifiedAt = 0;

    static constexpr const char *databaseTableName = "classifications";
    // Both parts form the key, so a message can have answers for several labels but only a single
    // row for each pair.
    static constexpr std::array primaryKey = {"messageId", "labelId"};
    static auto fields()
    {
        using C = ClassificationRecord;
        return std::tuple{field("messageId", &C::messageId), field("labelId", &C::labelId),
                          field("probability", &C::probability), field("applied", &C::applied),
                          field("model", &C::model),         field("classifiedAt", &C::classifiedAt)};
    }
    static ClassificationRecord fromRow(const Row &row) { return Record::decode<ClassificationRecord>(row); }
};

// The automatic-reply settings, one row with id 1 (table "auto_draft_settings").
struct AutoDraftSettingsRecord {
    // The default makes a fresh record address the same row as the stored settings; another id
    // would make a second row, which the table does not forbid.
    qint64 id = 1;
    bool isEnabled = false;
    QString about;
    QStringList excludedLabelIds; // stored as a JSON array of strings
    double enabledAt = 0;

    static constexpr const char *databaseTableName = "auto_draft_settings";
    static constexpr std::array primaryKey = {"id"};
    static auto fields()
    {
        using A = AutoDraftSettingsRecord;
        return std::tuple{field("id", &A::id), field("isEnabled", &A::isEnabled), field("about", &A::about),
                          field("excludedLabelIds", &A::excludedLabelIds), field("enabledAt", &A::enabledAt)};
    }
    // Defined in the source file, where the RecordValue<QStringList> specialisation declared at
    // the end of this header is visible to Record::decode.
    static AutoDraftSettingsRecord fromRow(const Row &row);
};

// What the auto-draft service did for one message (table "auto_drafts").
struct AutoDraftRecord {
    // Stored as text rather than as a number, so reordering the enumerators does not affect
    // existing rows.
    enum class Outcome { drafted, skipped, noReply, empty, limit, failed, stale };
    static QString rawValue(Outcome outcome);
    static std::optional<Outcome> outcomeFromRawValue(const QString &text);

    QString messageId;
    QString threadId;
    std::optional<QString> draftId;
    std::optional<double> draftUpdatedAt;
    Outcome outcome = Outcome::skipped;
    std::optional<double> probability;
    double createdAt = 0;

    static constexpr const char *databaseTableName = "auto_drafts";
    // The message alone is the key: a later outcome for it can only replace the row, not stand
    // beside the earlier one.
    static constexpr std::array primaryKey = {"messageId"};
    static auto fields()
    {
        using A = AutoDraftRecord;
        return std::tuple{field("messageId", &A::messageId),   field("threadId", &A::threadId),
                          field("draftId", &A::draftId),       field("draftUpdatedAt", &A::draftUpdatedAt),
                          field("outcome", &A::outcome),       field("probability", &A::probability),
                          field("createdAt", &A::createdAt)};
    }
    static AutoDraftRecord fromRow(const Row &row);
};

template<>
struct RecordValue<QStringList> {
    // Agrees with excluded_label_ids being NOT NULL: having no exclusions is an empty list, not a
    // NULL.
    static constexpr bool optional = false;
    static SqlValue encode(const QStringList &list);
    static QStringList decode(const Row &row, int index);
};

template<>
struct RecordValue<AutoDraftRecord::Outcome> {
    static constexpr bool optional = false;
    static SqlValue encode(AutoDraftRecord::Outcome outcome) { return AutoDraftRecord::rawValue(outcome); }
    static AutoDraftRecord::Outcome decode(const Row &row, int index);
};
