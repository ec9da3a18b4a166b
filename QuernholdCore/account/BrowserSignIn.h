#pragma once

#include "SignInCallbackServer.h"

#include "cloud/Session.h"
#include "runtime/Cancellation.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>

// The whole browser sign-in: a new attempt, its page opened in the user's
// browser, the callback awaited on the callback server (taken only from now
// on), and the code exchanged. The session it returns is not yet stored.
namespace BrowserSignIn {
// Opens an address in the user's browser; false when it could not.
using Opener = std::function<bool(const QUrl &)>;

QCoro::Task<Session> signIn(SignInCallbackServer &callbacks, Opener open, QUrl cloudBaseURL,
                            CancellationToken token = {});
} // namespace BrowserSignIn
