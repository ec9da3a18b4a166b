/*
 * Models Gmail's replies as plain structs, each with a wireFields() tuple that pairs JSON keys
 * with the members holding their values. The structs nest as the JSON does: a message holds a tree
 * of parts with headers and bodies, and a history reply holds records of changes to messages. A
 * std::optional member may be absent from the JSON, while a plain member has no way to record
 * absence. A new member needs its entry in the tuple as well, since C++ offers the wire code no
 * other way to find it.
 */
#pragma once

#include "runtime/Wire.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Gmail's JSON as the backend relays it, under Gmail's own field names.
//
// Every type is a wire type (see runtime/Wire.h): it decodes strictly, a
// missing key and null both meaning absent, and encodes back to the same JSON
// with absent fields left out, which the local backend stand-in serves. Reply
// types name themselves for failure texts ("MessageBatchResponse: key ...").

struct GmailHeader {
    QString name;
    QString value;

    // The literal is the JSON key and the pointer names the member, so renaming a member leaves
    // the JSON unchanged, while editing the literal changes it.
    static auto wireFields()
    {
        using W = GmailHeader;
        return std::tuple{Wire::field(u"name", &W::name), Wire::field(u"value", &W::value)};
    }
    bool operator==(const GmailHeader &) const = default;
};

struct GmailBody {
    std::optional<qint64> size;
    std::optional<QString> data;          // base64url, padding may be missing
    // Refers to content that is fetched separately rather than carried in `data`, so a body
    // without data is not necessarily an empty one.
    std::optional<QString> attachmentId;

    static auto wireFields()
    {
        using W = GmailBody;
        return std::tuple{Wire::field(u"size", &W::size), Wire::field(u"data", &W::data),
                          Wire::field(u"attachmentId", &W::attachmentId)};
    }
    bool operator==(const GmailBody &) const = default;
};

struct GmailPart {
    std::optional<QString> partId;
    std::optional<QString> mimeType;
    std::optional<QString> filename;
    std::optional<QList<GmailHeader>> headers;
    std::optional<GmailBody> body;
    // The children of a multipart part, each a full part with its own headers and body. QList
    // keeps its elements on the heap, which lets the type contain a list of itself. Code looking
    // for a body has to descend through this list.
    std::optional<QList<GmailPart>> parts;

    // The value of this part's first header named `name`, ignoring letter
    // case; children and parents are not searched.
    std::optional<QString> header(QStringView name) const;

    static auto wireFields()
    {
        using W = GmailPart;
        return std::tuple{Wire::field(u"partId", &W::partId),     Wire::field(u"mimeType", &W::mimeType),
                          Wire::field(u"filename", &W::filename), Wire::field(u"headers", &W::headers),
                          Wire::field(u"body", &W::body),         Wire::field(u"parts", &W::parts)};
    }
    // Absent and empty are unequal: a part whose `parts` is missing differs from one whose `parts`
    // is an empty list. The same holds for the other optional lists and texts in these types.
    bool operator==(const GmailPart &) const = default;
};

// The backend's quote trimming result. Present = examined; `trimmed` absent =
// nothing to trim.
struct QuoteTrim {
    std::optional<QString> trimmed;

    static auto wireFields() { return std::tuple{Wire::field(u"trimmed", &QuoteTrim::trimmed)}; }
    bool operator==(const QuoteTrim &) const = default;
};

struct GmailMessage {
    QString id;
    QString threadId;
    std::optional<QStringList> labelIds;
    std::optional<QString> snippet;
    // A number kept as text. Compare it as a number: as text, "999" sorts after "1000".
    std::optional<QString> historyId;
    std::optional<QString> internalDate; // decimal milliseconds as text
    std::optional<qint64> sizeEstimate;
    std::optional<GmailPart> payload;
    // Has three states: absent means not examined, {} means examined with nothing to trim, and
    // {"trimmed": "..."} carries the shortened content. Collapsing the first two would lose the
    // fact that the message was examined.
    std::optional<QuoteTrim> quoteTrim;

    // Names the type in failure texts. Pieces that occur inside a larger type, such as GmailPart
    // and GmailHeader, have no name of their own.
    static constexpr const char *wireName = "GmailMessage";
    static auto wireFields()
    {
        using W = GmailMessage;
        return std::tuple{Wire::field(u"id", &W::id),
                          Wire::field(u"threadId", &W::threadId),
                          Wire::field(u"labelIds", &W::labelIds),
                          Wire::field(u"snippet", &W::snippet),
                          Wire::field(u"historyId", &W::historyId),
                          Wire::field(u"internalDate", &W::internalDate),
                          Wire::field(u"sizeEstimate", &W::sizeEstimate),
                          Wire::field(u"payload", &W::payload),
                          Wire::field(u"quoteTrim", &W::quoteTrim)};
    }
    bool operator==(const GmailMessage &) const = default;
};

struct GmailLabel {
    // A label's colour as received, where either half may be missing. LabelColor below requires
    // both halves, so converting from this type needs a decision for the missing one.
    struct Color {
        std::optional<QString> backgroundColor;
        std::optional<QString> textColor;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"backgroundColor", &Color::backgroundColor),
                              Wire::field(u"textColor", &Color::textColor)};
        }
        bool operator==(const Color &) const = default;
    };

    QString id;
    QString name;
    std::optional<QString> type;
    std::optional<QString> messageListVisibility;
    std::optional<QString> labelListVisibility;
    std::optional<Color> color;

    static constexpr const char *wireName = "GmailLabel";
    static auto wireFields()
    {
        using W = GmailLabel;
        return std::tuple{Wire::field(u"id", &W::id),
                          Wire::field(u"name", &W::name),
                          Wire::field(u"type", &W::type),
                          Wire::field(u"messageListVisibility", &W::messageListVisibility),
                          Wire::field(u"labelListVisibility", &W::labelListVisibility),
                          Wire::field(u"color", &W::color)};
    }
    bool operator==(const GmailLabel &) const = default;
};

// The colour pair of a label the user creates or picks.
struct LabelColor {
    QString backgroundColor;
    QString textColor;

    // Must be spelled out, because declaring the constructor below suppresses the implicit one. It
    // leaves both texts empty.
    LabelColor() = default;
    // The brace pairs in the palette come through here, background first. Both arguments are
    // QString, so swapping them compiles without complaint.
    LabelColor(QString background, QString text) : backgroundColor(std::move(background)), textColor(std::move(text)) {}

    // Declared here and defined in the .cpp file, since the type is still incomplete inside its
    // own body. A static initialiser in another file must not read these constants, as they may
    // not have been constructed yet.
    static const LabelColor blue;
    static const LabelColor red;
    static const LabelColor orange;
    static const LabelColor purple;
    static const LabelColor green;
    static const LabelColor teal;
    static const LabelColor pink;
    static const LabelColor gray;
    static const QList<LabelColor> palette;

    static constexpr const char *wireName = "LabelColor";
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"backgroundColor", &LabelColor::backgroundColor),
                          Wire::field(u"textColor", &LabelColor::textColor)};
    }
    bool operator==(const LabelColor &) const = default;
};

size_t qHash(const LabelColor &color, size_t seed = 0) noexcept;

struct GmailProfile {
    QString emailAddress;
    std::optional<qint64> messagesTotal;
    std::optional<qint64> threadsTotal;
    // Required here, though optional in GmailMessage and HistoryResponse: a profile without it
    // does not decode.
    QString historyId;

    static constexpr const char *wireName = "GmailProfile";
    static auto wireFields()
    {
        using W = GmailProfile;
        return std::tuple{Wire::field(u"emailAddress", &W::emailAddress), Wire::field(u"messagesTotal", &W::messagesTotal),
                          Wire::field(u"threadsTotal", &W::threadsTotal), Wire::field(u"historyId", &W::historyId)};
    }
    bool operator==(const GmailProfile &) const = default;
};

struct LabelsResponse {
    // The reply {} decodes with this absent, so readers must check it before iterating.
    std::optional<QList<GmailLabel>> labels;

    static constexpr const char *wireName = "LabelsResponse";
    static auto wireFields() { return std::tuple{Wire::field(u"labels", &LabelsResponse::labels)}; }
    bool operator==(const LabelsResponse &) const = default;
};

struct MessageListResponse {
    // Identifies a message without its content; headers and body come with GmailMessage.
    struct Ref {
        QString id;
        QString threadId;

        static auto wireFields() { return std::tuple{Wire::field(u"id", &Ref::id), Wire::field(u"threadId", &Ref::threadId)}; }
        bool operator==(const Ref &) const = default;
    };

    std::optional<QList<Ref>> messages;
    // Passed back to request the following page; absent on the last one.
    std::optional<QString> nextPageToken;

    static constexpr const char *wireName = "MessageListResponse";
    static auto wireFields()
    {
        using W = MessageListResponse;
        return std::tuple{Wire::field(u"messages", &W::messages), Wire::field(u"nextPageToken", &W::nextPageToken)};
    }
    bool operator==(const MessageListResponse &) const = default;
};

// Success and failure are reported per message: both lists can be present in one reply, so finding
// `messages` does not mean that every requested id was delivered.
struct MessageBatchResponse {
    struct Failure {
        QString id;
        QString error;

        static auto wireFields() { return std::tuple{Wire::field(u"id", &Failure::id), Wire::field(u"error", &Failure::error)}; }
        bool operator==(const Failure &) const = default;
    };

    std::optional<QList<GmailMessage>> messages;
    std::optional<QList<Failure>> errors;

    static constexpr const char *wireName = "MessageBatchResponse";
    static auto wireFields()
    {
        using W = MessageBatchResponse;
        return std::tuple{Wire::field(u"messages", &W::messages), Wire::field(u"errors", &W::errors)};
    }
    bool operator==(const MessageBatchResponse &) const = default;
};

struct HistoryRecord {
    // Requires just the id, unlike MessageListResponse::Ref, which also demands a thread id. Code
    // that needs the thread must cope with its absence.
    struct MessageRef {
        QString id;
        std::optional<QString> threadId;
        std::optional<QStringList> labelIds;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"id", &MessageRef::id), Wire::field(u"threadId", &MessageRef::threadId),
                              Wire::field(u"labelIds", &MessageRef::labelIds)};
        }
        bool operator==(const MessageRef &) const = default;
    };

    // Shared by the four lists of a HistoryRecord; which list an entry stands in tells what
    // happened to the message.
    struct Change {
        MessageRef message;
        // The labels the change itself added or removed, not to be confused with message.labelIds,
        // the labels on the message. Under labelsRemoved, {"message": {"id": "m1", "labelIds":
        // ["INBOX"]}, "labelIds": ["UNREAD"]} takes UNREAD away and leaves INBOX.
        std::optional<QStringList> labelIds;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"message", &Change::message), Wire::field(u"labelIds", &Change::labelIds)};
        }
        bool operator==(const Change &) const = default;
    };

    QString id;
    std::optional<QList<Change>> messagesAdded;
    std::optional<QList<Change>> messagesDeleted;
    std::optional<QList<Change>> labelsAdded;
    std::optional<QList<Change>> labelsRemoved;

    static auto wireFields()
    {
        using W = HistoryRecord;
        return std::tuple{Wire::field(u"id", &W::id), Wire::field(u"messagesAdded", &W::messagesAdded),
                          Wire::field(u"messagesDeleted", &W::messagesDeleted),
                          Wire::field(u"labelsAdded", &W::labelsAdded), Wire::field(u"labelsRemoved", &W::labelsRemoved)};
    }
    bool operator==(const HistoryRecord &) const = default;
};

struct HistoryResponse {
    std::optional<QList<HistoryRecord>> history;
    std::optional<QString> historyId;
    // While this is present the history continues on another page, so the changes read so far are
    // incomplete.
    std::optional<QString> nextPageToken;

    static constexpr const char *wireName = "HistoryResponse";
    static auto wireFields()
    {
        using W = HistoryResponse;
        return std::tuple{Wire::field(u"history", &W::history), Wire::field(u"historyId", &W::historyId),
                          Wire::field(u"nextPageToken", &W::nextPageToken)};
    }
    bool operator==(const HistoryResponse &) const = default;
};

// One message sent for quote trimming. The application only writes it; the
// decoder serves the local backend stand-in.
struct QuoteBody {
    QString id;
    std::optional<QString> html;
    std::optional<QString> plain;

    // An absent body form leaves no key behind: a message with plain text alone is written as
    // {"id": "m1", "plain": "Hi"}.
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"id", &QuoteBody::id), Wire::field(u"html", &QuoteBody::html),
                          Wire::field(u"plain", &QuoteBody::plain)};
    }
    bool operator==(const QuoteBody &) const = default;
};
