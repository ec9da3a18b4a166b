/*
 * Runs one browser sign-in at a time and records its progress and outcome in the accounts store,
 * where the getters here read them. start marks the store as busy and spawns run, which waits for
 * the browser, adds the account and writes down a failure. The Cancel button, the time limit and
 * the end of the flow all stop the wait through one shared cancellation source.
 */
#include "SignInFlow.h"

#include "shell/AccountsStore.h"

#include "account/Keychain.h"
#include "account/SignInCallbackServer.h"
#include "runtime/Clock.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

// A null clock means the system clock. Both store signals are passed on as one changed signal.
SignInFlow::SignInFlow(AccountsStore &accounts, SignInCallbackServer &callbacks, BrowserSignIn::Opener open,
                       Clock *clock, QObject *parent)
    : QObject(parent), accounts_(accounts), callbacks_(callbacks), open_(std::move(open)),
      clock_(clock ? clock : &Clock::system())
{
    connect(&accounts_, &AccountsStore::isSigningInChanged, this, &SignInFlow::changed);
    connect(&accounts_, &AccountsStore::signInFailureChanged, this, &SignInFlow::changed);
}

SignInFlow::~SignInFlow() = default;

bool SignInFlow::isSigningIn() const
{
    return accounts_.isSigningIn();
}

QString SignInFlow::errorMessage(SignIn::Source source) const
{
    const std::optional<SignIn::Failure> &failure = accounts_.signInFailure();
    if (!failure || failure->source != source)
        return QString();
    return failure->message;
}

QString SignInFlow::errorAdvice(SignIn::Source source) const
{
    const std::optional<SignIn::Failure> &failure = accounts_.signInFailure();
    if (!failure || failure->source != source)
        return QString();
    return failure->advice;
}

void SignInFlow::start(SignIn::Source source)
{
    if (accounts_.isSigningIn())
        return;
    if (lifetime_.isStopped())
        return;
    // Marked before the task is spawned, so a second start is refused at once, and the last
    // failure disappears as the new attempt begins.
    accounts_.setSigningIn(true);
    accounts_.setSignInFailure(std::nullopt);
    // Cancelled by the Cancel button, the time limit and the flow's end.
    cancelling_ = std::make_shared<CancellationSource>(lifetime_.token());
    lifetime_.spawnDetached(run(source, cancelling_), Log::auth(), QStringLiteral("sign-in"));
}

// Only asks the wait to stop; the store stays busy until run has finished. Without a running
// sign-in it does nothing.
void SignInFlow::cancel()
{
    if (cancelling_)
        cancelling_->cancel();
}

QCoro::Task<void> SignInFlow::run(SignIn::Source source, std::shared_ptr<CancellationSource> cancelling)
{
    // The flow and the store may both be destroyed during a wait, so each is watched and tested
    // before it is used afterwards.
    QPointer<SignInFlow> self(this);
    AccountsStore *accounts = &accounts_;
    QPointer<AccountsStore> accountsAlive(accounts);
    const CancellationToken token = cancelling->token();
    // The time limit cancels the wait like the Cancel button does.
    CancellationSource timing;
    TaskHandle<void> timer([](Clock *clock, CancellationToken token,
                              std::shared_ptr<CancellationSource> cancelling) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(timeLimit, token);
        } catch (...) {
            // The sleep was stopped because the sign-in had already ended, so there is nothing to
            // cancel.
            co_return;
        }
        cancelling->cancel();
    }(clock_, timing.token(), cancelling));

    std::optional<SignIn::Failure> failure;
    try {
        const Session session =
            co_await BrowserSignIn::signIn(callbacks_, open_, accounts->root().cloudBaseURL, token);
        if (accountsAlive)
            co_await accounts->addAccount(session);
    } catch (const CancelledError &) {
        // Cancelled or timed out: it ends without a message.
    } catch (const KeychainError &e) {
        failure = SignIn::Failure{source, e.message(), e.advice()};
    } catch (...) {
        failure = SignIn::Failure{source, describeException(std::current_exception()), {}};
    }
    // The timer is stopped and awaited on every outcome, so it cannot fire after the sign-in is
    // over.
    timing.cancel();
    co_await timer.wait();
    if (!accountsAlive)
        co_return;
    // The failure is stored before the busy mark is lowered, so whoever reacts to the end already
    // finds the message.
    if (failure)
        accounts->setSignInFailure(failure);
    accounts->setSigningIn(false);
    // Lowering the mark can let a new sign-in start, whose source must stay; only this run's own
    // source is dropped.
    if (self && self->cancelling_ == cancelling)
        self->cancelling_.reset();
}
