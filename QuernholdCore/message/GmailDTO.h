#pragma once

#include "runtime/StrictJson.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Gmail's JSON as the backend relays it, under Gmail's own field names.
//
// Every type decodes strictly (see StrictJson.h): a missing key and null both
// mean absent, a required key that is absent or any value of the wrong JSON
// type fails the whole reply. Every type also encodes back to the same JSON,
// leaving absent fields out, which the local backend stand-in serves.
//
// Reply types have `decode(bytes)`, which throws JsonDecodeError with the
// type's name first ("MessageBatchResponse: key ...").

struct GmailHeader {
    QString name;
    QString value;

    static GmailHeader fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const GmailHeader &) const = default;
};

struct GmailBody {
    std::optional<qint64> size;
    std::optional<QString> data;          // base64url, padding may be missing
    std::optional<QString> attachmentId;

    static GmailBody fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const GmailBody &) const = default;
};

struct GmailPart {
    std::optional<QString> partId;
    std::optional<QString> mimeType;
    std::optional<QString> filename;
    std::optional<QList<GmailHeader>> headers;
    std::optional<GmailBody> body;
    std::optional<QList<GmailPart>> parts;

    // The value of this part's first header named `name`, ignoring letter
    // case; children and parents are not searched.
    std::optional<QString> header(QStringView name) const;

    static GmailPart fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const GmailPart &) const = default;
};

// The backend's quote trimming result. Present = examined; `trimmed` absent =
// nothing to trim.
struct QuoteTrim {
    std::optional<QString> trimmed;

    static QuoteTrim fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const QuoteTrim &) const = default;
};

struct GmailMessage {
    QString id;
    QString threadId;
    std::optional<QStringList> labelIds;
    std::optional<QString> snippet;
    std::optional<QString> historyId;
    std::optional<QString> internalDate; // decimal milliseconds as text
    std::optional<qint64> sizeEstimate;
    std::optional<GmailPart> payload;
    std::optional<QuoteTrim> quoteTrim;

    static GmailMessage fromJson(const JsonReader &json);
    static GmailMessage decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const GmailMessage &) const = default;
};

struct GmailLabel {
    struct Color {
        std::optional<QString> backgroundColor;
        std::optional<QString> textColor;

        static Color fromJson(const JsonReader &json);
        QJsonObject toJson() const;
        bool operator==(const Color &) const = default;
    };

    QString id;
    QString name;
    std::optional<QString> type;
    std::optional<QString> messageListVisibility;
    std::optional<QString> labelListVisibility;
    std::optional<Color> color;

    static GmailLabel fromJson(const JsonReader &json);
    static GmailLabel decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const GmailLabel &) const = default;
};

// The colour pair of a label the user creates or picks.
struct LabelColor {
    QString backgroundColor;
    QString textColor;

    LabelColor() = default;
    LabelColor(QString background, QString text) : backgroundColor(std::move(background)), textColor(std::move(text)) {}

    static const LabelColor blue;
    static const LabelColor red;
    static const LabelColor orange;
    static const LabelColor purple;
    static const LabelColor green;
    static const LabelColor teal;
    static const LabelColor pink;
    static const LabelColor gray;
    static const QList<LabelColor> palette;

    static LabelColor fromJson(const JsonReader &json);
    static LabelColor decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const LabelColor &) const = default;
};

size_t qHash(const LabelColor &color, size_t seed = 0) noexcept;

struct GmailProfile {
    QString emailAddress;
    std::optional<qint64> messagesTotal;
    std::optional<qint64> threadsTotal;
    QString historyId;

    static GmailProfile fromJson(const JsonReader &json);
    static GmailProfile decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const GmailProfile &) const = default;
};

struct LabelsResponse {
    std::optional<QList<GmailLabel>> labels;

    static LabelsResponse fromJson(const JsonReader &json);
    static LabelsResponse decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const LabelsResponse &) const = default;
};

struct MessageListResponse {
    struct Ref {
        QString id;
        QString threadId;

        static Ref fromJson(const JsonReader &json);
        QJsonObject toJson() const;
        bool operator==(const Ref &) const = default;
    };

    std::optional<QList<Ref>> messages;
    std::optional<QString> nextPageToken;

    static MessageListResponse fromJson(const JsonReader &json);
    static MessageListResponse decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const MessageListResponse &) const = default;
};

struct MessageBatchResponse {
    struct Failure {
        QString id;
        QString error;

        static Failure fromJson(const JsonReader &json);
        QJsonObject toJson() const;
        bool operator==(const Failure &) const = default;
    };

    std::optional<QList<GmailMessage>> messages;
    std::optional<QList<Failure>> errors;

    static MessageBatchResponse fromJson(const JsonReader &json);
    static MessageBatchResponse decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const MessageBatchResponse &) const = default;
};

struct HistoryRecord {
    struct MessageRef {
        QString id;
        std::optional<QString> threadId;
        std::optional<QStringList> labelIds;

        static MessageRef fromJson(const JsonReader &json);
        QJsonObject toJson() const;
        bool operator==(const MessageRef &) const = default;
    };

    struct Change {
        MessageRef message;
        std::optional<QStringList> labelIds;

        static Change fromJson(const JsonReader &json);
        QJsonObject toJson() const;
        bool operator==(const Change &) const = default;
    };

    QString id;
    std::optional<QList<Change>> messagesAdded;
    std::optional<QList<Change>> messagesDeleted;
    std::optional<QList<Change>> labelsAdded;
    std::optional<QList<Change>> labelsRemoved;

    static HistoryRecord fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const HistoryRecord &) const = default;
};

struct HistoryResponse {
    std::optional<QList<HistoryRecord>> history;
    std::optional<QString> historyId;
    std::optional<QString> nextPageToken;

    static HistoryResponse fromJson(const JsonReader &json);
    static HistoryResponse decode(const QByteArray &bytes);
    QJsonObject toJson() const;
    bool operator==(const HistoryResponse &) const = default;
};

// One message sent for quote trimming. The application only writes it; the
// decoder serves the local backend stand-in.
struct QuoteBody {
    QString id;
    std::optional<QString> html;
    std::optional<QString> plain;

    static QuoteBody fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const QuoteBody &) const = default;
};
