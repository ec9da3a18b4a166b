#include "CloudError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

constexpr qsizetype keptBodyBytes = 4000;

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
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 2147483647.0)
        return std::nullopt;
    return int(d);
}

std::optional<QString> nonBlank(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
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
    CloudError e(Kind::Http, std::move(body));
    e.status_ = status;
    e.gmailStatus_ = gmailStatus;
    return e;
}

CloudError CloudError::fromReply(int status, const QByteArray &reply)
{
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
    if (const auto status = integerValue(object->value(QStringLiteral("status"))))
        return status;
    if (const auto error = gmailError(*object))
        return integerValue(error->value(QStringLiteral("code")));
    return std::nullopt;
}

QString CloudError::bodyText(const QByteArray &reply)
{
    // The decoder turns a sequence cut by the limit into U+FFFD as well.
    return QString::fromUtf8(reply.left(keptBodyBytes));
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
    return kind_ == Kind::Http && (status_ == 404 || gmailStatus_ == 404);
}
