#pragma once

#include "database/ViewModels.h"
#include "message/Mailbox.h"
#include "timephrases/Calendar.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "store/MailStore.h"

// What the inbox shows once the list of its category is empty: whether the
// whole inbox or only this category is done, today's progress and the next
// reminder, and the fullest other category to switch to. Everything is
// worked out from the store's counts, category and done counter, and
// against the current time on a minute tick, so "today", "tomorrow" and the
// done counter follow the change of day while the view stays open.
class InboxZeroModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)
    // Empty: no details line.
    Q_PROPERTY(QString details READ details NOTIFY contentChanged)
    Q_PROPERTY(bool hasButton READ hasButton NOTIFY contentChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY contentChanged)

public:
    struct Remaining {
        InboxCategory category;
        qint64 count = 0;
        bool operator==(const Remaining &) const = default;
    };
    struct Content {
        QString title;
        QString message;
        QString details;
        std::optional<Remaining> remaining;
        // Empty without a button.
        QString buttonTitle;
        bool operator==(const Content &) const = default;
    };

    // "Primary", "Social", "Promotions", "Updates", "Forums".
    static QString categoryName(InboxCategory category);
    // The other category holding the most conversations; of equal counts the
    // first in declaration order.
    static std::optional<Remaining> remaining(const MailboxCounts &counts, InboxCategory current);
    static Content content(const MailboxCounts &counts, InboxCategory current, int doneToday, const QDateTime &now,
                           const Calendar &calendar);

    explicit InboxZeroModel(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    const Content &current() const { return content_; }
    QString title() const { return content_.title; }
    QString message() const { return content_.message; }
    QString details() const { return content_.details; }
    bool hasButton() const { return !content_.buttonTitle.isEmpty(); }
    QString buttonTitle() const { return content_.buttonTitle; }

    // The button: shows the remaining category's list.
    Q_INVOKABLE void showRemaining();
    // Works the content out again (store changes and the minute tick).
    Q_INVOKABLE void refresh();

signals:
    void storeChanged();
    void contentChanged();

private:
    QPointer<MailStore> store_;
    QList<QMetaObject::Connection> connections_;
    Content content_;
    QTimer tick_;
};
