/*
 * Builds the error values of failed cloud calls and decides what they mean to the caller. For a
 * non-2xx reply, the Gmail status is read from the whole reply, but only a bounded text of the
 * body is kept. The description parses that kept text again to find a readable message, so JSON
 * cut by the limit no longer parses and the plain status line is shown instead. Where a Gmail
 * status is known, it outranks the HTTP status for retrying and for display, while the not-found
 * test accepts either.
 */
#include "CloudError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUtf8StringView>

#include <cmath>

namespace {

constexpr qsizetype keptBodyBytes = 4000;

// UTF-8 to text with each ill-formed or cut sequence (its longest part that
// could have begun a character) replaced by one U+FFFD, and each byte that
// can begin none replaced by one of its own. Qt's decoder would give one
// U+FFFD per byte of a cut character.
QString decodeReplacingInvalid(const QByteArray &bytes)
{
    // Well-formed text takes Qt's decoder directly; the loop below is needed only when something
    // has to be replaced.
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const uchar lead = p[i++];
        if (lead < 0x80) {
            out += QChar(lead);
            continue;
        }
        int continuations;
        char32_t code;
        // The range the first continuation byte must fall in: it rules out
        // overlong forms, surrogates and values above U+10FFFF.
        uchar low = 0x80, high = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall through to the last branch with
        // stray continuation bytes and F5 to FF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        bool complete = true;
        for (int k = 0; k < continuations; ++k) {
            // The byte that does not fit is left unread and becomes the next lead, so no valid
            // character is swallowed: E2 82 41 gives one U+FFFD and then "A".
            if (i >= n || p[i] < low || p[i] > high) {
                complete = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign. The narrowed range holds for the first continuation byte only, so it is
            // widened again afterwards.
            code = (code << 6) | (p[i++] & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (!complete) {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        // A code above U+FFFF becomes a surrogate pair here, which a single QChar could not hold.
        out += QString::fromUcs4(&code, 1);
    }
    return out;
}

// The reply as a JSON object, or nothing when it is not one.
std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<int> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range is tested before the cast, because converting a double that does not fit into an
    // int is undefined. 429.0 passes as 429; 429.5 and 3000000000 give nothing.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 2147483647.0)
        return std::nullopt;
    return int(d);
}

std::optional<QString> nonBlank(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Text of white space alone counts as absent, so that errorDescription moves on to its next
    // choice instead of showing an empty line.
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Gmail's own error object, which the cloud passes on as JSON text under
// "details" (an object given directly there is not Gmail's reply).
std::optional<QJsonObject> gmailError(const QJsonObject &reply)
{
    const QJsonValue details = reply.value(QStringLiteral("details"));
    if (!details.isString())
        return std::nullopt;
    const auto inner = parseObject(details.toString().toUtf8());
    if (!inner)
        return std::nullopt;
    const QJsonValue error = inner->value(QStringLiteral("error"));
    if (!error.isObject())
        return std::nullopt;
    return error.toObject();
}

} // namespace

CloudError CloudError::http(int status, std::optional<int> gmailStatus, QString body)
{
    // The other kinds leave status_ at 0 and gmailStatus_ empty; only this function sets them.
    CloudError e(Kind::Http, std::move(body));
    e.status_ = status;
    e.gmailStatus_ = gmailStatus;
    return e;
}

CloudError CloudError::fromReply(int status, const QByteArray &reply)
{
    // The status is taken from the raw reply, not from the shortened text, so it is found even
    // when the JSON runs past the kept bytes.
    return http(status, wrappedGmailStatus(reply), bodyText(reply));
}

CloudError CloudError::transport(QString text)
{
    return CloudError(Kind::Transport, std::move(text));
}

CloudError CloudError::decoding(QString text)
{
    return CloudError(Kind::Decoding, std::move(text));
}

CloudError CloudError::notSignedIn()
{
    return CloudError(Kind::NotSignedIn, {});
}

CloudError CloudError::unauthorized()
{
    return CloudError(Kind::Unauthorized, {});
}

CloudError CloudError::invalidRequest(QString text)
{
    return CloudError(Kind::InvalidRequest, std::move(text));
}

std::optional<int> CloudError::wrappedGmailStatus(const QByteArray &reply)
{
    const auto object = parseObject(reply);
    if (!object)
        return std::nullopt;
    // A "status" that is missing or not a whole number does not end the search: with
    // "status":"failed" and a Gmail "code" of 404 inside "details", the result is 404.
    if (const auto status = integerValue(object->value(QStringLiteral("status"))))
        return status;
    if (const auto error = gmailError(*object))
        return integerValue(error->value(QStringLiteral("code")));
    return std::nullopt;
}

QString CloudError::bodyText(const QByteArray &reply)
{
    // A character cut by the limit becomes one U+FFFD.
    return decodeReplacingInvalid(reply.left(keptBodyBytes));
}

std::optional<QString> CloudError::gmailMessage(const QString &body)
{
    const auto object = parseObject(body.toUtf8());
    if (!object)
        return std::nullopt;
    const auto error = gmailError(*object);
    if (!error)
        return std::nullopt;
    return nonBlank(error->value(QStringLiteral("message")));
}

std::optional<QString> CloudError::cloudMessage(const QString &body)
{
    const auto object = parseObject(body.toUtf8());
    // A string under "error" marks the cloud's own reply shape; with an object there, "message" is
    // ignored.
    if (!object || !object->value(QStringLiteral("error")).isString())
        return std::nullopt;
    return nonBlank(object->value(QStringLiteral("message")));
}

QString CloudError::errorDescription() const
{
    switch (kind_) {
    case Kind::Http: {
        if (const auto gmail = gmailMessage(text_))
            return QStringLiteral("Gmail: ") + *gmail;
        // With a Gmail status but no Gmail message, the cloud's own message is passed over: a 502
        // that wraps 403 reads "Server error 403."
        if (!gmailStatus_) {
            if (const auto cloud = cloudMessage(text_))
                return *cloud;
        }
        return QStringLiteral("Server error %1.").arg(gmailStatus_.value_or(status_));
    }
    case Kind::Transport:
    case Kind::InvalidRequest:
        return text_;
    case Kind::Decoding:
        return QStringLiteral("Unexpected response: ") + text_;
    case Kind::NotSignedIn:
        return QStringLiteral("Not signed in.");
    case Kind::Unauthorized:
        return QStringLiteral("Your session has expired. Please sign in again.");
    }
    return text_;
}

bool CloudError::isTransient() const
{
    switch (kind_) {
    case Kind::Http: {
        // The wrapped status replaces the HTTP one altogether: a 502 that wraps 404 is not
        // transient, while a 400 that wraps 429 is.
        const int status = gmailStatus_.value_or(status_);
        return status == 429 || status >= 500;
    }
    case Kind::Transport:
        return true;
    default:
        return false;
    }
}

bool CloudError::isNotFound() const
{
    // An empty gmailStatus_ compares unequal to 404, so it needs no check of its own.
    return kind_ == Kind::Http && (status_ == 404 || gmailStatus_ == 404);
}
