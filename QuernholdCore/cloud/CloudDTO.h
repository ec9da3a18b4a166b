#pragma once

#include "runtime/Wire.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The JSON bodies the cloud client exchanges with the backend for the profile,
// drafts and sending, attachments, the Gmail watch, scheduled sends and
// reminders. Keys are the field names exactly. All are wire types (see
// runtime/Wire.h): decoding is strict, a missing or null required field, or
// any value of the wrong JSON type, failing the whole value with a text
// beginning with the type's name; encoding leaves absent optional fields out
// and writes lists even when empty.

struct UserProfile {
    std::optional<QString> id;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<QString> onboardedAt;

    static constexpr const char *wireName = "UserProfile";
    static auto wireFields()
    {
        using W = UserProfile;
        return std::tuple{Wire::field(u"id", &W::id), Wire::field(u"email", &W::email), Wire::field(u"name", &W::name),
                          Wire::field(u"avatarUrl", &W::avatarUrl), Wire::field(u"onboardedAt", &W::onboardedAt)};
    }
    bool operator==(const UserProfile &) const = default;
};

struct ProfileDetails {
    std::optional<QString> bio;
    std::optional<QString> jobTitle;
    std::optional<QString> companyName;
    std::optional<QString> companyDescription;

    static constexpr const char *wireName = "ProfileDetails";
    static auto wireFields()
    {
        using W = ProfileDetails;
        return std::tuple{Wire::field(u"bio", &W::bio), Wire::field(u"jobTitle", &W::jobTitle),
                          Wire::field(u"companyName", &W::companyName),
                          Wire::field(u"companyDescription", &W::companyDescription)};
    }
    bool operator==(const ProfileDetails &) const = default;
};

struct DraftAttachment {
    QString filename;
    QString mimeType;
    // The file's bytes; on the wire in standard Base64 with padding and no
    // line breaks.
    QByteArray data;

    static auto wireFields()
    {
        using W = DraftAttachment;
        return std::tuple{Wire::field(u"filename", &W::filename), Wire::field(u"mimeType", &W::mimeType),
                          Wire::field(u"data", &W::data)};
    }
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

    static auto wireFields()
    {
        using W = DraftPayload;
        return std::tuple{Wire::field(u"to", &W::to),
                          Wire::field(u"cc", &W::cc),
                          Wire::field(u"bcc", &W::bcc),
                          Wire::field(u"subject", &W::subject),
                          Wire::field(u"body", &W::body),
                          Wire::field(u"isHtml", &W::isHtml),
                          Wire::field(u"inReplyTo", &W::inReplyTo),
                          Wire::field(u"references", &W::references),
                          Wire::field(u"threadId", &W::threadId),
                          Wire::field(u"attachments", &W::attachments)};
    }
    bool operator==(const DraftPayload &) const = default;

    // The same bytes as Wire::encode, written without a JSON tree: each
    // attachment's Base64 goes straight into the body, and each attachment's
    // bytes are released once written, so a large file is held once as
    // bytes and once as text instead of several times over.
    static QByteArray encode(DraftPayload payload);
};

struct DraftResult {
    QString id;
    std::optional<QString> messageId;
    std::optional<QString> threadId;

    static constexpr const char *wireName = "DraftResult";
    static auto wireFields()
    {
        using W = DraftResult;
        return std::tuple{Wire::field(u"id", &W::id), Wire::field(u"messageId", &W::messageId),
                          Wire::field(u"threadId", &W::threadId)};
    }
    bool operator==(const DraftResult &) const = default;
};

struct SentMessage {
    QString id;
    QString threadId;

    static constexpr const char *wireName = "SentMessage";
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"id", &SentMessage::id), Wire::field(u"threadId", &SentMessage::threadId)};
    }
    bool operator==(const SentMessage &) const = default;
};

struct AttachmentResponse {
    // Base64 with the URL-safe alphabet; padding may be missing.
    QString data;
    std::optional<qint64> size;

    static constexpr const char *wireName = "AttachmentResponse";
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"data", &AttachmentResponse::data), Wire::field(u"size", &AttachmentResponse::size)};
    }
    bool operator==(const AttachmentResponse &) const = default;
};

struct WatchResponse {
    std::optional<QString> historyId;
    std::optional<QString> expiration;

    static constexpr const char *wireName = "WatchResponse";
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"historyId", &WatchResponse::historyId),
                          Wire::field(u"expiration", &WatchResponse::expiration)};
    }
    bool operator==(const WatchResponse &) const = default;
};

struct ScheduledSend {
    QString draftId;
    double sendAt = 0; // milliseconds since 1970
    QString status;
    std::optional<QString> error;

    static constexpr const char *wireName = "ScheduledSend";
    static auto wireFields()
    {
        using W = ScheduledSend;
        return std::tuple{Wire::field(u"draftId", &W::draftId), Wire::field(u"sendAt", &W::sendAt),
                          Wire::field(u"status", &W::status), Wire::field(u"error", &W::error)};
    }
    bool operator==(const ScheduledSend &) const = default;
};

struct CloudReminder {
    QString threadId;
    QString kind;      // "snooze" or "noReply"
    double remindAt = 0;  // milliseconds since 1970
    double createdAt = 0; // milliseconds since 1970
    std::optional<double> firedAt;

    static constexpr const char *wireName = "CloudReminder";
    static auto wireFields()
    {
        using W = CloudReminder;
        return std::tuple{Wire::field(u"threadId", &W::threadId), Wire::field(u"kind", &W::kind),
                          Wire::field(u"remindAt", &W::remindAt), Wire::field(u"createdAt", &W::createdAt),
                          Wire::field(u"firedAt", &W::firedAt)};
    }
    bool operator==(const CloudReminder &) const = default;
};

struct ReminderStatus {
    QString threadId;
    QString status;
    std::optional<double> firedAt;

    static constexpr const char *wireName = "ReminderStatus";
    static auto wireFields()
    {
        using W = ReminderStatus;
        return std::tuple{Wire::field(u"threadId", &W::threadId), Wire::field(u"status", &W::status),
                          Wire::field(u"firedAt", &W::firedAt)};
    }
    bool operator==(const ReminderStatus &) const = default;
};
