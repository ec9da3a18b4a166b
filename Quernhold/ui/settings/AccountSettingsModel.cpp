/*
 * Turns the state of the accounts store and of one shown mail store into rows and texts that a QML
 * view can bind to. The setters swap the signal connections along with the objects; store signals
 * lead to changed(), after which the view reads the texts again, and these are computed on
 * request. The rows go another way: refreshRows() hands the store list and the shown store to
 * AccountRowsModel, which resets itself. Signing out takes two steps that share signingOut_:
 * requestSignOut() picks the store, then confirmSignOut() or dismissSignOut() clears it.
 */
#include "AccountSettingsModel.h"

#include "shell/AccountsStore.h"
#include "shell/SignInFlow.h"
#include "store/MailStore.h"

#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QDateTime>
#include <QLocale>

int AccountRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(stores_.size());
}

QVariant AccountRowsModel::data(const QModelIndex &index, int role) const
{
    // isValid() already rules out negative rows, so the upper bound is what remains to test before
    // at(), which requires a row inside the list.
    if (!index.isValid() || index.row() >= stores_.size())
        return {};
    MailStore *store = stores_.at(index.row());
    // The list holds QPointers, so an entry turns null when its store is destroyed before the next
    // setStores(). Such a row is still counted but gives no data.
    if (!store)
        return {};
    const std::optional<Account> account = store->account();
    switch (role) {
    case UserIdRole:
        return store->userId();
    case DisplayNameRole:
        return displayName(account);
    case NameRole:
        return account && account->name ? *account->name : QString();
    case EmailRole:
        return account && account->email ? *account->email : QString();
    case AvatarUrlRole:
        return account && account->avatarURL ? *account->avatarURL : QUrl();
    case IsActiveRole:
        // The store is not null here, so with no shown store no row is active.
        return store == shown_;
    case IsSessionExpiredRole:
        return account && account->isSessionExpired;
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountRowsModel::roleNames() const
{
    return {{UserIdRole, "userId"},
            {DisplayNameRole, "displayName"},
            {NameRole, "name"},
            {EmailRole, "email"},
            {AvatarUrlRole, "avatarURL"},
            {IsActiveRole, "isActive"},
            {IsSessionExpiredRole, "isSessionExpired"}};
}

void AccountRowsModel::setStores(const QList<MailStore *> &stores, MailStore *shown)
{
    // A full reset, even for an equal list: the rows are not compared, and a changed account
    // record has to be read again though its store pointer is the same.
    beginResetModel();
    stores_.clear();
    for (MailStore *store : stores)
        stores_.append(store);
    shown_ = shown;
    endResetModel();
}

QString AccountRowsModel::displayName(const std::optional<Account> &account)
{
    // A name that is present but empty falls through just like a missing one, and so does the
    // address below.
    if (account && account->name && !account->name->isEmpty())
        return *account->name;
    if (account && account->email && !account->email->isEmpty())
        return *account->email;
    return QStringLiteral("Account");
}

AccountSettingsModel::AccountSettingsModel(QObject *parent) : QObject(parent), rows_(new AccountRowsModel(this)) {}

QString AccountSettingsModel::syncDescription(const SyncStatus &status, bool isOnline)
{
    if (!isOnline)
        return QStringLiteral("Offline");
    const QLocale locale;
    switch (status.phase.value()) {
    case SyncStatus::Phase::full:
        // The locale groups the digits: 1200 of 5000 reads "Syncing 1,200 of 5,000" in US English.
        return QStringLiteral("Syncing %1 of %2").arg(locale.toString(status.processed), locale.toString(status.total));
    case SyncStatus::Phase::partial:
        return QStringLiteral("Checking for mail");
    case SyncStatus::Phase::error:
        return status.errorMessage && !status.errorMessage->isEmpty() ? *status.errorMessage : QStringLiteral("Error");
    case SyncStatus::Phase::idle:
        break;
    }
    return QStringLiteral("Up to date");
}

void AccountSettingsModel::setStore(MailStore *store)
{
    // Setting the same store again must not get further, or its signals would be connected a
    // second time.
    if (store == store_)
        return;
    // Disconnecting by handle drops just the connections made below. The one from accountChanged
    // to refreshRows(), made elsewhere to the same store, stays.
    for (const QMetaObject::Connection &connection : storeConnections_)
        disconnect(connection);
    storeConnections_.clear();
    store_ = store;
    if (store) {
        // The braced list deduces a single pointer type, so a signal added here needs the same
        // signature as the others.
        for (auto signal : {&MailStore::syncStatusChanged, &MailStore::isOnlineChanged,
                            &MailStore::pendingActionsChanged, &MailStore::accountChanged})
            storeConnections_.append(connect(store, signal, this, &AccountSettingsModel::changed));
    }
    // Comes after store_ is set, because the rows take their active mark from it.
    refreshRows();
    emit storeChanged();
    emit changed();
}

void AccountSettingsModel::setAccounts(AccountsStore *accounts)
{
    if (accounts == accounts_)
        return;
    for (const QMetaObject::Connection &connection : accountsConnections_)
        disconnect(connection);
    accountsConnections_.clear();
    accounts_ = accounts;
    if (accounts) {
        // A new store list rebuilds the rows without emitting changed(); the two signals below
        // affect texts and flags but no row.
        accountsConnections_.append(
            connect(accounts, &AccountsStore::storesChanged, this, &AccountSettingsModel::refreshRows));
        accountsConnections_.append(
            connect(accounts, &AccountsStore::isSigningInChanged, this, &AccountSettingsModel::changed));
        accountsConnections_.append(
            connect(accounts, &AccountsStore::signInFailureChanged, this, &AccountSettingsModel::changed));
    }
    refreshRows();
    emit accountsChanged();
    emit changed();
}

void AccountSettingsModel::setSignIn(SignInFlow *signIn)
{
    if (signIn == signIn_)
        return;
    signIn_ = signIn;
    // The signIn property shares its notify signal with accounts, so a view bound to either one
    // reads again.
    emit accountsChanged();
}

void AccountSettingsModel::refreshRows()
{
    // Without an accounts store the list is empty, which clears the rows left from the previous
    // one.
    const QList<MailStore *> stores = accounts_ ? accounts_->stores() : QList<MailStore *>();
    rows_->setStores(stores, store_);
    // A row follows its account record as it loads or changes.
    for (MailStore *store : stores) {
        // This runs again at each refresh. Without the unique flag connections would pile up, and
        // a single account change would rebuild the rows several times.
        connect(store, &MailStore::accountChanged, this, &AccountSettingsModel::refreshRows, Qt::UniqueConnection);
    }
}

bool AccountSettingsModel::isSigningIn() const
{
    return accounts_ && accounts_->isSigningIn();
}

QString AccountSettingsModel::error() const
{
    // Failures of sign-ins started elsewhere stay out of this tab; addAccount() starts its own
    // with the same settings source that is tested here.
    if (!accounts_ || !accounts_->signInFailure() || accounts_->signInFailure()->source != SignIn::Source::settings)
        return {};
    return accounts_->signInFailure()->message;
}

QString AccountSettingsModel::syncDescription() const
{
    return store_ ? syncDescription(store_->syncStatus(), store_->isOnline()) : QString();
}

QString AccountSettingsModel::lastSynced() const
{
    if (!store_ || !store_->syncStatus().lastSyncedAt)
        return {};
    // The stored time counts seconds and Qt wants milliseconds, so 12 becomes 12000. The resulting
    // QDateTime is in local time.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(*store_->syncStatus().lastSyncedAt * 1000));
    const QLocale locale;
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(time.time(), QLocale::ShortFormat);
}

QString AccountSettingsModel::pendingText() const
{
    // With nothing pending the text is empty rather than "0".
    if (!store_ || store_->pendingActions() < 1)
        return {};
    // Plain digits: a count of changes, not an amount.
    return QString::number(store_->pendingActions());
}

QString AccountSettingsModel::signOutTitle() const
{
    return AccountsStore::signOutTitle(signingOut_);
}

void AccountSettingsModel::addAccount()
{
    // A sign-in already under way makes this a no-op, so repeated clicks do not start a second
    // one.
    if (signIn_ && !isSigningIn())
        signIn_->start(SignIn::Source::settings);
}

void AccountSettingsModel::requestSignOut(const QString &userId)
{
    if (!accounts_)
        return;
    // The id is looked up among the current stores. An unknown id leaves an earlier request as it
    // was and emits nothing; a known one replaces it.
    for (MailStore *store : accounts_->stores()) {
        if (store->userId() == userId) {
            signingOut_ = store;
            emit changed();
            return;
        }
    }
}

void AccountSettingsModel::confirmSignOut(bool removingMail)
{
    // The request is cleared before the signal, so a view reacting to it finds the confirmation
    // closed. The local stays a QPointer and is tested afterwards, since handlers of the signal
    // may run code that destroys the store.
    QPointer<MailStore> store = std::exchange(signingOut_, nullptr);
    emit changed();
    if (!store || !accounts_)
        return;
    spawnDetached(accounts_->signOut(store, removingMail), Log::auth(), QStringLiteral("signing out"));
}

void AccountSettingsModel::dismissSignOut()
{
    if (!signingOut_)
        return;
    signingOut_.clear();
    emit changed();
}

MailStore *AccountSettingsModel::store() const
{
    return store_;
}

AccountsStore *AccountSettingsModel::accounts() const
{
    return accounts_;
}

SignInFlow *AccountSettingsModel::signIn() const
{
    return signIn_;
}
