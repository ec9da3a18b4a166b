#include "Appearance.h"

#include "ui/kit/AppSettings.h"

#include <QQmlEngine>

Appearance &Appearance::shared()
{
    static Appearance *instance = new Appearance(nullptr);
    return *instance;
}

Appearance *Appearance::create(QQmlEngine *, QJSEngine *)
{
    Appearance *appearance = &shared();
    QQmlEngine::setObjectOwnership(appearance, QQmlEngine::CppOwnership);
    return appearance;
}

Appearance::Appearance(QObject *parent) : QObject(parent), m_setting(AppSettings::appearance()) {}

void Appearance::setSetting(AppAppearance setting)
{
    const AppAppearance old = m_setting;
    m_setting = setting;
    AppSettings::setAppearance(setting);
    emit settingChanged(old, setting);
}

void Appearance::setApplied(std::optional<bool> forcedDark)
{
    update(forcedDark, m_systemDark);
}

void Appearance::setSystemDark(bool dark)
{
    update(m_applied, dark);
}

void Appearance::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    emit reduceMotionChanged();
}

void Appearance::update(std::optional<bool> applied, bool systemDark)
{
    const bool wasDark = isDark();
    const bool systemChanged = systemDark != m_systemDark;
    m_applied = applied;
    m_systemDark = systemDark;
    if (wasDark != isDark() || systemChanged)
        emit isDarkChanged();
}
