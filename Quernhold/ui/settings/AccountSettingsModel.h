#pragma once

#include "database/ViewModels.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("store/MailStore.h")
Q_MOC_INCLUDE("shell/AccountsStore.h")
Q_MOC_INCLUDE("shell/SignInFlow.h")

class AccountsStore;
class MailStore;
class SignInFlow;

// The signed-in accounts as the Account tab lists them, in the accounts
// store's order, with the one the tab shows marked.
class AccountRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account tab")
public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        NameRole,
        EmailRole,
        AvatarUrlRole,
        IsActiveRole,
        IsSessionExpiredRole
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setStores(const QList<MailStore *> &stores, MailStore *shown);
    // "name", else the address, else "Account".
    static QString displayName(const std::optional<Account> &account);

private:
    QList<QPointer<MailStore>> stores_;
    QPointer<MailStore> shown_;
};

// The Account tab: the accounts with adding and signing out, and the shown
// account's synchronisation state.
class AccountSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(AccountsStore *accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)
    Q_PROPERTY(SignInFlow *signIn READ signIn WRITE setSignIn NOTIFY accountsChanged)
    Q_PROPERTY(AccountRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString syncDescription READ syncDescription NOTIFY changed)
    Q_PROPERTY(QString lastSynced READ lastSynced NOTIFY changed)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY changed)
    Q_PROPERTY(bool isConfirmingSignOut READ isConfirmingSignOut NOTIFY changed)
    Q_PROPERTY(QString signOutTitle READ signOutTitle NOTIFY changed)

public:
    explicit AccountSettingsModel(QObject *parent = nullptr);

    // The status line; the first rule that holds wins: offline, a full sync
    // with its counts, a partial one, an error, idle.
    static QString syncDescription(const SyncStatus &status, bool isOnline);

    MailStore *store() const;
    void setStore(MailStore *store);
    AccountsStore *accounts() const;
    void setAccounts(AccountsStore *accounts);
    SignInFlow *signIn() const;
    void setSignIn(SignInFlow *signIn);
    AccountRowsModel *rows() const { return rows_; }
    bool isSigningIn() const;
    QString error() const;
    QString syncDescription() const;
    QString lastSynced() const;
    QString pendingText() const;
    bool isConfirmingSignOut() const { return !signingOut_.isNull(); }
    QString signOutTitle() const;

    Q_INVOKABLE void addAccount();
    // A row's "Sign Out…": the confirmation for that row's account.
    Q_INVOKABLE void requestSignOut(const QString &userId);
    Q_INVOKABLE void confirmSignOut(bool removingMail);
    Q_INVOKABLE void dismissSignOut();

signals:
    void storeChanged();
    void accountsChanged();
    void changed();

private:
    void refreshRows();

    QPointer<MailStore> store_;
    QPointer<AccountsStore> accounts_;
    QPointer<SignInFlow> signIn_;
    QList<QMetaObject::Connection> storeConnections_;
    QList<QMetaObject::Connection> accountsConnections_;
    AccountRowsModel *rows_;
    QPointer<MailStore> signingOut_;
};
