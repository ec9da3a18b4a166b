#pragma once

#include "runtime/StrictJson.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The JSON bodies the cloud client exchanges with the backend for the profile,
// drafts and sending, attachments, the Gmail watch, scheduled sends and
// reminders. Keys are the field names exactly. Decoding is strict: a missing
// or null required field, or any value of the wrong JSON type, fails the whole
// value with a text beginning with the type's name. Encoding leaves absent
// optional fields out and writes lists even when empty.

struct UserProfile {
    std::optional<QString> id;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<QString> onboardedAt;

    static UserProfile fromJson(const JsonReader &json);
    static UserProfile decode(const QByteArray &bytes);
    QJsonObject toJson() const;
};

struct ProfileDetails {
    std::optional<QString> bio;
    std::optional<QString> jobTitle;
    std::optional<QString> companyName;
    std::optional<QString> companyDescription;

    static ProfileDetails fromJson(const JsonReader &json);
    static ProfileDetails decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const ProfileDetails &) const = default;
};

struct DraftAttachment {
    QString filename;
    QString mimeType;
    // The file's bytes in standard Base64 with padding and no line breaks.
    QString data;

    static DraftAttachment fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const DraftAttachment &) const = default;
};

// The Gmail draft the cloud is to create or replace.
struct DraftPayload {
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body;
    bool isHtml = false;
    std::optional<QString> inReplyTo;
    std::optional<QString> references;
    std::optional<QString> threadId;
    std::optional<QList<DraftAttachment>> attachments;

    static DraftPayload fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const DraftPayload &) const = default;
};

struct DraftResult {
    QString id;
    std::optional<QString> messageId;
    std::optional<QString> threadId;

    static DraftResult fromJson(const JsonReader &json);
    static DraftResult decode(const QByteArray &bytes);
    QJsonObject toJson() const;
};

struct SentMessage {
    QString id;
    QString threadId;

    static SentMessage fromJson(const JsonReader &json);
    static SentMessage decode(const QByteArray &bytes);
    QJsonObject toJson() const;
};

struct AttachmentResponse {
    // Base64 with the URL-safe alphabet; padding may be missing.
    QString data;
    std::optional<qint64> size;

    static AttachmentResponse fromJson(const JsonReader &json);
    static AttachmentResponse decode(const QByteArray &bytes);
    QJsonObject toJson() const;
};

struct WatchResponse {
    std::optional<QString> historyId;
    std::optional<QString> expiration;

    static WatchResponse fromJson(const JsonReader &json);
    static WatchResponse decode(const QByteArray &bytes);
    QJsonObject toJson() const;
};

struct ScheduledSend {
    QString draftId;
    double sendAt = 0; // milliseconds since 1970
    QString status;
    std::optional<QString> error;

    static ScheduledSend fromJson(const JsonReader &json);
    static ScheduledSend decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const ScheduledSend &) const = default;
};

struct CloudReminder {
    QString threadId;
    QString kind;      // "snooze" or "noReply"
    double remindAt = 0;  // milliseconds since 1970
    double createdAt = 0; // milliseconds since 1970
    std::optional<double> firedAt;

    static CloudReminder fromJson(const JsonReader &json);
    static CloudReminder decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const CloudReminder &) const = default;
};

struct ReminderStatus {
    QString threadId;
    QString status;
    std::optional<double> firedAt;

    static ReminderStatus fromJson(const JsonReader &json);
    static ReminderStatus decode(const QByteArray &bytes);
    QJsonObject toJson() const;
};

namespace CloudJson {
// Decodes a whole reply as `typeName`; failures throw JsonDecodeError with
// "<typeName>: <reason>".
template<typename T>
T decode(const QByteArray &bytes, const char *typeName)
{
    return decodeJson<T>(bytes, QString::fromLatin1(typeName), [](const JsonReader &json) { return T::fromJson(json); });
}

void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value);
void putOptional(QJsonObject &object, const QString &key, const std::optional<double> &value);
void putOptional(QJsonObject &object, const QString &key, const std::optional<qint64> &value);
} // namespace CloudJson
