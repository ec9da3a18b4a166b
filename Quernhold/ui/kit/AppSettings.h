#pragma once

#include "ui/kit/AppAppearance.h"
#include "ui/kit/SettingChoices.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

// The user settings of the application, in QSettings under fixed global keys:
// one typed property per key with its default and a change signal. Every
// reader and writer goes through the one shared instance, so a change made in
// one place shows at once everywhere else.
//
// Values are read back the way the settings file keeps them: a Bool or a
// number may come back as text, and a list of one element as a plain string.
// A stored value of the wrong type or out of range reads as the default, with
// one log line per key and run; it stays in the file until the setting is
// changed. Setters always store; observers hear only of a changed value.
class AppSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appearance READ appearanceText WRITE setAppearanceText NOTIFY appearanceChanged)
    Q_PROPERTY(QString notifications READ notificationsText WRITE setNotificationsText NOTIFY notificationsChanged)
    Q_PROPERTY(bool notificationSound READ notificationSound WRITE setNotificationSound NOTIFY notificationSoundChanged)
    Q_PROPERTY(
        bool showsShortcutHints READ showsShortcutHints WRITE setShowsShortcutHints NOTIFY showsShortcutHintsChanged)
    // Seconds since 1970; undefined while the hint period never started.
    Q_PROPERTY(QVariant shortcutHintsSince READ shortcutHintsSinceValue NOTIFY shortcutHintsSinceChanged)
    Q_PROPERTY(bool showsAttachmentChips READ showsAttachmentChips WRITE setShowsAttachmentChips NOTIFY
                   showsAttachmentChipsChanged)
    Q_PROPERTY(bool voiceHandsFree READ voiceHandsFree WRITE setVoiceHandsFree NOTIFY voiceHandsFreeChanged)
    Q_PROPERTY(QString dockBadgeScope READ dockBadgeText WRITE setDockBadgeText NOTIFY dockBadgeChanged)
    Q_PROPERTY(double interfaceZoom READ interfaceZoom WRITE setInterfaceZoom NOTIFY interfaceZoomChanged)
    Q_PROPERTY(bool updatesCheckAutomatically READ updatesCheckAutomatically WRITE setUpdatesCheckAutomatically NOTIFY
                   updatesCheckAutomaticallyChanged)
    Q_PROPERTY(bool updatesDownloadAutomatically READ updatesDownloadAutomatically WRITE setUpdatesDownloadAutomatically
                   NOTIFY updatesDownloadAutomaticallyChanged)

public:
    static constexpr double smallestZoom = 0.75;
    static constexpr double largestZoom = 2.0;

    static AppSettings &shared();
    // QML's "AppSettings" is `shared()`, so that a change on either side
    // reaches the other's observers.
    static AppSettings *create(QQmlEngine *, QJSEngine *);

    // No default: QML builds a singleton with a default constructor when
    // there is one, passing over `create`.
    explicit AppSettings(QObject *parent);

    // "appearance": system, light or dark; default system.
    AppAppearance appearance() const;
    void setAppearance(AppAppearance value);
    QString appearanceText() const { return AppAppearances::rawValue(appearance()); }
    void setAppearanceText(const QString &raw);

    // "notifications": primary, inbox or off; default primary.
    NotificationScope notifications() const;
    void setNotifications(NotificationScope value);
    QString notificationsText() const { return NotificationScopes::rawValue(notifications()); }
    void setNotificationsText(const QString &raw);

    // "notificationSound", default true.
    bool notificationSound() const;
    void setNotificationSound(bool value);

    // "showsShortcutHints", default true, and "shortcutHintsSince".
    bool showsShortcutHints() const;
    void setShowsShortcutHints(bool value);
    std::optional<double> shortcutHintsSince() const;
    void setShortcutHintsSince(double secondsSince1970);
    QVariant shortcutHintsSinceValue() const;

    // "showsAttachmentChips", default true.
    bool showsAttachmentChips() const;
    void setShowsAttachmentChips(bool value);

    // "voiceHandsFree", default false.
    bool voiceHandsFree() const;
    void setVoiceHandsFree(bool value);

    // "dockBadgeScope": account, allAccounts or off; without it the older
    // on/off key "dockBadge" (false gives off); else account.
    DockBadge dockBadge() const;
    void setDockBadge(DockBadge value);
    QString dockBadgeText() const { return DockBadges::rawValue(dockBadge()); }
    void setDockBadgeText(const QString &raw);

    // "interfaceZoom": a Double from 0.75 to 2.0; default 1.0.
    double interfaceZoom() const;
    void setInterfaceZoom(double scale);

    // The updater's "updatesCheckAutomatically" (default true) and
    // "updatesDownloadAutomatically" (default false).
    bool updatesCheckAutomatically() const;
    void setUpdatesCheckAutomatically(bool value);
    bool updatesDownloadAutomatically() const;
    void setUpdatesDownloadAutomatically(bool value);

    // Readers of stored values that keep the file's rules.
    static std::optional<bool> toBool(const QVariant &value);     // true/false, "true"/"false", "1"/"0"
    static std::optional<double> toDouble(const QVariant &value); // a number or its text
    static std::optional<QString> toText(const QVariant &value);  // text; a one-element list gives its element
    static QStringList toStringList(const QVariant &value);       // a list, or one string as a list of one

signals:
    void appearanceChanged();
    void notificationsChanged();
    void notificationSoundChanged();
    void showsShortcutHintsChanged();
    void shortcutHintsSinceChanged();
    void showsAttachmentChipsChanged();
    void voiceHandsFreeChanged();
    void dockBadgeChanged();
    void interfaceZoomChanged();
    void updatesCheckAutomaticallyChanged();
    void updatesDownloadAutomaticallyChanged();

private:
    // The stored value of `key` through `parse`; none when absent, and none
    // with a log line (once per key) when present but unreadable.
    template<typename T, typename Parse>
    std::optional<T> stored(const QString &key, Parse parse) const;
    bool readBool(const QString &key, bool fallback) const;
    void writeBool(const QString &key, bool value, bool fallback, void (AppSettings::*changed)());
    void warnOnce(const QString &key, const QVariant &value) const;

    mutable QSet<QString> warned_;
};
