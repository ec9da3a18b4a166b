/*
 * Picks the implementation by exact, case-sensitive name; callers must check for null before using
 * the result.
 */
#include "EchoCanceller.h"

#include "WebRtcEchoCanceller.h"

std::unique_ptr<EchoCanceller> EchoCanceller::make(const QString &name)
{
    if (name == QLatin1String("none"))
        return std::make_unique<NoEchoCanceller>();
    if (name == QLatin1String("webrtc"))
        return std::make_unique<WebRtcEchoCanceller>();
    return nullptr;
}
