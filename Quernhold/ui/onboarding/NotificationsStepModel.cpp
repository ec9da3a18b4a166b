/*
 * Tracks the system's notification permission for the onboarding step and passes the user's scope
 * and sound choices on to the app settings. start() reads the permission once and again whenever
 * the application becomes active. Each reading is a detached coroutine that awaits the status,
 * stores it, signals a change and posts a test notification when permission was gained. The row
 * texts are derived from the scope and the permission together. Calls to the notification service
 * and the sound sit in actions_, which setActions() can replace.
 */
#include "ui/onboarding/NotificationsStepModel.h"

#include "shell/MailNotifications.h"
#include "ui/kit/AppSettings.h"

#include "runtime/Tasks.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSoundEffect>

Q_LOGGING_CATEGORY(notificationsStepLog, "quernhold.onboarding")

NotificationsStepModel::NotificationsStepModel(QObject *parent) : QObject(parent)
{
    setSettings(&AppSettings::shared());
    actions_.status = [] { return MailNotifications::shared().authorizationStatus(); };
    actions_.request = [] { return MailNotifications::shared().requestAuthorization(); };
    actions_.postTest = [] { MailNotifications::shared().postTest(); };
    actions_.openSettings = [] { MailNotifications::shared().openSystemSettings(); };
    actions_.playSound = [this] { playSample(); };
}

NotificationsStepModel::~NotificationsStepModel() = default;

void NotificationsStepModel::setActions(Actions actions)
{
    // An empty member leaves the present action in place, so a caller can replace one alone.
    if (actions.status)
        actions_.status = std::move(actions.status);
    if (actions.request)
        actions_.request = std::move(actions.request);
    if (actions.postTest)
        actions_.postTest = std::move(actions.postTest);
    if (actions.openSettings)
        actions_.openSettings = std::move(actions.openSettings);
    if (actions.playSound)
        actions_.playSound = std::move(actions.playSound);
}

void NotificationsStepModel::setSettings(AppSettings *settings)
{
    // Without this, changes in the former settings would still raise signals here.
    if (settings_)
        disconnect(settings_, nullptr, this, nullptr);
    settings_ = settings;
    if (!settings)
        return;
    // The starting point for soundSettingChanged(): a sound that is already on must not count as
    // just turned on.
    lastSound_ = settings->notificationSound();
    connect(settings, &AppSettings::notificationsChanged, this, &NotificationsStepModel::scopeChanged);
    // rows() depends on the scope as well as the permission, so a changed scope has to announce
    // both.
    connect(settings, &AppSettings::notificationsChanged, this, &NotificationsStepModel::permissionChanged);
    connect(settings, &AppSettings::notificationSoundChanged, this, &NotificationsStepModel::soundSettingChanged);
}

NotificationsStepModel::Permission NotificationsStepModel::permissionFor(Status status)
{
    switch (status) {
    case Status::notDetermined:
        return Permission::notAsked;
    case Status::denied:
        return Permission::denied;
    case Status::authorized:
        break;
    }
    return Permission::allowed;
}

bool NotificationsStepModel::postsTest(std::optional<Permission> previous, Permission next)
{
    // The first reading has no previous value, so a user who had allowed notifications earlier
    // gets no test. From notAsked or denied to allowed gives true; from allowed to allowed gives
    // false.
    return next == Permission::allowed && previous && *previous != Permission::allowed;
}

NotificationsStepModel::Rows NotificationsStepModel::rowsFor(NotificationScope scope,
                                                             std::optional<Permission> permission)
{
    // Until the first answer arrives the permission is unknown, and the rows stay empty rather
    // than show a guess.
    if (scope == NotificationScope::off || !permission)
        return {};
    switch (*permission) {
    case Permission::notAsked:
        return {true, QStringLiteral("Your system asks you once to allow notifications."),
                QStringLiteral("Allow\u2026"), QString()};
    case Permission::denied:
        return {true, QStringLiteral("Notifications for Quernhold are turned off in system settings."),
                QStringLiteral("Open system settings"), QString()};
    case Permission::allowed:
        break;
    }
    return {false, QString(), QString(), QStringLiteral("Notifications are allowed.")};
}

NotificationScope NotificationsStepModel::scopeValue() const
{
    // Without settings the scope reads as primary and the sound as on, while the setters do
    // nothing.
    return settings_ ? settings_->notifications() : NotificationScope::primary;
}

QString NotificationsStepModel::scope() const
{
    return NotificationScopes::rawValue(scopeValue());
}

void NotificationsStepModel::setScope(const QString &raw)
{
    const std::optional<NotificationScope> value = NotificationScopes::fromRawValue(raw);
    // A text that yields no scope leaves the setting as it was.
    if (settings_ && value)
        settings_->setNotifications(*value);
}

bool NotificationsStepModel::playsSound() const
{
    return settings_ ? settings_->notificationSound() : true;
}

void NotificationsStepModel::setPlaysSound(bool value)
{
    if (settings_)
        settings_->setNotificationSound(value);
}

bool NotificationsStepModel::soundRowEnabled() const
{
    return scopeValue() != NotificationScope::off;
}

QString NotificationsStepModel::permissionText() const
{
    // Empty text stands for a permission not read yet, distinct from notAsked, which is an answer
    // from the system.
    if (!permission_)
        return {};
    switch (*permission_) {
    case Permission::notAsked:
        return QStringLiteral("notAsked");
    case Permission::denied:
        return QStringLiteral("denied");
    case Permission::allowed:
        break;
    }
    return QStringLiteral("allowed");
}

NotificationsStepModel::Rows NotificationsStepModel::rows() const
{
    return rowsFor(scopeValue(), permission_);
}

void NotificationsStepModel::soundSettingChanged()
{
    const bool now = playsSound();
    const bool turnedOn = now && !lastSound_;
    // Stored before the signal, so a handler that changes the setting again is compared with the
    // new value.
    lastSound_ = now;
    emit playsSoundChanged();
    // The sample plays on a change from off to on, and not before start(), so settings changed
    // earlier make no noise.
    if (turnedOn && started_ && actions_.playSound)
        actions_.playSound();
}

void NotificationsStepModel::playSample()
{
    // Without a sound device the effect stays silent; nothing else happens.
    if (!sound_) {
        // Made on first use and kept for later plays; as a child of this object it is deleted with
        // it.
        sound_ = new QSoundEffect(this);
        sound_->setSource(QUrl(QStringLiteral("qrc:/quernhold/sounds/Alert.wav")));
    }
    sound_->play();
}

void NotificationsStepModel::start()
{
    // A second run would connect to the application state again and read the permission twice on
    // each activation.
    if (started_)
        return;
    started_ = true;
    lastSound_ = playsSound();
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The user may have changed the permission in the system settings and come back, so it
            // is read again on return.
            if (state == Qt::ApplicationActive)
                refreshPermission();
        });
    refreshPermission();
}

void NotificationsStepModel::refreshPermission()
{
    // The coroutine takes a guarded pointer and its own copy of the action, so it stays valid if
    // this object is destroyed or its actions are replaced during the wait.
    spawnDetached(read(this, actions_.status), notificationsStepLog(), QStringLiteral("notification permission"));
}

void NotificationsStepModel::pressPermissionButton()
{
    if (!permission_)
        return;
    // Asking makes sense only while the system has not asked yet; after a refusal the button leads
    // to the system settings, and when allowed a press does nothing.
    if (*permission_ == Permission::notAsked)
        spawnDetached(allow(this, actions_.request), notificationsStepLog(), QStringLiteral("notification request"));
    else if (*permission_ == Permission::denied && actions_.openSettings)
        actions_.openSettings();
}

QCoro::Task<void> NotificationsStepModel::read(QPointer<NotificationsStepModel> self,
                                               std::function<QCoro::Task<Status>()> status)
{
    // Each reading compares with what it found when it started.
    const std::optional<Permission> previous = self->permission_;
    const Status answer = co_await status();
    // The object may have been destroyed during the wait; the guarded pointer is null then and
    // nothing more may be touched.
    if (!self)
        co_return;
    const Permission next = permissionFor(answer);
    // Compared with the value stored now, not with previous, because another reading may have
    // finished during the wait and already announced the change.
    const bool changed = self->permission_ != next;
    self->permission_ = next;
    if (changed)
        emit self->permissionChanged();
    if (postsTest(previous, next) && self->actions_.postTest)
        self->actions_.postTest();
}

QCoro::Task<void> NotificationsStepModel::allow(QPointer<NotificationsStepModel> self,
                                                std::function<QCoro::Task<void>()> request)
{
    // The request returns no answer, so the outcome is learned by reading the status afterwards.
    // If the stored permission is still notAsked and the status is now authorized, that reading
    // also posts the test.
    co_await request();
    if (self)
        co_await read(self, self->actions_.status);
}
