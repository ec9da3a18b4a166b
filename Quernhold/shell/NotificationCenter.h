#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// One user notification as the application asks for it: the identifier it
// replaces or closes it by, the identifier of the conversation group it
// belongs to (empty for none), its texts and its values for a click.
struct NotificationRequest {
    QString identifier;
    QString threadIdentifier;
    QString title;
    QString subtitle;
    QString body;
    QVariantMap userInfo; // strings only
    bool sound = false;

    bool operator==(const NotificationRequest &) const = default;
};

// The desktop's notification service as the application needs it: deliver,
// list what is delivered, withdraw, and tell a click.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    enum class AuthorizationStatus { notDetermined, denied, authorized };

    using QObject::QObject;

    // Delivers at once; a request whose identifier is already delivered
    // replaces it.
    virtual void add(const NotificationRequest &request) = 0;
    // What is delivered and not yet closed, oldest first.
    virtual QCoro::Task<QList<NotificationRequest>> deliveredNotifications() = 0;
    virtual void removeDelivered(const QStringList &identifiers) = 0;
    virtual QCoro::Task<void> requestAuthorization() = 0;
    virtual QCoro::Task<AuthorizationStatus> authorizationStatus() = 0;

signals:
    // The user clicked the notification (its default action).
    void activated(const NotificationRequest &request);
};
