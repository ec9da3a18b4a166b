/*
 * Holds one row of attachment data with its field list, and makes such records comparable and
 * hashable so that they can sit in a QSet or serve as QHash keys.
 */
#pragma once

#include "sqlite/Record.h"

#include <QHash>
#include <QString>

#include <optional>

// One attachment part of a stored message (table "attachments").
struct AttachmentRecord {
    std::optional<qint64> id; // absent before insert; the database assigns it
    QString messageId;
    QString attachmentId;
    QString filename;
    std::optional<QString> mimeType;
    qint64 sizeBytes = 0;
    std::optional<QString> contentId;
    bool isInline = false;

    static constexpr const char *databaseTableName = "attachments";
    static constexpr std::array primaryKey = {"id"};
    static auto fields()
    {
        return std::tuple{field("id", &AttachmentRecord::id),
                          field("messageId", &AttachmentRecord::messageId),
                          field("attachmentId", &AttachmentRecord::attachmentId),
                          field("filename", &AttachmentRecord::filename),
                          field("mimeType", &AttachmentRecord::mimeType),
                          field("sizeBytes", &AttachmentRecord::sizeBytes),
                          field("contentId", &AttachmentRecord::contentId),
                          field("isInline", &AttachmentRecord::isInline)};
    }
    static AttachmentRecord fromRow(const Row &row) { return Record::decode<AttachmentRecord>(row); }

    bool operator==(const AttachmentRecord &) const = default;
};

// Equal records must hash alike or lookups miss them. Equality takes in every member, id included,
// so a record before insert and the same one with its assigned id count as two different entries.
size_t qHash(const AttachmentRecord &record, size_t seed = 0);
