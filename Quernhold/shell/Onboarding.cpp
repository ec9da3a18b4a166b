/*
 * Keeps the first-run state and the set of unsent user ids in the settings, so both survive a
 * restart.
 */
#include "Onboarding.h"

#include "ui/kit/AppSettings.h"

#include <QSettings>

namespace {
const QString stateKey = QStringLiteral("onboarding");
const QString unsentKey = QStringLiteral("onboardingUnsent");
} // namespace

std::optional<Onboarding::State> Onboarding::state()
{
    const std::optional<QString> text = AppSettings::toText(QSettings().value(stateKey));
    // A missing value matches neither text, so a state that was never written stays distinct from
    // a finished one.
    if (text == QLatin1String("pending"))
        return State::pending;
    if (text == QLatin1String("done"))
        return State::done;
    return std::nullopt;
}

void Onboarding::setState(State state)
{
    QSettings().setValue(stateKey, state == State::pending ? QStringLiteral("pending") : QStringLiteral("done"));
}

QSet<QString> Onboarding::unsent()
{
    const QStringList ids = AppSettings::toStringList(QSettings().value(unsentKey));
    return QSet<QString>(ids.begin(), ids.end());
}

void Onboarding::setUnsent(const QSet<QString> &userIds)
{
    QSettings settings;
    if (userIds.isEmpty()) {
        settings.remove(unsentKey);
        return;
    }
    QStringList ids(userIds.begin(), userIds.end());
    // A set has no fixed order; sorting makes equal sets write the same list.
    ids.sort();
    settings.setValue(unsentKey, ids);
}
