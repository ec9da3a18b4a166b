/*
 * Derives what the sync banner shows from a mail store and an accounts store, and passes its two
 * actions on. The static functions hold the rules and work on plain values; the members feed them
 * the present state of the attached objects. Signals of those objects are forwarded as changed,
 * upon which QML reads every output again. Each pointer may be null, and the outputs then fall
 * back to a starting, empty state.
 */
#include "ui/onboarding/SyncProgressModel.h"

#include "shell/AccountsStore.h"
#include "shell/SignInFlow.h"
#include "store/MailStore.h"

SyncProgressModel::SyncProgressModel(QObject *parent) : QObject(parent)
{
    // The outputs notify through changed alone, so swapping an input has to raise it as well.
    connect(this, &SyncProgressModel::inputsChanged, this, &SyncProgressModel::changed);
}

// The order of the tests decides when several hold: an expired session that is also offline with a
// sync error gives expired, the state that calls for a new sign-in.
SyncProgressModel::State SyncProgressModel::stateFor(const std::optional<Account> &account, bool isOnline,
                                                     const SyncStatus &status)
{
    if (account && account->isSessionExpired)
        return State::expired;
    if (!isOnline)
        return State::offline;
    if (status.phase == SyncStatus::Phase::error)
        return State::stopped;
    if (status.phase == SyncStatus::Phase::full)
        return State::syncing;
    return State::starting;
}

QString SyncProgressModel::titleFor(State state, const SyncStatus &status)
{
    switch (state) {
    case State::expired:
        return QStringLiteral("Your session expired, so the sync stopped.");
    case State::offline:
        return QStringLiteral("You are offline.");
    case State::stopped:
        // The store's own message is preferred; the fixed text stands in when the error came
        // without one.
        return status.errorMessage ? *status.errorMessage : QStringLiteral("Sync stopped.");
    case State::syncing:
        return QStringLiteral("Syncing your mail");
    case State::starting:
        break;
    }
    return QStringLiteral("Starting sync\u2026");
}

QString SyncProgressModel::countTextFor(const SyncStatus &status, const QLocale &locale)
{
    // Without a known total there is nothing to count towards, so 0 or a negative total gives
    // empty text.
    if (status.total < 1)
        return {};
    return locale.toString(status.processed) + QStringLiteral(" of ") + locale.toString(status.total);
}

double SyncProgressModel::progressTotalFor(const SyncStatus &status)
{
    // Keeps the bar's range above zero: totals of 0 and 1 both give 1.0, while 2 gives 2.0.
    return status.total >= 2 ? double(status.total) : 1.0;
}

QString SyncProgressModel::failureFor(const std::optional<SignIn::Failure> &failure)
{
    // Failures of sign-ins started elsewhere are left out, so this banner reports only its own.
    return failure && failure->source == SignIn::Source::banner ? failure->message : QString();
}

// Covers a source that is deleted while attached. Qt clears QPointers before it emits destroyed,
// so the outputs read again on this signal already see null.
void SyncProgressModel::watch(QObject *source)
{
    if (source)
        connect(source, &QObject::destroyed, this, &SyncProgressModel::changed);
}

MailStore *SyncProgressModel::store() const
{
    return store_;
}

AccountsStore *SyncProgressModel::accounts() const
{
    return accounts_;
}

SignInFlow *SyncProgressModel::signIn() const
{
    return signIn_;
}

void SyncProgressModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    // Removes every connection from the old store to this object, including the one made by watch.
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store) {
        connect(store, &MailStore::syncStatusChanged, this, &SyncProgressModel::changed);
        connect(store, &MailStore::accountChanged, this, &SyncProgressModel::changed);
        connect(store, &MailStore::isOnlineChanged, this, &SyncProgressModel::changed);
        watch(store);
    }
    emit inputsChanged();
}

void SyncProgressModel::setAccounts(AccountsStore *accounts)
{
    if (accounts == accounts_)
        return;
    if (accounts_)
        disconnect(accounts_, nullptr, this, nullptr);
    accounts_ = accounts;
    if (accounts) {
        connect(accounts, &AccountsStore::isSigningInChanged, this, &SyncProgressModel::changed);
        connect(accounts, &AccountsStore::signInFailureChanged, this, &SyncProgressModel::changed);
        watch(accounts);
    }
    emit inputsChanged();
}

// Connects nothing, because no output reads from the flow; it is used only by signInAgain.
void SyncProgressModel::setSignIn(SignInFlow *flow)
{
    if (flow == signIn_)
        return;
    signIn_ = flow;
    emit inputsChanged();
}

SyncStatus SyncProgressModel::status() const
{
    return store_ ? store_->syncStatus() : SyncStatus::idle;
}

SyncProgressModel::State SyncProgressModel::state() const
{
    // Without a store there is no online flag to judge by, so the state is starting rather than
    // offline.
    if (!store_)
        return State::starting;
    return stateFor(store_->account(), store_->isOnline(), store_->syncStatus());
}

QString SyncProgressModel::stateName() const
{
    switch (state()) {
    case State::expired:
        return QStringLiteral("expired");
    case State::offline:
        return QStringLiteral("offline");
    case State::stopped:
        return QStringLiteral("stopped");
    case State::syncing:
        return QStringLiteral("syncing");
    case State::starting:
        break;
    }
    return QStringLiteral("starting");
}

QString SyncProgressModel::title() const
{
    return titleFor(state(), status());
}

QString SyncProgressModel::detail() const
{
    return state() == State::offline ? QStringLiteral("The sync continues when this computer is online again.")
                                     : QString();
}

QString SyncProgressModel::countText() const
{
    // The counts are held back in every other state, even when the status still carries a total.
    return state() == State::syncing ? countTextFor(status()) : QString();
}

double SyncProgressModel::progressValue() const
{
    // A negative count is shown as 0, the bar's lower end.
    return double(std::max<qint64>(status().processed, 0));
}

double SyncProgressModel::progressTotal() const
{
    return progressTotalFor(status());
}

QString SyncProgressModel::failure() const
{
    return accounts_ ? failureFor(accounts_->signInFailure()) : QString();
}

bool SyncProgressModel::isSigningIn() const
{
    return accounts_ && accounts_->isSigningIn();
}

void SyncProgressModel::tryAgain()
{
    if (store_)
        store_->refresh();
}

void SyncProgressModel::signInAgain()
{
    // The banner source given here is the one failureFor looks for. With no accounts attached
    // isSigningIn is false, so the sign-in may start.
    if (signIn_ && !isSigningIn())
        signIn_->start(SignIn::Source::banner);
}
