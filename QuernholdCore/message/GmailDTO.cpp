#include "GmailDTO.h"

#include <QJsonArray>

namespace {

template<typename T>
QList<T> listOf(const JsonReader &json, const QString &key)
{
    return json.list<T>(key, &T::fromJson);
}

template<typename T>
std::optional<QList<T>> optionalListOf(const JsonReader &json, const QString &key)
{
    return json.optionalList<T>(key, &T::fromJson);
}

void put(QJsonObject &o, const QString &key, const std::optional<QString> &v)
{
    if (v)
        o.insert(key, *v);
}

void put(QJsonObject &o, const QString &key, const std::optional<qint64> &v)
{
    if (v)
        o.insert(key, double(*v));
}

void put(QJsonObject &o, const QString &key, const std::optional<QStringList> &v)
{
    if (v)
        o.insert(key, QJsonArray::fromStringList(*v));
}

template<typename T>
QJsonArray arrayOf(const QList<T> &items)
{
    QJsonArray a;
    for (const T &item : items)
        a.append(item.toJson());
    return a;
}

template<typename T>
void put(QJsonObject &o, const QString &key, const std::optional<QList<T>> &v)
{
    if (v)
        o.insert(key, arrayOf(*v));
}

template<typename T>
void putObject(QJsonObject &o, const QString &key, const std::optional<T> &v)
{
    if (v)
        o.insert(key, v->toJson());
}

template<typename T>
T decodeReply(const QByteArray &bytes, const char *typeName)
{
    return decodeJson<T>(bytes, QString::fromLatin1(typeName), &T::fromJson);
}

} // namespace

// GmailHeader

GmailHeader GmailHeader::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("name")), json.string(QStringLiteral("value"))};
}

QJsonObject GmailHeader::toJson() const
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}

// GmailBody

GmailBody GmailBody::fromJson(const JsonReader &json)
{
    GmailBody b;
    b.size = json.optionalInteger(QStringLiteral("size"));
    b.data = json.optionalString(QStringLiteral("data"));
    b.attachmentId = json.optionalString(QStringLiteral("attachmentId"));
    return b;
}

QJsonObject GmailBody::toJson() const
{
    QJsonObject o;
    put(o, QStringLiteral("size"), size);
    put(o, QStringLiteral("data"), data);
    put(o, QStringLiteral("attachmentId"), attachmentId);
    return o;
}

// GmailPart

std::optional<QString> GmailPart::header(QStringView name) const
{
    if (!headers)
        return std::nullopt;
    for (const GmailHeader &h : *headers) {
        if (QStringView(h.name).compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return std::nullopt;
}

GmailPart GmailPart::fromJson(const JsonReader &json)
{
    GmailPart p;
    p.partId = json.optionalString(QStringLiteral("partId"));
    p.mimeType = json.optionalString(QStringLiteral("mimeType"));
    p.filename = json.optionalString(QStringLiteral("filename"));
    p.headers = optionalListOf<GmailHeader>(json, QStringLiteral("headers"));
    if (auto body = json.optionalObjectAt(QStringLiteral("body")))
        p.body = GmailBody::fromJson(*body);
    p.parts = optionalListOf<GmailPart>(json, QStringLiteral("parts"));
    return p;
}

QJsonObject GmailPart::toJson() const
{
    QJsonObject o;
    put(o, QStringLiteral("partId"), partId);
    put(o, QStringLiteral("mimeType"), mimeType);
    put(o, QStringLiteral("filename"), filename);
    put(o, QStringLiteral("headers"), headers);
    putObject(o, QStringLiteral("body"), body);
    put(o, QStringLiteral("parts"), parts);
    return o;
}

// QuoteTrim

QuoteTrim QuoteTrim::fromJson(const JsonReader &json)
{
    return {json.optionalString(QStringLiteral("trimmed"))};
}

QJsonObject QuoteTrim::toJson() const
{
    QJsonObject o;
    put(o, QStringLiteral("trimmed"), trimmed);
    return o;
}

// GmailMessage

GmailMessage GmailMessage::fromJson(const JsonReader &json)
{
    GmailMessage m;
    m.id = json.string(QStringLiteral("id"));
    m.threadId = json.string(QStringLiteral("threadId"));
    m.labelIds = json.optionalStringList(QStringLiteral("labelIds"));
    m.snippet = json.optionalString(QStringLiteral("snippet"));
    m.historyId = json.optionalString(QStringLiteral("historyId"));
    m.internalDate = json.optionalString(QStringLiteral("internalDate"));
    m.sizeEstimate = json.optionalInteger(QStringLiteral("sizeEstimate"));
    if (auto payload = json.optionalObjectAt(QStringLiteral("payload")))
        m.payload = GmailPart::fromJson(*payload);
    if (auto trim = json.optionalObjectAt(QStringLiteral("quoteTrim")))
        m.quoteTrim = QuoteTrim::fromJson(*trim);
    return m;
}

GmailMessage GmailMessage::decode(const QByteArray &bytes)
{
    return decodeReply<GmailMessage>(bytes, "GmailMessage");
}

QJsonObject GmailMessage::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("threadId"), threadId}};
    put(o, QStringLiteral("labelIds"), labelIds);
    put(o, QStringLiteral("snippet"), snippet);
    put(o, QStringLiteral("historyId"), historyId);
    put(o, QStringLiteral("internalDate"), internalDate);
    put(o, QStringLiteral("sizeEstimate"), sizeEstimate);
    putObject(o, QStringLiteral("payload"), payload);
    putObject(o, QStringLiteral("quoteTrim"), quoteTrim);
    return o;
}

// GmailLabel

GmailLabel::Color GmailLabel::Color::fromJson(const JsonReader &json)
{
    return {json.optionalString(QStringLiteral("backgroundColor")), json.optionalString(QStringLiteral("textColor"))};
}

QJsonObject GmailLabel::Color::toJson() const
{
    QJsonObject o;
    put(o, QStringLiteral("backgroundColor"), backgroundColor);
    put(o, QStringLiteral("textColor"), textColor);
    return o;
}

GmailLabel GmailLabel::fromJson(const JsonReader &json)
{
    GmailLabel l;
    l.id = json.string(QStringLiteral("id"));
    l.name = json.string(QStringLiteral("name"));
    l.type = json.optionalString(QStringLiteral("type"));
    l.messageListVisibility = json.optionalString(QStringLiteral("messageListVisibility"));
    l.labelListVisibility = json.optionalString(QStringLiteral("labelListVisibility"));
    if (auto color = json.optionalObjectAt(QStringLiteral("color")))
        l.color = Color::fromJson(*color);
    return l;
}

GmailLabel GmailLabel::decode(const QByteArray &bytes)
{
    return decodeReply<GmailLabel>(bytes, "GmailLabel");
}

QJsonObject GmailLabel::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    put(o, QStringLiteral("type"), type);
    put(o, QStringLiteral("messageListVisibility"), messageListVisibility);
    put(o, QStringLiteral("labelListVisibility"), labelListVisibility);
    putObject(o, QStringLiteral("color"), color);
    return o;
}

// LabelColor

const LabelColor LabelColor::blue(QStringLiteral("#3c78d8"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::red(QStringLiteral("#e66550"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::orange(QStringLiteral("#eaa041"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::purple(QStringLiteral("#8e63ce"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::green(QStringLiteral("#16a766"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::teal(QStringLiteral("#2da2bb"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::pink(QStringLiteral("#e07798"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::gray(QStringLiteral("#666666"), QStringLiteral("#ffffff"));
// Spelled out rather than built from the constants above: the order in which
// static objects of different files are initialised is not fixed.
const QList<LabelColor> LabelColor::palette{
    {QStringLiteral("#3c78d8"), QStringLiteral("#ffffff")}, {QStringLiteral("#e66550"), QStringLiteral("#ffffff")},
    {QStringLiteral("#eaa041"), QStringLiteral("#ffffff")}, {QStringLiteral("#8e63ce"), QStringLiteral("#ffffff")},
    {QStringLiteral("#16a766"), QStringLiteral("#ffffff")}, {QStringLiteral("#2da2bb"), QStringLiteral("#ffffff")},
    {QStringLiteral("#e07798"), QStringLiteral("#ffffff")}, {QStringLiteral("#666666"), QStringLiteral("#ffffff")},
};

LabelColor LabelColor::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("backgroundColor")), json.string(QStringLiteral("textColor"))};
}

LabelColor LabelColor::decode(const QByteArray &bytes)
{
    return decodeReply<LabelColor>(bytes, "LabelColor");
}

QJsonObject LabelColor::toJson() const
{
    return {{QStringLiteral("backgroundColor"), backgroundColor}, {QStringLiteral("textColor"), textColor}};
}

size_t qHash(const LabelColor &color, size_t seed) noexcept
{
    return qHashMulti(seed, color.backgroundColor, color.textColor);
}

// GmailProfile

GmailProfile GmailProfile::fromJson(const JsonReader &json)
{
    GmailProfile p;
    p.emailAddress = json.string(QStringLiteral("emailAddress"));
    p.messagesTotal = json.optionalInteger(QStringLiteral("messagesTotal"));
    p.threadsTotal = json.optionalInteger(QStringLiteral("threadsTotal"));
    p.historyId = json.string(QStringLiteral("historyId"));
    return p;
}

GmailProfile GmailProfile::decode(const QByteArray &bytes)
{
    return decodeReply<GmailProfile>(bytes, "GmailProfile");
}

QJsonObject GmailProfile::toJson() const
{
    QJsonObject o{{QStringLiteral("emailAddress"), emailAddress}, {QStringLiteral("historyId"), historyId}};
    put(o, QStringLiteral("messagesTotal"), messagesTotal);
    put(o, QStringLiteral("threadsTotal"), threadsTotal);
    return o;
}

// LabelsResponse

LabelsResponse LabelsResponse::fromJson(const JsonReader &json)
{
    return {optionalListOf<GmailLabel>(json, QStringLiteral("labels"))};
}

LabelsResponse LabelsResponse::decode(const QByteArray &bytes)
{
    return decodeReply<LabelsResponse>(bytes, "LabelsResponse");
}

QJsonObject LabelsResponse::toJson() const
{
    QJsonObject o;
    put(o, QStringLiteral("labels"), labels);
    return o;
}

// MessageListResponse

MessageListResponse::Ref MessageListResponse::Ref::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("id")), json.string(QStringLiteral("threadId"))};
}

QJsonObject MessageListResponse::Ref::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("threadId"), threadId}};
}

MessageListResponse MessageListResponse::fromJson(const JsonReader &json)
{
    MessageListResponse r;
    r.messages = optionalListOf<Ref>(json, QStringLiteral("messages"));
    r.nextPageToken = json.optionalString(QStringLiteral("nextPageToken"));
    return r;
}

MessageListResponse MessageListResponse::decode(const QByteArray &bytes)
{
    return decodeReply<MessageListResponse>(bytes, "MessageListResponse");
}

QJsonObject MessageListResponse::toJson() const
{
    QJsonObject o;
    put(o, QStringLiteral("messages"), messages);
    put(o, QStringLiteral("nextPageToken"), nextPageToken);
    return o;
}

// MessageBatchResponse

MessageBatchResponse::Failure MessageBatchResponse::Failure::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("id")), json.string(QStringLiteral("error"))};
}

QJsonObject MessageBatchResponse::Failure::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("error"), error}};
}

MessageBatchResponse MessageBatchResponse::fromJson(const JsonReader &json)
{
    MessageBatchResponse r;
    r.messages = optionalListOf<GmailMessage>(json, QStringLiteral("messages"));
    r.errors = optionalListOf<Failure>(json, QStringLiteral("errors"));
    return r;
}

MessageBatchResponse MessageBatchResponse::decode(const QByteArray &bytes)
{
    return decodeReply<MessageBatchResponse>(bytes, "MessageBatchResponse");
}

QJsonObject MessageBatchResponse::toJson() const
{
    QJsonObject o;
    put(o, QStringLiteral("messages"), messages);
    put(o, QStringLiteral("errors"), errors);
    return o;
}

// HistoryRecord

HistoryRecord::MessageRef HistoryRecord::MessageRef::fromJson(const JsonReader &json)
{
    MessageRef r;
    r.id = json.string(QStringLiteral("id"));
    r.threadId = json.optionalString(QStringLiteral("threadId"));
    r.labelIds = json.optionalStringList(QStringLiteral("labelIds"));
    return r;
}

QJsonObject HistoryRecord::MessageRef::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}};
    put(o, QStringLiteral("threadId"), threadId);
    put(o, QStringLiteral("labelIds"), labelIds);
    return o;
}

HistoryRecord::Change HistoryRecord::Change::fromJson(const JsonReader &json)
{
    Change c;
    c.message = MessageRef::fromJson(json.objectAt(QStringLiteral("message")));
    c.labelIds = json.optionalStringList(QStringLiteral("labelIds"));
    return c;
}

QJsonObject HistoryRecord::Change::toJson() const
{
    QJsonObject o{{QStringLiteral("message"), message.toJson()}};
    put(o, QStringLiteral("labelIds"), labelIds);
    return o;
}

HistoryRecord HistoryRecord::fromJson(const JsonReader &json)
{
    HistoryRecord r;
    r.id = json.string(QStringLiteral("id"));
    r.messagesAdded = optionalListOf<Change>(json, QStringLiteral("messagesAdded"));
    r.messagesDeleted = optionalListOf<Change>(json, QStringLiteral("messagesDeleted"));
    r.labelsAdded = optionalListOf<Change>(json, QStringLiteral("labelsAdded"));
    r.labelsRemoved = optionalListOf<Change>(json, QStringLiteral("labelsRemoved"));
    return r;
}

QJsonObject HistoryRecord::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}};
    put(o, QStringLiteral("messagesAdded"), messagesAdded);
    put(o, QStringLiteral("messagesDeleted"), messagesDeleted);
    put(o, QStringLiteral("labelsAdded"), labelsAdded);
    put(o, QStringLiteral("labelsRemoved"), labelsRemoved);
    return o;
}

// HistoryResponse

HistoryResponse HistoryResponse::fromJson(const JsonReader &json)
{
    HistoryResponse r;
    r.history = optionalListOf<HistoryRecord>(json, QStringLiteral("history"));
    r.historyId = json.optionalString(QStringLiteral("historyId"));
    r.nextPageToken = json.optionalString(QStringLiteral("nextPageToken"));
    return r;
}

HistoryResponse HistoryResponse::decode(const QByteArray &bytes)
{
    return decodeReply<HistoryResponse>(bytes, "HistoryResponse");
}

QJsonObject HistoryResponse::toJson() const
{
    QJsonObject o;
    put(o, QStringLiteral("history"), history);
    put(o, QStringLiteral("historyId"), historyId);
    put(o, QStringLiteral("nextPageToken"), nextPageToken);
    return o;
}

// QuoteBody

QuoteBody QuoteBody::fromJson(const JsonReader &json)
{
    QuoteBody b;
    b.id = json.string(QStringLiteral("id"));
    b.html = json.optionalString(QStringLiteral("html"));
    b.plain = json.optionalString(QStringLiteral("plain"));
    return b;
}

QJsonObject QuoteBody::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}};
    put(o, QStringLiteral("html"), html);
    put(o, QStringLiteral("plain"), plain);
    return o;
}
