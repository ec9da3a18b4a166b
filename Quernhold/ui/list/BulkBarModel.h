#pragma once

#include "store/MailStore.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The floating bar over a multi-selection: its count, which group of buttons
// it offers (drafts only: Discard; else the mail actions) and what each
// button does with the whole selection. Buttons are maps {title (or
// undefined), symbol, key (or undefined), isProminent, help (or undefined),
// action}.
class BulkBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool isDraftGroup READ isDraftGroup NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(QString deselectHelp READ deselectHelp CONSTANT)

public:
    explicit BulkBarModel(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);

    // Two or more threads selected, no conversation open and no compose page
    // over the list.
    bool isShown() const;
    QString countText() const;
    bool isDraftGroup() const;
    QVariantList buttons() const;
    static QVariantMap deselectButton();
    static QString deselectHelp() { return deselectButton().value(QStringLiteral("help")).toString(); }
    // The titles (or help, for a symbol-only button) in order.
    QStringList titles() const;

    Q_INVOKABLE void trigger(const QString &action);

signals:
    void storeChanged();
    void changed();

private:
    QSet<QString> ids() const;

    QPointer<MailStore> store_;
    QList<QMetaObject::Connection> connections_;
};
