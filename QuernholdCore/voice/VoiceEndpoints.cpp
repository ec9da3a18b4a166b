/*
 * Picks the address of each speech service separately: a bundle value is parsed strictly and
 * tested by isAcceptable(), and a rejected one falls back to its own default without touching the
 * other.
 */
#include "VoiceEndpoints.h"

#include "CartesiaTTS.h"
#include "SonioxSTT.h"

#include "account/AppConfig.h"

#include <QHostAddress>
#include <QJsonValue>

namespace {

QUrl chosen(const BundleInfo &bundle, const char *key, const QUrl &fallback)
{
    const QJsonValue value = bundle.values.value(QLatin1String(key));
    if (!value.isString())
        return fallback;
    const QUrl url(value.toString(), QUrl::StrictMode);
    return VoiceEndpoints::isAcceptable(url) ? url : fallback;
}

} // namespace

VoiceEndpoints VoiceEndpoints::defaults()
{
    return {SonioxSTT::defaultEndpoint(), CartesiaTTS::defaultEndpoint()};
}

VoiceEndpoints VoiceEndpoints::fromBundle(const BundleInfo &bundle)
{
    const VoiceEndpoints standard = defaults();
    return {chosen(bundle, "QuernholdSpeechToTextURL", standard.speechToText),
            chosen(bundle, "QuernholdTextToSpeechURL", standard.textToSpeech)};
}

bool VoiceEndpoints::isAcceptable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.query().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("wss"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("ws")
        && (host == QLatin1String("localhost") || QHostAddress(host).isLoopback());
}
