#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("shell/AccountsStore.h")

class AccountsStore;

// The General tab of the settings: the launcher count choice (through the
// accounts store, which stores it), the shortcut-hint switch, whether the
// desktop refuses our notifications, and the version line. Every other
// control binds the settings object directly.
//
// `isDenied` is checked when the tab is shown, each time the application
// becomes active again, and after every change of the notification scope
// while the tab exists (after asking for permission first).
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountsStore *accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)
    Q_PROPERTY(QString dockBadge READ dockBadge WRITE setDockBadge NOTIFY dockBadgeChanged)
    Q_PROPERTY(bool isDenied READ isDenied NOTIFY isDeniedChanged)
    // The footer of the notification section: scope not off and denied.
    Q_PROPERTY(bool showsDeniedFooter READ showsDeniedFooter NOTIFY showsDeniedFooterChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    explicit GeneralSettingsModel(QObject *parent = nullptr);
    ~GeneralSettingsModel() override;

    // "<short version> (<build number>)" from the bundle information's
    // "BundleVersion" and "BuildNumber"; "?" for a part that is absent or
    // not text.
    static QString versionLine(const QJsonObject &info);

    AccountsStore *accounts() const;
    void setAccounts(AccountsStore *accounts);
    QString dockBadge() const;
    void setDockBadge(const QString &raw);
    bool isDenied() const { return isDenied_; }
    bool showsDeniedFooter() const;
    QString appVersion() const { return appVersion_; }

    // The shortcut-hint switch writes only through the hint bar's setter.
    Q_INVOKABLE void setShortcutHintsShown(bool shown);
    Q_INVOKABLE void openSystemSettings();
    // The tab is shown: the first check.
    Q_INVOKABLE void shown();

signals:
    void accountsChanged();
    void dockBadgeChanged();
    void isDeniedChanged();
    void showsDeniedFooterChanged();
    // A permission check finished (for tests and logs).
    void checked();

private:
    void check();
    void setDenied(bool denied);

    QPointer<AccountsStore> accounts_;
    QMetaObject::Connection badgeConnection_;
    bool isDenied_ = false;
    QString appVersion_;
};
