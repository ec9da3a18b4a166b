// What the sign-in exchange answers: a session whose user id can only name a
// folder of its own, or the sign-in error for an incomplete response.
#include "FuzzSupport.h"

#include "account/AppConfig.h"
#include "account/SessionManager.h"
#include "account/SignInAttempt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    try {
        const Session session = SignInAttempt::decodeExchangeAnswer(Fuzz::bytes(data, size));
        FUZZ_CHECK(AppConfig::isSafeUserId(session.userId));
    } catch (const AuthError &e) {
        FUZZ_CHECK(e.kind() == AuthError::Kind::InvalidCallback);
    }
    return 0;
}
