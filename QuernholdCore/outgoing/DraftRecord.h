#pragma once

#include "OutgoingAttachment.h"

#include "sqlite/Record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A local draft and its sending state (table "drafts").
struct DraftRecord {
    enum class Status { editing, queued, sending, scheduled, failed, discarded };
    static QString rawValue(Status status);
    // Exactly the six raw texts; anything else gives nothing.
    static std::optional<Status> statusFromRawValue(const QString &text);

    QString id;
    Status status = Status::editing;
    std::optional<QString> gmailDraftId;
    std::optional<QString> gmailMessageId;
    std::optional<QString> threadId;
    std::optional<QString> inReplyToMessageId;
    QString toRecipients;
    QString ccRecipients;
    QString bccRecipients;
    QString subject;
    QString body;
    bool isHtml = false;
    QList<OutgoingAttachment> attachments;
    std::optional<QByteArray> compose;
    std::optional<qint64> noReplyDays;
    std::optional<double> sendAt;
    std::optional<double> syncedAt;
    bool cloudScheduled = false;
    qint64 attempts = 0;
    double nextAttemptAt = 0;
    std::optional<QString> error;
    double createdAt = 0;
    double updatedAt = 0;
    // Set just before a send request goes to Gmail and cleared once its
    // outcome is known: the Gmail draft the request named and the Message-ID
    // of the message it held, so that a send whose outcome was never learnt
    // (no reply, a server error, the process stopped or ended) is checked
    // with Gmail before anything is sent again. Only the draft sender writes
    // them; no user action clears them.
    std::optional<QString> unconfirmedGmailDraftId;
    std::optional<QString> unconfirmedRfcMessageId;

    // A new draft being edited; the three times are one reading of the clock
    // (seconds since 1970).
    static DraftRecord make(const QString &id, const std::optional<QString> &threadId,
                            const std::optional<QString> &inReplyToMessageId, const QString &toRecipients,
                            const QString &ccRecipients, const QString &bccRecipients, const QString &subject,
                            const QString &body, bool isHtml, const QList<OutgoingAttachment> &attachments,
                            const std::optional<QByteArray> &compose, const std::optional<qint64> &noReplyDays);

    bool isUnsent() const;
    bool needsSync() const;
    bool hasSyncProblem() const;

    static constexpr const char *databaseTableName = "drafts";
    static constexpr std::array primaryKey = {"id"};
    static auto fields()
    {
        using D = DraftRecord;
        return std::tuple{field("id", &D::id),
                          field("status", &D::status),
                          field("gmailDraftId", &D::gmailDraftId),
                          field("gmailMessageId", &D::gmailMessageId),
                          field("threadId", &D::threadId),
                          field("inReplyToMessageId", &D::inReplyToMessageId),
                          field("toRecipients", &D::toRecipients),
                          field("ccRecipients", &D::ccRecipients),
                          field("bccRecipients", &D::bccRecipients),
                          field("subject", &D::subject),
                          field("body", &D::body),
                          field("isHtml", &D::isHtml),
                          field("attachments", &D::attachments),
                          field("compose", &D::compose),
                          field("noReplyDays", &D::noReplyDays),
                          field("sendAt", &D::sendAt),
                          field("syncedAt", &D::syncedAt),
                          field("cloudScheduled", &D::cloudScheduled),
                          field("attempts", &D::attempts),
                          field("nextAttemptAt", &D::nextAttemptAt),
                          field("error", &D::error),
                          field("createdAt", &D::createdAt),
                          field("updatedAt", &D::updatedAt),
                          field("unconfirmedGmailDraftId", &D::unconfirmedGmailDraftId),
                          field("unconfirmedRfcMessageId", &D::unconfirmedRfcMessageId)};
    }
    static DraftRecord fromRow(const Row &row);
    bool operator==(const DraftRecord &) const = default;
};
size_t qHash(const DraftRecord &record, size_t seed = 0);
size_t qHash(DraftRecord::Status status, size_t seed = 0);

template<>
struct RecordValue<DraftRecord::Status> {
    static constexpr bool optional = false;
    static SqlValue encode(DraftRecord::Status status) { return DraftRecord::rawValue(status); }
    static DraftRecord::Status decode(const Row &row, int index);
};

template<>
struct RecordValue<QList<OutgoingAttachment>> {
    static constexpr bool optional = false;
    static SqlValue encode(const QList<OutgoingAttachment> &list);
    static QList<OutgoingAttachment> decode(const Row &row, int index);
};
