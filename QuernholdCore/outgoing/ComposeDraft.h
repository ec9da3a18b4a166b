#pragma once

#include "DraftRecord.h"
#include "OutgoingAttachment.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class JsonReader;

// The earlier message quoted below a reply or a forward. It stays apart from
// what the user writes and is joined to it only in the saved row.
struct ComposeQuote {
    QString header; // a reply's attribution line, or a forward's header lines
    QString text;   // the quoted message's plain text
    bool isForward = false;

    // For a plain-text message: a forward's header, a blank line and the
    // text; a reply's header and every line of the text behind "> ".
    QString plain() const;
    // For an HTML message: the escaped header and text in Gmail's quote
    // markup, so that other mail programs fold it as a quote.
    QString html() const;

    QJsonObject toJson() const;
    // Strict: all three keys are required (throws JsonDecodeError).
    static ComposeQuote fromJson(const JsonReader &reader);

    bool operator==(const ComposeQuote &) const = default;
};
size_t qHash(const ComposeQuote &quote, size_t seed = 0);

// The message being written: what a compose form edits, what the store holds
// open, what replies and forwards start from. Its row in the drafts table
// keeps flat columns for the sender and, in "compose", the whole draft as
// JSON, so it reopens exactly as it was left.
struct ComposeDraft {
    QUuid id = QUuid::createUuid();
    QString to; // header form, comma-separated
    QString cc;
    QString bcc;
    QString subject;
    QString body; // plain text of what the user wrote, without the quote
    std::optional<QByteArray> richBody;
    std::optional<ComposeQuote> quote;
    std::optional<QString> threadId;
    std::optional<QString> replyToMessageId;
    std::optional<QString> sourceThreadId;
    std::optional<qint64> noReplyReminderDays;
    QList<OutgoingAttachment> attachments;
    qint64 revision = 0;

    // The id as upper-case 8-4-4-4-12 text: the key of the draft's row
    // everywhere (lookups compare it exactly).
    QString idText() const { return uuidText(id); }
    static QString uuidText(const QUuid &uuid);
    // The UUID of 8-4-4-4-12 hexadecimal text in either case; nothing for any
    // other form (braces, missing hyphens, a nil-looking typo).
    static std::optional<QUuid> uuid(const QString &text);

    bool hasContent() const { return !body.trimmed().isEmpty(); }

    // The draft saved in a row: its "compose" JSON when that reads (with the
    // row's attachments, and the row's thread when the JSON has none), else
    // rebuilt from the columns; nothing when neither gives a UUID id.
    static std::optional<ComposeDraft> fromRecord(const DraftRecord &row);
    // A new row for this draft, being edited. With `html` the body column is
    // that HTML (the quote's markup after a "<br>"); without, the plain body
    // (the quote's plain form after a blank line).
    DraftRecord record(const std::optional<QString> &html) const;

    // Optional fields are left out when absent.
    QJsonObject toJson() const;
    QByteArray encode() const;
    // Strict: any missing required key, wrong type, non-UUID id or bad
    // base64 fails the whole value (throws JsonDecodeError).
    static ComposeDraft fromJson(const JsonReader &reader);
    static std::optional<ComposeDraft> decode(const QByteArray &json);

    bool operator==(const ComposeDraft &) const = default;
};
size_t qHash(const ComposeDraft &draft, size_t seed = 0);

// What a compose window opens with: the account (by user id) and its draft.
struct ComposeWindowRequest {
    QString userId;
    ComposeDraft draft;

    QJsonObject toJson() const;
    QByteArray encode() const;
    static std::optional<ComposeWindowRequest> decode(const QByteArray &json);

    bool operator==(const ComposeWindowRequest &) const = default;
};
size_t qHash(const ComposeWindowRequest &request, size_t seed = 0);
