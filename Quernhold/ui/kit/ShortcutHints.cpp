/*
 * Starts, checks and ends the period in which the hint bar is shown, working entirely on the
 * shared application settings. The versions without a time argument pass the current clock time to
 * those that take one.
 */
#include "ShortcutHints.h"

#include "ui/kit/AppSettings.h"

#include <QDateTime>

namespace {

double currentSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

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
    setShown(shown, currentSeconds());
}

void ShortcutHints::startOrExpire(double now)
{
    AppSettings &settings = AppSettings::shared();
    const double since = settings.shortcutHintsSince().value_or(0);
    // Written as a negation so that a NaN start time also counts as not started.
    if (!(since > 0)) {
        settings.setShortcutHintsSince(now);
        return;
    }
    // With a start of 1000, the hints stay on at 1210600 and go off at 1210601.
    if (now - since > period)
        settings.setShowsShortcutHints(false);
}

void ShortcutHints::startOrExpire()
{
    startOrExpire(currentSeconds());
}

void ShortcutHints::close()
{
    AppSettings::shared().setShowsShortcutHints(false);
}
