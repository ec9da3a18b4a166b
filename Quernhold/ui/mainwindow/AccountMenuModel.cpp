/*
 * Feeds the account menu from two sources: the current store supplies the face and the sign-out
 * title, and the accounts store supplies the rows. The static functions turn an optional account
 * into text, and the members of the same name call them with the current account. A single signal,
 * changed, announces all properties, while the rows use the model's own signals. Changing the
 * store or the accounts goes through rewatch, which rebuilds rows and connections together so that
 * the row numbers held by the handlers stay right.
 */
#include "AccountMenuModel.h"

#include "shell/AccountsStore.h"
#include "shell/SignInFlow.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/KeyForms.h"

namespace {

// Treats a missing text and an empty one alike, so callers need a single isEmpty test before they
// fall back.
QString nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? *text : QString();
}

} // namespace

QString AccountMenuModel::faceTitle(const std::optional<Account> &account)
{
    if (account) {
        if (const QString name = nonEmpty(account->name); !name.isEmpty())
            return name;
        if (const QString email = nonEmpty(account->email); !email.isEmpty())
            return email;
    }
    return tr("Account");
}

QString AccountMenuModel::listTitle(const std::optional<Account> &account)
{
    if (account) {
        if (const QString email = nonEmpty(account->email); !email.isEmpty())
            return email;
        if (const QString name = nonEmpty(account->name); !name.isEmpty())
            return name;
    }
    return tr("Account");
}

// Shows the address only where it adds something: with one account there is nothing to tell apart,
// and without a name faceTitle already shows the address.
QString AccountMenuModel::faceSubtitle(const std::optional<Account> &account, qsizetype accountCount)
{
    if (accountCount < 2 || !account || nonEmpty(account->name).isEmpty())
        return {};
    return nonEmpty(account->email);
}

// With a single account the title names nobody. With two or more it names the address, or "This
// Account" when none is known.
QString AccountMenuModel::signOutTitle(const std::optional<Account> &account, qsizetype accountCount)
{
    if (accountCount < 2)
        return tr("Sign Out…");
    const QString email = account ? nonEmpty(account->email) : QString();
    return tr("Sign Out of %1…").arg(email.isEmpty() ? tr("This Account") : email);
}

QString AccountMenuModel::accessibleName(const std::optional<Account> &account)
{
    QStringList known;
    if (account) {
        if (const QString name = nonEmpty(account->name); !name.isEmpty())
            known << name;
        if (const QString email = nonEmpty(account->email); !email.isEmpty())
            known << email;
    }
    return tr("Account, ") + known.join(QStringLiteral(", "));
}

QString AccountMenuModel::itemTitle(const std::optional<Account> &account)
{
    const QString title = listTitle(account);
    return account && account->isSessionExpired ? title + tr(" — signed out") : title;
}

QString AccountMenuModel::shortcut(int row)
{
    // Rows count from 0 and keys from 1: row 0 shows the digit 1, row 8 the digit 9, and row 9
    // gets no text.
    if (row < 0 || row >= shortcutItems)
        return {};
    KeyForms::Shortcut keys;
    keys.control = true;
    keys.key = QString::number(row + 1);
    return KeyForms::text(keys);
}

AccountMenuModel::AccountMenuModel(QObject *parent) : QAbstractListModel(parent) {}

void AccountMenuModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    store_ = store;
    // The rows depend on the store as well, since IsCurrentRole compares against it; the reset
    // makes views read that mark again.
    rewatch();
}

void AccountMenuModel::setAccounts(AccountsStore *accounts)
{
    if (accounts_ == accounts)
        return;
    accounts_ = accounts;
    rewatch();
}

void AccountMenuModel::setSignIn(SignInFlow *flow)
{
    signIn_ = flow;
    // No row is derived from the sign-in flow, so announcing the properties is enough here.
    emit changed();
}

void AccountMenuModel::setWindows(WindowManager *windows)
{
    windows_ = windows;
    emit changed();
}

// The rows are few (one per account): any change of the accounts or of one
// of their rows resets them.
void AccountMenuModel::rewatch()
{
    // The old connections go first. Otherwise each pass would add another set, and handlers would
    // keep row numbers from the former list.
    for (const QMetaObject::Connection &c : connections_)
        disconnect(c);
    connections_.clear();
    beginResetModel();
    rows_.clear();
    if (accounts_) {
        for (MailStore *s : accounts_->stores())
            rows_ << s;
    }
    // The reset is closed before anything is connected or announced, so listeners find the new
    // rows complete.
    endResetModel();
    if (accounts_) {
        connections_ << connect(accounts_, &AccountsStore::storesChanged, this, &AccountMenuModel::rewatch);
        for (auto signal : {&AccountsStore::isSigningInChanged, &AccountsStore::signInFailureChanged})
            connections_ << connect(accounts_, signal, this, &AccountMenuModel::changed);
        // New counts affect the badges alone, so just that role is refreshed. The guard avoids a
        // range that ends at row -1 when there are no rows.
        connections_ << connect(accounts_, &AccountsStore::countsChanged, this, [this] {
            if (!rows_.isEmpty())
                emit dataChanged(index(0), index(int(rows_.size()) - 1), {BadgeRole});
        });
        for (int i = 0; i < rows_.size(); ++i) {
            // The captured number stays valid because storesChanged leads to a rewatch, which
            // drops this handler and renumbers the rows. The properties are announced too, as the
            // account that changed may be the one on the face.
            connections_ << connect(rows_[i], &MailStore::accountChanged, this, [this, i] {
                emit dataChanged(index(i), index(i));
                emit changed();
            });
        }
    }
    emit changed();
}

std::optional<Account> AccountMenuModel::account() const
{
    return store_ ? store_->account() : std::nullopt;
}

qsizetype AccountMenuModel::accountCount() const
{
    // Without an accounts store this counts as one account, which gives the short sign-out title
    // and no subtitle.
    return accounts_ ? accounts_->stores().size() : 1;
}

QString AccountMenuModel::faceTitle() const
{
    return faceTitle(account());
}

QString AccountMenuModel::faceSubtitle() const
{
    return faceSubtitle(account(), accountCount());
}

QString AccountMenuModel::accessibleName() const
{
    return accessibleName(account());
}

QString AccountMenuModel::avatarName() const
{
    const std::optional<Account> a = account();
    return a ? nonEmpty(a->name) : QString();
}

QString AccountMenuModel::avatarEmail() const
{
    const std::optional<Account> a = account();
    return a ? nonEmpty(a->email) : QString();
}

QUrl AccountMenuModel::avatarUrl() const
{
    const std::optional<Account> a = account();
    return a && a->avatarURL ? *a->avatarURL : QUrl();
}

QString AccountMenuModel::signOutTitle() const
{
    return signOutTitle(account(), accountCount());
}

bool AccountMenuModel::isAddEnabled() const
{
    return accounts_ && !accounts_->isSigningIn();
}

bool AccountMenuModel::isAlertVisible() const
{
    // Failures of a sign-in started elsewhere are left out. alertMessage and dismissAlert rely on
    // this test before they touch the failure, so a dismissal here never clears one that belongs
    // to another place.
    return accounts_ && accounts_->signInFailure() && accounts_->signInFailure()->source == SignIn::Source::menu;
}

QString AccountMenuModel::alertMessage() const
{
    return isAlertVisible() ? accounts_->signInFailure()->message : QString();
}

void AccountMenuModel::choose(int row)
{
    // The range is tested before the row is read. A row can also be null, because its pointer
    // clears itself when the store is destroyed.
    if (!accounts_ || row < 0 || row >= rows_.size() || !rows_[row] || rows_[row] == store_)
        return;
    accounts_->switchTo(rows_[row]->userId());
}

void AccountMenuModel::addAccount()
{
    if (signIn_ && isAddEnabled())
        signIn_->start(SignIn::Source::menu);
}

void AccountMenuModel::openSettings()
{
    if (windows_)
        windows_->openSettingsWindow();
}

void AccountMenuModel::signOut()
{
    // Raises the store's confirmation flag and goes no further; signing out is not done here.
    if (store_)
        store_->setConfirmingSignOut(true);
}

void AccountMenuModel::dismissAlert()
{
    if (isAlertVisible())
        accounts_->setSignInFailure(std::nullopt);
}

int AccountMenuModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AccountMenuModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || !rows_[index.row()])
        return {};
    const MailStore &s = *rows_[index.row()];
    const std::optional<Account> a = s.account();
    const bool expired = a && a->isSessionExpired;
    switch (role) {
    case UserIdRole:
        return s.userId();
    case TitleRole:
    case Qt::DisplayRole:
        return itemTitle(a);
    case IsCurrentRole:
        // Compares addresses, so the row is current only if it is the very same store object.
        return &s == store_.data();
    case IsExpiredRole:
        return expired;
    case BadgeRole:
        // No badge for nothing unread, nor for an account that is signed out.
        return !expired && s.counts().inboxUnread > 0 ? QString::number(s.counts().inboxUnread) : QString();
    case ShortcutRole:
        return shortcut(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountMenuModel::roleNames() const
{
    // Replaces the base class's names, so QML reaches the title as "title"; DisplayRole is
    // answered in data but has no name here.
    return {{UserIdRole, "userId"},       {TitleRole, "title"}, {IsCurrentRole, "isCurrent"},
            {IsExpiredRole, "isExpired"}, {BadgeRole, "badge"}, {ShortcutRole, "shortcut"}};
}
