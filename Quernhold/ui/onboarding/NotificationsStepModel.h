#pragma once

#include "shell/NotificationCenter.h"
#include "ui/kit/SettingChoices.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AppSettings;
class QSoundEffect;

// The onboarding's notifications step: which new mail is notified and
// whether it plays a sound (the two settings, written the moment a control
// changes), and whether the desktop lets the application notify at all,
// read when the step comes on screen, each time the application becomes
// active again and after a permission request. A reading that turns the
// permission into allowed from not-asked or denied posts the test
// notification; the first reading never does. Turning the sound on plays
// the sample sound once.
class NotificationsStepModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool playsSound READ playsSound WRITE setPlaysSound NOTIFY playsSoundChanged)
    // "", "notAsked", "denied" or "allowed"; empty until the first reading.
    Q_PROPERTY(QString permission READ permissionText NOTIFY permissionChanged)
    Q_PROPERTY(bool showsPermissionRow READ showsPermissionRow NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionText READ permissionRowText NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionButton READ permissionButton NOTIFY permissionChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY permissionChanged)
    Q_PROPERTY(bool soundRowEnabled READ soundRowEnabled NOTIFY scopeChanged)

public:
    enum class Permission { notAsked, denied, allowed };
    using Status = NotificationCenter::AuthorizationStatus;

    // The permission row and the group's footer for a scope and a reading.
    struct Rows {
        bool showsRow = false;
        QString rowText;
        QString button;
        QString footer;
        bool operator==(const Rows &) const = default;
    };

    static Permission permissionFor(Status status);
    // A test notification goes out only on a change into allowed seen while
    // the step is on screen: never on the first reading.
    static bool postsTest(std::optional<Permission> previous, Permission next);
    static Rows rowsFor(NotificationScope scope, std::optional<Permission> permission);

    // For tests: where the status comes from, what the permission request,
    // the test notification, the settings page and the sample sound do.
    struct Actions {
        std::function<QCoro::Task<Status>()> status;
        std::function<QCoro::Task<void>()> request;
        std::function<void()> postTest;
        std::function<void()> openSettings;
        std::function<void()> playSound;
    };

    explicit NotificationsStepModel(QObject *parent = nullptr);
    ~NotificationsStepModel() override;

    void setActions(Actions actions);
    void setSettings(AppSettings *settings);

    QString scope() const;
    void setScope(const QString &raw);
    bool playsSound() const;
    void setPlaysSound(bool value);
    std::optional<Permission> permission() const { return permission_; }
    QString permissionText() const;
    bool showsPermissionRow() const { return rows().showsRow; }
    QString permissionRowText() const { return rows().rowText; }
    QString permissionButton() const { return rows().button; }
    QString footer() const { return rows().footer; }
    bool soundRowEnabled() const;

    // The step came on screen: the first reading, and readings whenever the
    // application becomes active again.
    Q_INVOKABLE void start();
    // The row's button: "Allow…" asks and reads again; "Open System
    // Settings" opens the desktop's notification settings.
    Q_INVOKABLE void pressPermissionButton();
    // Reads the status; also what becoming active does.
    Q_INVOKABLE void refreshPermission();

signals:
    void scopeChanged();
    void playsSoundChanged();
    void permissionChanged();

private:
    static QCoro::Task<void> read(QPointer<NotificationsStepModel> self, std::function<QCoro::Task<Status>()> status);
    static QCoro::Task<void> allow(QPointer<NotificationsStepModel> self, std::function<QCoro::Task<void>()> request);
    Rows rows() const;
    NotificationScope scopeValue() const;
    void soundSettingChanged();
    void playSample();

    QPointer<AppSettings> settings_;
    Actions actions_;
    std::optional<Permission> permission_;
    bool started_ = false;
    bool lastSound_ = true;
    QSoundEffect *sound_ = nullptr;
};
