#include "ShortcutHints.h"

#include "ui/kit/AppSettings.h"

#include <QDateTime>

void ShortcutHints::setShown(bool shown, double now)
{
    AppSettings &settings = AppSettings::shared();
    // The period first, so that a hint bar woken by the switch reads it new.
    if (shown)
        settings.setShortcutHintsSince(now);
    settings.setShowsShortcutHints(shown);
}

void ShortcutHints::setShown(bool shown)
{
    setShown(shown, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}
