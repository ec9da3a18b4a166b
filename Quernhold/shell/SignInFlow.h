#pragma once

#include "shell/SignIn.h"

#include "account/BrowserSignIn.h"
#include "runtime/Cancellation.h"
#include "runtime/ServiceLifetime.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

class AccountsStore;
class Clock;
class SignInCallbackServer;

// The browser sign-in that every sign-in control starts: the sign-in page
// opens in the user's browser, the "quernhold:" callback comes back through
// the callback server, its code is exchanged for a session and the accounts
// store adds the account. At most one runs at a time. Cancelling it, or
// waiting ten minutes without a callback, ends it like a cancelled sign-in:
// no error is shown. The running sign-in is counted by the flow's lifetime;
// destroying the flow cancels it.
class SignInFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application")
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY changed)
    // The failure of a sign-in started on the welcome screen, or empty text.
    Q_PROPERTY(QString welcomeError READ welcomeError NOTIFY changed)
    // What the user can do about that failure, or empty text.
    Q_PROPERTY(QString welcomeAdvice READ welcomeAdvice NOTIFY changed)

public:
    static constexpr double timeLimit = 600;

    SignInFlow(AccountsStore &accounts, SignInCallbackServer &callbacks, BrowserSignIn::Opener open, Clock *clock,
               QObject *parent = nullptr);
    ~SignInFlow() override;

    void start(SignIn::Source source);
    Q_INVOKABLE void startFromWelcome() { start(SignIn::Source::welcome); }
    Q_INVOKABLE void cancel();

    bool isSigningIn() const;
    // The message a control of `source` shows, or empty text.
    QString errorMessage(SignIn::Source source) const;
    QString welcomeError() const { return errorMessage(SignIn::Source::welcome); }
    // The advice a control of `source` shows under its message, or empty text.
    QString errorAdvice(SignIn::Source source) const;
    QString welcomeAdvice() const { return errorAdvice(SignIn::Source::welcome); }

signals:
    void changed();

private:
    QCoro::Task<void> run(SignIn::Source source, std::shared_ptr<CancellationSource> cancelling);

    AccountsStore &accounts_;
    SignInCallbackServer &callbacks_;
    BrowserSignIn::Opener open_;
    Clock *clock_;
    std::shared_ptr<CancellationSource> cancelling_;
    ServiceLifetime lifetime_;
};
