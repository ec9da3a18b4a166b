#include "CloudDTO.h"

#include <QJsonArray>

using namespace CloudJson;

void CloudJson::putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

void CloudJson::putOptional(QJsonObject &object, const QString &key, const std::optional<double> &value)
{
    if (value)
        object.insert(key, *value);
}

void CloudJson::putOptional(QJsonObject &object, const QString &key, const std::optional<qint64> &value)
{
    if (value)
        object.insert(key, *value);
}

// UserProfile

UserProfile UserProfile::fromJson(const JsonReader &json)
{
    return {json.optionalString(QStringLiteral("id")), json.optionalString(QStringLiteral("email")),
            json.optionalString(QStringLiteral("name")), json.optionalString(QStringLiteral("avatarUrl")),
            json.optionalString(QStringLiteral("onboardedAt"))};
}

UserProfile UserProfile::decode(const QByteArray &bytes)
{
    return CloudJson::decode<UserProfile>(bytes, "UserProfile");
}

QJsonObject UserProfile::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("id"), id);
    putOptional(o, QStringLiteral("email"), email);
    putOptional(o, QStringLiteral("name"), name);
    putOptional(o, QStringLiteral("avatarUrl"), avatarUrl);
    putOptional(o, QStringLiteral("onboardedAt"), onboardedAt);
    return o;
}

// ProfileDetails

ProfileDetails ProfileDetails::fromJson(const JsonReader &json)
{
    return {json.optionalString(QStringLiteral("bio")), json.optionalString(QStringLiteral("jobTitle")),
            json.optionalString(QStringLiteral("companyName")),
            json.optionalString(QStringLiteral("companyDescription"))};
}

ProfileDetails ProfileDetails::decode(const QByteArray &bytes)
{
    return CloudJson::decode<ProfileDetails>(bytes, "ProfileDetails");
}

QJsonObject ProfileDetails::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("bio"), bio);
    putOptional(o, QStringLiteral("jobTitle"), jobTitle);
    putOptional(o, QStringLiteral("companyName"), companyName);
    putOptional(o, QStringLiteral("companyDescription"), companyDescription);
    return o;
}

// DraftAttachment and DraftPayload

DraftAttachment DraftAttachment::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("filename")), json.string(QStringLiteral("mimeType")),
            json.string(QStringLiteral("data"))};
}

QJsonObject DraftAttachment::toJson() const
{
    return {{QStringLiteral("filename"), filename}, {QStringLiteral("mimeType"), mimeType}, {QStringLiteral("data"), data}};
}

DraftPayload DraftPayload::fromJson(const JsonReader &json)
{
    DraftPayload p;
    p.to = json.stringList(QStringLiteral("to"));
    p.cc = json.stringList(QStringLiteral("cc"));
    p.bcc = json.stringList(QStringLiteral("bcc"));
    p.subject = json.string(QStringLiteral("subject"));
    p.body = json.string(QStringLiteral("body"));
    p.isHtml = json.boolean(QStringLiteral("isHtml"));
    p.inReplyTo = json.optionalString(QStringLiteral("inReplyTo"));
    p.references = json.optionalString(QStringLiteral("references"));
    p.threadId = json.optionalString(QStringLiteral("threadId"));
    p.attachments = json.optionalList<DraftAttachment>(QStringLiteral("attachments"), &DraftAttachment::fromJson);
    return p;
}

QJsonObject DraftPayload::toJson() const
{
    QJsonObject o{{QStringLiteral("to"), QJsonArray::fromStringList(to)},
                  {QStringLiteral("cc"), QJsonArray::fromStringList(cc)},
                  {QStringLiteral("bcc"), QJsonArray::fromStringList(bcc)},
                  {QStringLiteral("subject"), subject},
                  {QStringLiteral("body"), body},
                  {QStringLiteral("isHtml"), isHtml}};
    putOptional(o, QStringLiteral("inReplyTo"), inReplyTo);
    putOptional(o, QStringLiteral("references"), references);
    putOptional(o, QStringLiteral("threadId"), threadId);
    if (attachments) {
        QJsonArray list;
        for (const DraftAttachment &a : *attachments)
            list.append(a.toJson());
        o.insert(QStringLiteral("attachments"), list);
    }
    return o;
}

// DraftResult, SentMessage

DraftResult DraftResult::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("id")), json.optionalString(QStringLiteral("messageId")),
            json.optionalString(QStringLiteral("threadId"))};
}

DraftResult DraftResult::decode(const QByteArray &bytes)
{
    return CloudJson::decode<DraftResult>(bytes, "DraftResult");
}

QJsonObject DraftResult::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}};
    putOptional(o, QStringLiteral("messageId"), messageId);
    putOptional(o, QStringLiteral("threadId"), threadId);
    return o;
}

SentMessage SentMessage::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("id")), json.string(QStringLiteral("threadId"))};
}

SentMessage SentMessage::decode(const QByteArray &bytes)
{
    return CloudJson::decode<SentMessage>(bytes, "SentMessage");
}

QJsonObject SentMessage::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("threadId"), threadId}};
}

// AttachmentResponse, WatchResponse

AttachmentResponse AttachmentResponse::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("data")), json.optionalInteger(QStringLiteral("size"))};
}

AttachmentResponse AttachmentResponse::decode(const QByteArray &bytes)
{
    return CloudJson::decode<AttachmentResponse>(bytes, "AttachmentResponse");
}

QJsonObject AttachmentResponse::toJson() const
{
    QJsonObject o{{QStringLiteral("data"), data}};
    putOptional(o, QStringLiteral("size"), size);
    return o;
}

WatchResponse WatchResponse::fromJson(const JsonReader &json)
{
    return {json.optionalString(QStringLiteral("historyId")), json.optionalString(QStringLiteral("expiration"))};
}

WatchResponse WatchResponse::decode(const QByteArray &bytes)
{
    return CloudJson::decode<WatchResponse>(bytes, "WatchResponse");
}

QJsonObject WatchResponse::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("historyId"), historyId);
    putOptional(o, QStringLiteral("expiration"), expiration);
    return o;
}

// ScheduledSend

ScheduledSend ScheduledSend::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("draftId")), json.number(QStringLiteral("sendAt")),
            json.string(QStringLiteral("status")), json.optionalString(QStringLiteral("error"))};
}

ScheduledSend ScheduledSend::decode(const QByteArray &bytes)
{
    return CloudJson::decode<ScheduledSend>(bytes, "ScheduledSend");
}

QJsonObject ScheduledSend::toJson() const
{
    QJsonObject o{{QStringLiteral("draftId"), draftId}, {QStringLiteral("sendAt"), sendAt}, {QStringLiteral("status"), status}};
    putOptional(o, QStringLiteral("error"), error);
    return o;
}

// CloudReminder, ReminderStatus

CloudReminder CloudReminder::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("threadId")), json.string(QStringLiteral("kind")),
            json.number(QStringLiteral("remindAt")), json.number(QStringLiteral("createdAt")),
            json.optionalNumber(QStringLiteral("firedAt"))};
}

CloudReminder CloudReminder::decode(const QByteArray &bytes)
{
    return CloudJson::decode<CloudReminder>(bytes, "CloudReminder");
}

QJsonObject CloudReminder::toJson() const
{
    QJsonObject o{{QStringLiteral("threadId"), threadId},
                  {QStringLiteral("kind"), kind},
                  {QStringLiteral("remindAt"), remindAt},
                  {QStringLiteral("createdAt"), createdAt}};
    putOptional(o, QStringLiteral("firedAt"), firedAt);
    return o;
}

ReminderStatus ReminderStatus::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("threadId")), json.string(QStringLiteral("status")),
            json.optionalNumber(QStringLiteral("firedAt"))};
}

ReminderStatus ReminderStatus::decode(const QByteArray &bytes)
{
    return CloudJson::decode<ReminderStatus>(bytes, "ReminderStatus");
}

QJsonObject ReminderStatus::toJson() const
{
    QJsonObject o{{QStringLiteral("threadId"), threadId}, {QStringLiteral("status"), status}};
    putOptional(o, QStringLiteral("firedAt"), firedAt);
    return o;
}
