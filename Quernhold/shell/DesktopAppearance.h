#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

// What the desktop says about the look: its colour scheme (through the
// freedesktop settings portal, with Qt's palette as the fallback) and whether
// it wants animations. Feeds the shared Appearance and keeps it current.
class DesktopAppearance : public QObject {
    Q_OBJECT

public:
    explicit DesktopAppearance(QObject *parent = nullptr);

    // Reads the current values (the palette at once, the portal when it
    // answers) and follows the portal's change signal.
    void start();

    // The portal's "color-scheme" value (possibly wrapped in variants):
    // 1 = dark, 2 = light, 0 or anything else = no preference.
    static std::optional<bool> colorSchemeIsDark(const QVariant &value);
    // The desktop's "enable-animations" value: reduce motion when it is false.
    static std::optional<bool> reduceMotionFrom(const QVariant &value);
    // Qt's own hint: a dark window colour in the application palette.
    static bool paletteIsDark();

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &group, const QString &key);
    void apply(const QString &group, const QString &key, const QVariant &value);
};
