#pragma once

#include "store/MailStore.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// What fills the thread list when it has loaded and shows no row: the first
// sync's progress, a search without results, the unread filter with nothing
// unread, the inbox at zero or the mailbox's own placeholder.
class EmptyStateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)
    Q_PROPERTY(bool isProgress READ isProgress NOTIFY changed)
    Q_PROPERTY(bool isPlaceholder READ isPlaceholder NOTIFY changed)
    Q_PROPERTY(bool isInboxZero READ isInboxZero NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    // "1,234 of 5,678 messages" during the first sync once the total is known.
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    // The triage views' inbox-zero view once the module holds it, else empty.

public:
    enum class Kind { progress, placeholder, inboxZero };
    Q_ENUM(Kind)

    explicit EmptyStateModel(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);

    Kind kind() const;
    bool isProgress() const { return kind() == Kind::progress; }
    bool isPlaceholder() const { return kind() == Kind::placeholder; }
    bool isInboxZero() const { return kind() == Kind::inboxZero; }
    QString title() const;
    QString description() const;
    QString symbol() const;
    QString countLine() const;

signals:
    void storeChanged();
    void changed();

private:
    struct Placeholder {
        QString title;
        QString description;
        QString symbol;
    };
    Placeholder placeholder() const;

    QPointer<MailStore> store_;
    QList<QMetaObject::Connection> connections_;
};
