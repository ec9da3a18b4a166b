// What any process of the user can send to the sign-in callback socket: a
// line read as an address whose query items are found as written
// (percent-decoding only): a found item is always one that is there.
#include "FuzzSupport.h"

#include "account/SignInAttempt.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    const QByteArray line = Fuzz::bytes(data, size);
    const QUrl url = QUrl::fromEncoded(line.trimmed(), QUrl::StrictMode);
    for (const QString &name : {QStringLiteral("code"), QStringLiteral("state"), QStringLiteral("error")}) {
        const std::optional<QString> value = SignInAttempt::queryItem(url, name);
        const bool present = SignInAttempt::hasQueryItem(url, name);
        FUZZ_CHECK(!value || present);
    }
    return 0;
}
