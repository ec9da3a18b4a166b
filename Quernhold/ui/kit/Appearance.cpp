/*
 * Works out whether the interface is dark and announces when that changes. A new setting goes out
 * to AppSettings and comes back through its change signal, and only then does the cached copy here
 * change. Forced look and desktop scheme both pass through update(), which compares the result
 * before and after and emits for either input.
 */
#include "Appearance.h"

#include "ui/kit/AppSettings.h"

#include <QQmlEngine>

Appearance &Appearance::shared()
{
    // Never deleted, so C++ callers and QML share one object until the process ends.
    static Appearance *instance = new Appearance(nullptr);
    return *instance;
}

Appearance *Appearance::create(QQmlEngine *, QJSEngine *)
{
    Appearance *appearance = &shared();
    // Without this the QML engine would take ownership and delete the shared object on its own
    // teardown.
    QQmlEngine::setObjectOwnership(appearance, QQmlEngine::CppOwnership);
    return appearance;
}

Appearance::Appearance(QObject *parent)
    : QObject(parent), m_setting(AppSettings::shared().appearance()), m_applied(AppAppearances::forcedDark(m_setting))
{
    // A change made anywhere (the settings window, another view) is told
    // here, and applied at once unless a window's reaction fades it in.
    connect(&AppSettings::shared(), &AppSettings::appearanceChanged, this, [this] {
        const AppAppearance old = m_setting;
        m_setting = AppSettings::shared().appearance();
        if (m_reactions == 0)
            setApplied(AppAppearances::forcedDark(m_setting));
        emit settingChanged(old, m_setting);
    });
}

void Appearance::setSetting(AppAppearance setting)
{
    if (setting == m_setting) {
        // Stored all the same, and told, so that a reaction runs its first pass.
        AppSettings::shared().setAppearance(setting);
        emit settingChanged(setting, setting);
        return;
    }
    AppSettings::shared().setAppearance(setting);
}

void Appearance::addReaction()
{
    ++m_reactions;
}

void Appearance::removeReaction()
{
    --m_reactions;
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
    // Must be read before the members below change, since isDark() is computed from them.
    const bool wasDark = isDark();
    const bool systemChanged = systemDark != m_systemDark;
    m_applied = applied;
    m_systemDark = systemDark;
    // With a forced look, a desktop going dark leaves isDark as it was, but systemDark has the
    // same notifier and its bindings still need the signal.
    if (wasDark != isDark() || systemChanged)
        emit isDarkChanged();
}
