#pragma once

#include "shell/SignIn.h"

#include "database/ViewModels.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AccountsStore;
class MailStore;
class SignInFlow;

// What the account's first full sync is doing, for the onboarding's last
// step: an expired session, offline, stopped, syncing with counts, or still
// starting, each with the one action it needs. Keeps no state: every output
// follows from the store's sync status, account row and online flag and from
// the accounts' sign-in flags.
class SyncProgressModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY inputsChanged)
    Q_PROPERTY(AccountsStore *accounts READ accounts WRITE setAccounts NOTIFY inputsChanged)
    Q_PROPERTY(SignInFlow *signIn READ signIn WRITE setSignIn NOTIFY inputsChanged)
    Q_PROPERTY(State state READ state NOTIFY changed)
    // "expired", "offline", "stopped", "syncing" or "starting".
    Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
    // The state's first line.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The offline notice's second line, else empty text.
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    // "1,204 of 5,000" while syncing with a total, else empty text.
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(double progressTotal READ progressTotal NOTIFY changed)
    // A failed sign-in started from this banner, shown in red; else empty.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY changed)

public:
    enum class State { expired, offline, stopped, syncing, starting };
    Q_ENUM(State)

    explicit SyncProgressModel(QObject *parent = nullptr);

    // The first that holds: expired session, offline, sync error, full sync,
    // anything else.
    static State stateFor(const std::optional<Account> &account, bool isOnline, const SyncStatus &status);
    static QString titleFor(State state, const SyncStatus &status);
    static QString countTextFor(const SyncStatus &status, const QLocale &locale = QLocale());
    // The bar's total: `total` from 2 on, else 1.
    static double progressTotalFor(const SyncStatus &status);
    static QString failureFor(const std::optional<SignIn::Failure> &failure);

    MailStore *store() const;
    void setStore(MailStore *store);
    AccountsStore *accounts() const;
    void setAccounts(AccountsStore *accounts);
    SignInFlow *signIn() const;
    void setSignIn(SignInFlow *flow);

    State state() const;
    QString stateName() const;
    QString title() const;
    QString detail() const;
    QString countText() const;
    double progressValue() const;
    double progressTotal() const;
    QString failure() const;
    bool isSigningIn() const;

    // "Try Again": a sync now; the block follows the status as it reports.
    Q_INVOKABLE void tryAgain();
    // "Sign In Again": the browser sign-in from the banner; nothing while one runs.
    Q_INVOKABLE void signInAgain();

signals:
    void inputsChanged();
    void changed();

private:
    SyncStatus status() const;
    void watch(QObject *source);

    QPointer<MailStore> store_;
    QPointer<AccountsStore> accounts_;
    QPointer<SignInFlow> signIn_;
};
