/*
 * Moves compose drafts between memory, JSON and database rows, and renders the quoted message as
 * plain text or HTML. The fromJson methods read through a JsonReader and leave by exception on bad
 * input; the decode methods catch JsonDecodeError and return an empty optional. A draft's row gets
 * both the flattened text, with the quote appended, and the draft's full JSON. Reading a row
 * prefers that JSON and falls back to the plain columns. A window request wraps a draft's JSON
 * together with a user id.
 */
#include "ComposeDraft.h"

#include "message/HTMLText.h"
#include "runtime/Base64.h"
#include "runtime/StrictJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The leading 1 or 0 separates a present value from an absent one, so an empty thread id and no
// thread id enter the hash differently.
template<typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, 1, *value) : qHashMulti(seed, 0);
}

// The four replacements of the quote's HTML, in this order: "&" first so
// that the entities written by the others stay as they are.
QString escapedForQuote(QString text)
{
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    // Must follow the bracket replacements, or the brackets of the inserted break tag would be
    // escaped as well.
    text.replace(u'\n', QStringLiteral("<br>"));
    return text;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// ---- quote ----

QString ComposeQuote::plain() const
{
    // A forward carries the text unchanged after a blank line; only a reply gets the "> " marks.
    if (isForward)
        return header + QStringLiteral("\n\n") + text;
    // Empty lines are kept and marked too, so "a", an empty line and "b" become three marked
    // lines.
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line.prepend(QStringLiteral("> "));
    return header + u'\n' + lines.join(u'\n');
}

QString ComposeQuote::html() const
{
    // Header and text are escaped before the markup is put around them, so any tags in the quoted
    // message appear as literal text.
    const QString h = escapedForQuote(header);
    const QString t = escapedForQuote(text);
    if (isForward)
        return QStringLiteral("<div class=\"gmail_quote\">") + h + QStringLiteral("<br><br>") + t
               + QStringLiteral("</div>");
    return QStringLiteral("<div class=\"gmail_quote\"><div>") + h
           + QStringLiteral("</div><blockquote class=\"gmail_quote\" style=\"margin:0 0 0 .8ex;border-left:1px #ccc "
                            "solid;padding-left:1ex\">")
           + t + QStringLiteral("</blockquote></div>");
}

QJsonObject ComposeQuote::toJson() const
{
    return QJsonObject{{QStringLiteral("header"), header},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("isForward"), isForward}};
}

ComposeQuote ComposeQuote::fromJson(const JsonReader &reader)
{
    return ComposeQuote{reader.string(QStringLiteral("header")), reader.string(QStringLiteral("text")),
                        reader.boolean(QStringLiteral("isForward"))};
}

size_t qHash(const ComposeQuote &quote, size_t seed)
{
    return qHashMulti(seed, quote.header, quote.text, quote.isForward);
}

// ---- draft ----

QString ComposeDraft::uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// Accepts only the hyphenated form without braces: 32 hex digits in groups of 8, 4, 4, 4 and 12,
// in either letter case. The shape is checked first because QUuid::fromString answers malformed
// text with a null UUID rather than an error.
std::optional<QUuid> ComposeDraft::uuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QJsonObject ComposeDraft::toJson() const
{
    QJsonObject out;
    out.insert(QStringLiteral("id"), idText());
    out.insert(QStringLiteral("to"), to);
    out.insert(QStringLiteral("cc"), cc);
    out.insert(QStringLiteral("bcc"), bcc);
    out.insert(QStringLiteral("subject"), subject);
    out.insert(QStringLiteral("body"), body);
    // Optional fields are written only when set, so an absent key reads back as an empty optional.
    // The rich body is bytes, which a JSON string cannot hold directly, hence the base64.
    if (richBody) {
        QByteArray text;
        Base64::append(text, *richBody);
        out.insert(QStringLiteral("richBody"), QString::fromLatin1(text));
    }
    if (quote)
        out.insert(QStringLiteral("quote"), quote->toJson());
    if (threadId)
        out.insert(QStringLiteral("threadId"), *threadId);
    if (replyToMessageId)
        out.insert(QStringLiteral("replyToMessageId"), *replyToMessageId);
    if (sourceThreadId)
        out.insert(QStringLiteral("sourceThreadId"), *sourceThreadId);
    if (noReplyReminderDays)
        out.insert(QStringLiteral("noReplyReminderDays"), double(*noReplyReminderDays));
    QJsonArray list;
    for (const OutgoingAttachment &attachment : attachments)
        list.append(attachment.toJson());
    out.insert(QStringLiteral("attachments"), list);
    // JSON numbers are stored as doubles here, which represent whole numbers exactly up to 2^53.
    out.insert(QStringLiteral("revision"), double(revision));
    return out;
}

QByteArray ComposeDraft::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

ComposeDraft ComposeDraft::fromJson(const JsonReader &reader)
{
    ComposeDraft out;
    const auto id = uuid(reader.string(QStringLiteral("id")));
    // The next line dereferences the id, so this relies on fail() throwing and not returning. The
    // richBody check below depends on it in the same way.
    if (!id)
        reader.fail(QStringLiteral("id"), QStringLiteral("not a UUID"));
    out.id = *id;
    out.to = reader.string(QStringLiteral("to"));
    out.cc = reader.string(QStringLiteral("cc"));
    out.bcc = reader.string(QStringLiteral("bcc"));
    out.subject = reader.string(QStringLiteral("subject"));
    out.body = reader.string(QStringLiteral("body"));
    if (const auto text = reader.optionalString(QStringLiteral("richBody"))) {
        // Written padded; an unpadded or broken text is not ours.
        const QByteArray digits = text->toUtf8();
        // The length test turns away unpadded text before decoding: "QUI=" has four characters and
        // goes on to the decoder, "QUI" has three and is refused.
        std::optional<QByteArray> bytes = digits.size() % 4 == 0 ? Base64::decode(digits) : std::nullopt;
        if (!bytes)
            reader.fail(QStringLiteral("richBody"), QStringLiteral("not base64"));
        out.richBody = std::move(*bytes);
    }
    if (const auto quote = reader.optionalObjectAt(QStringLiteral("quote")))
        out.quote = ComposeQuote::fromJson(*quote);
    out.threadId = reader.optionalString(QStringLiteral("threadId"));
    out.replyToMessageId = reader.optionalString(QStringLiteral("replyToMessageId"));
    out.sourceThreadId = reader.optionalString(QStringLiteral("sourceThreadId"));
    out.noReplyReminderDays = reader.optionalInteger(QStringLiteral("noReplyReminderDays"));
    const QJsonArray list = reader.array(QStringLiteral("attachments"));
    // The index goes into the key path so that an error names the element, the third one ending in
    // "attachments[2]".
    for (qsizetype i = 0; i < list.size(); ++i)
        out.attachments.append(OutgoingAttachment::fromJson(list.at(i), reader.keyPath(QStringLiteral("attachments"))
                                                                            + QStringLiteral("[%1]").arg(i)));
    out.revision = reader.integer(QStringLiteral("revision"));
    return out;
}

std::optional<ComposeDraft> ComposeDraft::decode(const QByteArray &json)
{
    // Any failed field, in the draft or in its nested quote, discards the whole result; no
    // half-filled draft is returned. Exceptions of other types pass through.
    try {
        return fromJson(JsonReader::parse(json));
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

// Rebuilds a draft from its row, first from the stored JSON, then from the separate columns when
// the JSON is absent, empty or unreadable. Gives nothing only when the JSON cannot be used and the
// row id is not a UUID either.
std::optional<ComposeDraft> ComposeDraft::fromRecord(const DraftRecord &row)
{
    if (row.compose && !row.compose->isEmpty()) {
        if (std::optional<ComposeDraft> draft = decode(*row.compose)) {
            // The row's attachment list replaces the one in the JSON, whereas the row's thread id
            // only fills a gap: a thread id in the JSON wins.
            draft->attachments = row.attachments;
            if (!draft->threadId)
                draft->threadId = row.threadId;
            return draft;
        }
    }
    const std::optional<QUuid> id = uuid(row.id);
    if (!id)
        return std::nullopt;
    // The columns have no separate quote, rich body, source thread or revision, so those keep
    // their defaults. The quote is not split off again, since record() merges it into the text.
    ComposeDraft draft;
    draft.id = *id;
    draft.to = row.toRecipients;
    draft.cc = row.ccRecipients;
    draft.bcc = row.bccRecipients;
    draft.subject = row.subject;
    // An HTML body becomes the text a person reads: line breaks where the
    // breaks and blocks were, entities decoded, no markup left behind.
    draft.body = row.isHtml ? HTMLText::strip(row.body) : row.body;
    draft.threadId = row.threadId;
    draft.replyToMessageId = row.inReplyToMessageId;
    draft.noReplyReminderDays = row.noReplyDays;
    draft.attachments = row.attachments;
    return draft;
}

// Builds the row to store. With `html` given, even as an empty string, the text is that HTML plus
// the quote as HTML; otherwise it is the plain body plus the plain quote. The encoded draft goes
// along, keeping body and quote apart for fromRecord().
DraftRecord ComposeDraft::record(const std::optional<QString> &html) const
{
    QString text;
    if (html) {
        text = *html;
        if (quote)
            text += QStringLiteral("<br>") + quote->html();
    } else {
        text = body;
        if (quote)
            text += QStringLiteral("\n\n") + quote->plain();
    }
    return DraftRecord::make(idText(), threadId, replyToMessageId, to, cc, bcc, subject, text, html.has_value(),
                             attachments, encode(), noReplyReminderDays);
}

size_t qHash(const ComposeDraft &d, size_t seed)
{
    seed = qHashMulti(seed, d.id, d.to, d.cc, d.bcc, d.subject, d.body, d.revision);
    seed = hashOptional(d.richBody, seed);
    seed = hashOptional(d.quote, seed);
    // Looping over pointers avoids copying the three optional strings.
    for (const auto *text : {&d.threadId, &d.replyToMessageId, &d.sourceThreadId})
        seed = hashOptional(*text, seed);
    seed = hashOptional(d.noReplyReminderDays, seed);
    // Each attachment is hashed with the seed left by the one before, so their order affects the
    // result.
    for (const OutgoingAttachment &attachment : d.attachments)
        seed = qHash(attachment, seed);
    return seed;
}

// ---- window request ----

QJsonObject ComposeWindowRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("draft"), draft.toJson()}};
}

QByteArray ComposeWindowRequest::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<ComposeWindowRequest> ComposeWindowRequest::decode(const QByteArray &json)
{
    try {
        // The user id and the draft must both be readable; a broken draft makes the whole request
        // empty.
        const JsonReader reader = JsonReader::parse(json);
        return ComposeWindowRequest{reader.string(QStringLiteral("userId")),
                                    ComposeDraft::fromJson(reader.objectAt(QStringLiteral("draft")))};
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

size_t qHash(const ComposeWindowRequest &request, size_t seed)
{
    return qHash(request.draft, qHash(request.userId, seed));
}
