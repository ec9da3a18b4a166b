/*
 * Registers with the shared Appearance once its QML component is complete, applies the current
 * setting directly, and then follows each change.
 */
#include "AppearanceReaction.h"

#include "shell/AppearanceTransition.h"
#include "ui/kit/Appearance.h"

double AppearanceReaction::fadeFor(AppAppearance oldValue, AppAppearance newValue)
{
    return oldValue == newValue ? 0.0 : fadeDuration;
}

AppearanceReaction::AppearanceReaction(QObject *parent) : QObject(parent) {}

AppearanceReaction::~AppearanceReaction()
{
    // An object destroyed before componentComplete() never added itself, so it must not lower the
    // count.
    if (m_counted)
        Appearance::shared().removeReaction();
}

void AppearanceReaction::componentComplete()
{
    Appearance &appearance = Appearance::shared();
    appearance.addReaction();
    m_counted = true;
    // Equal old and new values make fadeFor() return 0, which selects the direct switch.
    run(appearance.setting(), appearance.setting());
    connect(&appearance, &Appearance::settingChanged, this, &AppearanceReaction::run);
}

void AppearanceReaction::run(AppAppearance oldValue, AppAppearance newValue)
{
    const std::optional<bool> forced = AppAppearances::forcedDark(newValue);
    const double fade = fadeFor(oldValue, newValue);
    if (fade == 0.0)
        Appearance::shared().setApplied(forced);
    else
        AppearanceTransition::apply(forced, fade);
}
