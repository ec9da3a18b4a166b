#pragma once

#include "ui/kit/AppAppearance.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

// The application's look: the stored appearance setting, the look the main
// window last applied from it, and what the desktop says (dark colour scheme,
// reduced motion). `isDark` is what every colour resolves against.
class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString setting READ settingText WRITE setSettingText NOTIFY settingChanged)
    Q_PROPERTY(bool isDark READ isDark NOTIFY isDarkChanged)
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY isDarkChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    static Appearance &shared();
    static Appearance *create(QQmlEngine *, QJSEngine *);

    // Not default-constructible: QML must take the shared instance from create().
    explicit Appearance(QObject *parent);

    // The stored setting ("appearance"); writing it stores it. A change is
    // applied by the live reactions of the windows (with a fade), or at once
    // when none lives, so that every open window follows it.
    AppAppearance setting() const { return m_setting; }
    void setSetting(AppAppearance setting);
    QString settingText() const { return AppAppearances::rawValue(m_setting); }
    void setSettingText(const QString &raw) { setSetting(AppAppearances::parse(raw)); }

    // The forced look in effect (none: follow the desktop).
    std::optional<bool> applied() const { return m_applied; }
    void setApplied(std::optional<bool> forcedDark);

    // A window's reaction that applies changes of the setting itself.
    void addReaction();
    void removeReaction();

    bool isDark() const { return m_applied.value_or(m_systemDark); }
    bool systemDark() const { return m_systemDark; }
    void setSystemDark(bool dark);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

signals:
    void settingChanged(AppAppearance oldValue, AppAppearance newValue);
    void isDarkChanged();
    void reduceMotionChanged();

private:
    void update(std::optional<bool> applied, bool systemDark);

    AppAppearance m_setting;
    std::optional<bool> m_applied;
    bool m_systemDark = false;
    bool m_reduceMotion = false;
    int m_reactions = 0;
};
