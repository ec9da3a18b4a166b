#pragma once

#include "store/MailStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The content of the menu that acts on a set of conversations (a row's
// context menu, the reader's More menu), made from the store's state when the
// menu opens: the draft form for conversations that hold only drafts, the
// mail form otherwise. Items are maps {kind: "item" | "separator" | "labels",
// title, symbol, action, destructive}; the "labels" entry carries `labels`,
// maps {labelId, name, checked}.
class ThreadMenuBuilder : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    // How long "Edit Draft" waits for its conversation to open, in ms.
    Q_PROPERTY(int editWait READ editWait WRITE setEditWait NOTIFY storeChanged)

public:
    explicit ThreadMenuBuilder(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    const QVariantList &items() const { return items_; }
    int editWait() const { return editWait_; }
    void setEditWait(int ms) { editWait_ = ms; }

    // Makes the items for these targets.
    Q_INVOKABLE void build(const QStringList &targets);
    // Runs an item's action on the targets the menu was built for.
    Q_INVOKABLE void trigger(const QString &action);
    Q_INVOKABLE void toggleLabel(const QString &labelId);

    // The titles of the items in order ("-" for a separator, "Label" for the
    // submenu), for a quick look at a form.
    QStringList titles() const;

signals:
    void storeChanged();
    void itemsChanged();

private:
    void buildMail();
    void startEdit(const QString &threadId);
    void endEdit();

    QPointer<MailStore> store_;
    QSet<QString> targets_;
    QVariantList items_;
    int editWait_ = 5000;
    // The edit sequence waits for its conversation to become the open one.
    QString editing_;
    QTimer editTimeout_;
    QMetaObject::Connection editOpened_;
    QMetaObject::Connection editLeft_;
};
