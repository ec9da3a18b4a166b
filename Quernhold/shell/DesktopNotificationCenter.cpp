/*
 * Shows notifications through the desktop's notification server on D-Bus and tracks those it has
 * sent. add() records each request in delivered_ and sends it, and the asynchronous reply fills in
 * the server's id. That id links the server's signals back to requests: an invoked default action
 * emits activated(), and a closed notification leaves the list. Callers use their own identifiers,
 * which removeDelivered() translates into server ids.
 */
#include "DesktopNotificationCenter.h"

#include "shell/LauncherBadge.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

#include <memory>

namespace {
const QString defaultAction = QStringLiteral("default");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(QLatin1String(DesktopNotificationCenter::service),
                                          QLatin1String(DesktopNotificationCenter::path),
                                          QLatin1String(DesktopNotificationCenter::interface), method);
}
} // namespace

DesktopNotificationCenter::DesktopNotificationCenter(QDBusConnection bus, QObject *parent)
    : NotificationCenter(parent), bus_(std::move(bus))
{
    // Both signals are connected by slot signature in a string, so the slots' names and argument
    // types must match these texts at run time.
    bus_.connect(QLatin1String(service), QLatin1String(path), QLatin1String(interface),
                 QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QLatin1String(service), QLatin1String(path), QLatin1String(interface),
                 QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

// Asks the server on the first call, blocking for up to 2000 ms, and keeps the answer for the life
// of this object, including the one assumed after a failure.
bool DesktopNotificationCenter::readsMarkup()
{
    if (!markup_) {
        const QDBusReply<QStringList> capabilities = bus_.call(call(QStringLiteral("GetCapabilities")), QDBus::Block, 2000);
        // A server that does not answer is taken to read markup: escaping
        // is the safe side.
        markup_ = !capabilities.isValid() || capabilities.value().contains(QStringLiteral("body-markup"));
    }
    return *markup_;
}

QString DesktopNotificationCenter::bodyText(const NotificationRequest &request, bool markup)
{
    // Empty parts are left out, so a request with only a body gets no blank first line. Escaping
    // depends on the server: without markup support it would show the escape sequences literally.
    QStringList lines;
    for (const QString &part : {request.subtitle, request.body}) {
        if (!part.isEmpty())
            lines.append(markup ? part.toHtmlEscaped() : part);
    }
    return lines.join(QLatin1Char('\n'));
}

void DesktopNotificationCenter::add(const NotificationRequest &request)
{
    if (!bus_.isConnected())
        return;
    // Zero asks the server for a new notification, while a known id makes it replace the one
    // already shown under the same identifier.
    uint replaces = 0;
    for (qsizetype i = 0; i < delivered_.size(); ++i) {
        if (delivered_[i].request.identifier == request.identifier) {
            replaces = delivered_[i].serverId;
            delivered_.removeAt(i);
            break;
        }
    }
    QVariantMap hints{{QStringLiteral("desktop-entry"), QLatin1String(LauncherBadge::desktopId)}};
    if (request.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-email"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    if (!request.threadIdentifier.isEmpty())
        hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // The default action is what servers invoke on a click on the notification itself, and
    // onActionInvoked() waits for it. The final -1 leaves the expiry time to the server.
    notify << QStringLiteral("Quernhold") << replaces << QString() << request.title << bodyText(request, readsMarkup())
           << QStringList{defaultAction, QStringLiteral("Open")} << hints << qint32(-1);

    // The server's id arrives later; a withdrawal asked for meanwhile is
    // carried out when it does.
    delivered_.append(Delivered{0, request});
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    // Copied for the callback, which looks the entry up again by identifier because the list may
    // have changed by the time the reply comes.
    const QString identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, identifier] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        for (qsizetype i = 0; i < delivered_.size(); ++i) {
            Delivered &entry = delivered_[i];
            // A server id of 0 marks an entry that still waits for its reply.
            if (entry.request.identifier != identifier || entry.serverId != 0)
                continue;
            if (reply.isError()) {
                qWarning("Quernhold: the notification server refused a notification: %s",
                         qPrintable(reply.error().message()));
                // A refused notification was never shown, so it must not be listed as delivered.
                delivered_.removeAt(i);
            } else {
                entry.serverId = reply.value();
            }
            return;
        }
        // Withdrawn before the server answered.
        if (!reply.isError()) {
            QDBusMessage close = call(QStringLiteral("CloseNotification"));
            close << reply.value();
            bus_.send(close);
        }
    });
}

QCoro::Task<QList<NotificationRequest>> DesktopNotificationCenter::deliveredNotifications()
{
    // Answers from this object's own list, without asking the server, so entries still waiting for
    // their id are included.
    QList<NotificationRequest> requests;
    for (const Delivered &entry : std::as_const(delivered_))
        requests.append(entry.request);
    co_return requests;
}

void DesktopNotificationCenter::removeDelivered(const QStringList &identifiers)
{
    // Runs backwards, so that removing an entry does not shift the ones still to be looked at.
    for (qsizetype i = delivered_.size() - 1; i >= 0; --i) {
        if (!identifiers.contains(delivered_[i].request.identifier))
            continue;
        // Read before the removal, which destroys the entry.
        const uint serverId = delivered_[i].serverId;
        delivered_.removeAt(i);
        if (serverId != 0) {
            QDBusMessage close = call(QStringLiteral("CloseNotification"));
            close << serverId;
            bus_.send(close);
        }
    }
}

QCoro::Task<void> DesktopNotificationCenter::requestAuthorization()
{
    // The desktop has no permission to ask for here, so the task finishes at once.
    co_return;
}

QCoro::Task<NotificationCenter::AuthorizationStatus> DesktopNotificationCenter::authorizationStatus()
{
    if (!bus_.isConnected() || !bus_.interface())
        co_return AuthorizationStatus::denied;
    QDBusConnectionInterface *names = bus_.interface();
    // A server that is not running but that the bus can start on demand counts as present too.
    const bool present = names->isServiceRegistered(QLatin1String(service)).value() ||
                         names->activatableServiceNames().value().contains(QLatin1String(service));
    co_return present ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

void DesktopNotificationCenter::onActionInvoked(uint id, const QString &action)
{
    if (action != defaultAction || id == 0)
        return;
    for (const Delivered &entry : std::as_const(delivered_)) {
        if (entry.serverId == id) {
            // Copied because a slot may withdraw the notification, which would remove the entry
            // while the signal is still using it.
            const NotificationRequest request = entry.request;
            emit activated(request);
            return;
        }
    }
}

void DesktopNotificationCenter::onClosed(uint id, uint)
{
    // Entries waiting for their reply hold 0, so without this check an id of 0 would remove them
    // all.
    if (id == 0)
        return;
    delivered_.removeIf([id](const Delivered &entry) { return entry.serverId == id; });
}
