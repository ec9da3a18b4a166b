/*
 * Turns the backend's JSON answer into the credentials of one conversation. make() fetches the
 * body and translates the failures that mean voice is not offered, then parse() checks it and
 * fills in defaults. Only the key and the token are required.
 */
#include "VoiceSession.h"

#include "VoiceError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

QString stringOr(const QJsonObject &object, const char *key, const char *fallback)
{
    // A missing entry and one of another type both take the fallback; an empty string is kept as
    // sent.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString::fromLatin1(fallback);
}

} // namespace

QCoro::Task<VoiceSession> VoiceSession::make(CloudClient &cloud)
{
    QByteArray body;
    try {
        body = co_await cloud.voiceSession();
    } catch (const CloudError &e) {
        if (e.kind() == CloudError::Kind::Http && (e.status() == 503 || e.status() == 404))
            throw VoiceError(QStringLiteral("Voice isn't available on this server yet."));
        // Rethrown unchanged, so callers still see the CloudError with its kind and status.
        throw;
    }
    CloudClient *client = &cloud;
    // Nothing is requested yet: the lambda runs when a reply is prepared and asks the client anew
    // each time.
    co_return parse(body, [client]() { return client->voiceReplyRequest(); });
}

VoiceSession VoiceSession::parse(const QByteArray &body, ReplyRequest replyRequest)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw VoiceError(QStringLiteral("The voice service's answer is not JSON: ") + parseError.errorString());
    // Anything but an object counts as an empty one, and so do the two
    // services' entries.
    const QJsonObject top = document.object();
    const QJsonObject soniox = top.value(QLatin1String("soniox")).toObject();
    const QJsonObject cartesia = top.value(QLatin1String("cartesia")).toObject();
    const QJsonValue key = soniox.value(QLatin1String("apiKey"));
    const QJsonValue token = cartesia.value(QLatin1String("token"));
    // A valid body that is not an object, such as [], passes the JSON check and ends here, because
    // its entries read as undefined.
    if (!key.isString() || !token.isString())
        throw VoiceError(QStringLiteral("The voice service sent no credentials."));
    VoiceSession session;
    session.sonioxKey = key.toString();
    session.sonioxModel = stringOr(soniox, "model", defaultSonioxModel);
    session.cartesiaToken = token.toString();
    session.cartesiaModel = stringOr(cartesia, "model", defaultCartesiaModel);
    session.cartesiaVersion = stringOr(cartesia, "version", defaultCartesiaVersion);
    session.cartesiaVoice = stringOr(cartesia, "voiceId", defaultCartesiaVoice);
    session.replyRequest = std::move(replyRequest);
    return session;
}
