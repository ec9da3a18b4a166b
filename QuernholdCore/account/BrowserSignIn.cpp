/*
 * Runs one sign-in from start to end: the address is checked before an attempt is made from it,
 * and the URL that answers the attempt's state is exchanged for the session.
 */
#include "BrowserSignIn.h"

#include "SessionManager.h"
#include "SignInAttempt.h"

#include "runtime/Tasks.h"

QCoro::Task<Session> BrowserSignIn::signIn(SignInCallbackServer &callbacks, Opener open, QUrl cloudBaseURL,
                                           CancellationToken token)
{
    SignInAttempt::checkAddress(cloudBaseURL);
    const SignInAttempt attempt(cloudBaseURL);
    CancellationSource waiting(token);
    // Waiting starts before the browser opens, so that a callback arriving
    // at once is not dropped.
    TaskHandle<QUrl> callback(callbacks.nextCallback(attempt.state, waiting.token()));
    if (!open(attempt.url)) {
        // The waiting task is cancelled and awaited before the throw, and its own exception is
        // dropped so that the caller gets the sign-in error.
        waiting.cancel();
        try {
            co_await callback.wait();
        } catch (...) {
        }
        throw AuthError::cloudReportedFailure();
    }
    const QUrl url = co_await callback.wait(token);
    Session session = co_await attempt.finish(url, cloudBaseURL, token);
    co_return session;
}
