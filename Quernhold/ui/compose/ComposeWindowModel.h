#pragma once

#include "shell/AccountsStore.h"
#include "store/MailStore.h"

#include <QVariantMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The content of a compose window: the store of the account its request
// names, while that account is signed in, and the request's draft. The
// window shows the form while there is a store, else the signed-out notice.
class ComposeWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountsStore *accounts READ accounts WRITE setAccounts NOTIFY storeChanged)
    Q_PROPERTY(QVariantMap request READ request WRITE setRequest NOTIFY storeChanged)
    Q_PROPERTY(MailStore *store READ store NOTIFY storeChanged)
    Q_PROPERTY(QVariantMap draft READ draft NOTIFY storeChanged)

public:
    explicit ComposeWindowModel(QObject *parent = nullptr);

    AccountsStore *accounts() const { return accounts_; }
    void setAccounts(AccountsStore *accounts);
    QVariantMap request() const { return request_; }
    void setRequest(const QVariantMap &request);
    MailStore *store() const { return store_; }
    QVariantMap draft() const;

signals:
    void storeChanged();

private:
    void find();

    QPointer<AccountsStore> accounts_;
    QVariantMap request_;
    QPointer<MailStore> store_;
};
