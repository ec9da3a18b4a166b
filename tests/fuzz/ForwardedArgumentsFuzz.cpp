// What a later start hands the running application over the single-instance
// socket: a line of arguments that reads back as written when it reads at
// all, and whose "quernhold:" addresses go on as sign-in callbacks.
#include "FuzzSupport.h"

#include "account/ForwardedArguments.h"
#include "account/SignInAttempt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    const std::optional<QStringList> arguments = ForwardedArguments::decode(Fuzz::bytes(data, size));
    if (!arguments)
        return 0;
    FUZZ_CHECK(ForwardedArguments::decode(ForwardedArguments::encode(*arguments)) == arguments);
    const QList<QUrl> callbacks = ForwardedArguments::callbacks(*arguments);
    FUZZ_CHECK(callbacks.size() <= arguments->size());
    for (const QUrl &url : callbacks) {
        (void)SignInAttempt::queryItem(url, QStringLiteral("code"));
        (void)SignInAttempt::hasQueryItem(url, QStringLiteral("error"));
    }
    return 0;
}
