#pragma once

#include "shell/NotificationCenter.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QStringList>

#include <optional>

// Notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus). The server knows only
// a summary and a body: the title is the summary, and the subtitle heads the
// body on a line of its own. Every text comes from mail, so the body is
// escaped when the server reads markup in it. Delivered notifications are
// kept here by their identifier until the server says they closed.
class DesktopNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    static constexpr const char *service = "org.freedesktop.Notifications";
    static constexpr const char *path = "/org/freedesktop/Notifications";
    static constexpr const char *interface = "org.freedesktop.Notifications";

    explicit DesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void add(const NotificationRequest &request) override;
    QCoro::Task<QList<NotificationRequest>> deliveredNotifications() override;
    void removeDelivered(const QStringList &identifiers) override;
    // The server needs no permission: nothing to ask.
    QCoro::Task<void> requestAuthorization() override;
    // Authorized while a notification server answers on the bus.
    QCoro::Task<AuthorizationStatus> authorizationStatus() override;

    // The body as it goes to a server that reads markup, or does not.
    static QString bodyText(const NotificationRequest &request, bool markup);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    struct Delivered {
        quint64 key = 0;   // ours, to match the server's answers with
        uint serverId = 0; // 0 until the server has answered
        NotificationRequest request;
        bool answerPending = false;
        // `request` replaced what the server was last sent before it told
        // the id to replace: it goes out once the answer comes.
        bool replacedMeanwhile = false;
    };
    bool readsMarkup();
    void notify(Delivered &entry, uint replaces);
    void onAnswer(quint64 key, const QDBusPendingCall &answer);

    QDBusConnection bus_;
    std::optional<bool> markup_;
    // In the order delivered.
    QList<Delivered> delivered_;
    quint64 nextKey_ = 1;
};
