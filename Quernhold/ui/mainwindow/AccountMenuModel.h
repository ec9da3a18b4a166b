#pragma once

#include "shell/AccountsStore.h"
#include "shell/SignInFlow.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"

#include "database/ViewModels.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The account menu at the top of the sidebar: its face (who is shown), one
// row per signed-in account to switch to, adding an account, the settings
// window and signing out, and the alert of a failed sign-in started here.
// The rows show Alt+1 to Alt+9 as text only: the menu bar's account items
// hold those keys, and a second binding would make both ambiguous.
class AccountMenuModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY changed)
    Q_PROPERTY(AccountsStore *accounts READ accounts WRITE setAccounts NOTIFY changed)
    Q_PROPERTY(SignInFlow *signIn READ signIn WRITE setSignIn NOTIFY changed)
    Q_PROPERTY(WindowManager *windows READ windows WRITE setWindows NOTIFY changed)
    Q_PROPERTY(QString faceTitle READ faceTitle NOTIFY changed)
    Q_PROPERTY(QString faceSubtitle READ faceSubtitle NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString avatarEmail READ avatarEmail NOTIFY changed)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString signOutTitle READ signOutTitle NOTIFY changed)
    Q_PROPERTY(bool isAddEnabled READ isAddEnabled NOTIFY changed)
    Q_PROPERTY(bool isAlertVisible READ isAlertVisible NOTIFY changed)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY changed)

public:
    enum Role { UserIdRole = Qt::UserRole + 1, TitleRole, IsCurrentRole, IsExpiredRole, BadgeRole, ShortcutRole };

    static constexpr int shortcutItems = 9;

    // The face prefers the name, the list the address.
    static QString faceTitle(const std::optional<Account> &account);
    static QString listTitle(const std::optional<Account> &account);
    static QString faceSubtitle(const std::optional<Account> &account, qsizetype accountCount);
    static QString signOutTitle(const std::optional<Account> &account, qsizetype accountCount);
    static QString accessibleName(const std::optional<Account> &account);
    // The row's title as shown, with the mark of an expired session.
    static QString itemTitle(const std::optional<Account> &account);
    // "Alt+N" for the first nine rows, else empty.
    static QString shortcut(int row);

    explicit AccountMenuModel(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    AccountsStore *accounts() const { return accounts_; }
    void setAccounts(AccountsStore *accounts);
    SignInFlow *signIn() const { return signIn_; }
    void setSignIn(SignInFlow *flow);
    WindowManager *windows() const { return windows_; }
    void setWindows(WindowManager *windows);

    QString faceTitle() const;
    QString faceSubtitle() const;
    QString accessibleName() const;
    QString avatarName() const;
    QString avatarEmail() const;
    QUrl avatarUrl() const;
    QString signOutTitle() const;
    bool isAddEnabled() const;
    bool isAlertVisible() const;
    QString alertMessage() const;

    // Switches to the row's account; the current one stays as it is.
    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void addAccount();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void dismissAlert();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();

private:
    void rewatch();
    std::optional<Account> account() const;
    qsizetype accountCount() const;

    QPointer<MailStore> store_;
    QPointer<AccountsStore> accounts_;
    QPointer<SignInFlow> signIn_;
    QPointer<WindowManager> windows_;
    QList<QPointer<MailStore>> rows_;
    QList<QMetaObject::Connection> connections_;
};
