/*
 * Finds the neighbours of a setup step and words its eyebrow. Moves in both directions go through
 * the raw value and one range check, so both ends of the flow come out as nullopt.
 */
#include "OnboardingStep.h"

#include <QCoreApplication>

namespace OnboardingSteps {

QList<OnboardingStep> allCases()
{
    return {OnboardingStep::theme, OnboardingStep::drafts, OnboardingStep::labels, OnboardingStep::notifications,
            OnboardingStep::zero};
}

std::optional<OnboardingStep> fromRawValue(int raw)
{
    // The cast below checks nothing, so the range is tested first: next(zero) asks for 5 and
    // previous(theme) for -1, and both stop here.
    if (raw < 0 || raw >= count)
        return std::nullopt;
    return OnboardingStep(raw);
}

std::optional<OnboardingStep> next(OnboardingStep step)
{
    return fromRawValue(rawValue(step) + 1);
}

std::optional<OnboardingStep> previous(OnboardingStep step)
{
    return fromRawValue(rawValue(step) - 1);
}

QString name(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::theme:
        return QStringLiteral("Theme");
    case OnboardingStep::drafts:
        return QStringLiteral("Auto Drafts");
    case OnboardingStep::labels:
        return QStringLiteral("Smart Labels");
    case OnboardingStep::notifications:
        return QStringLiteral("Notifications");
    case OnboardingStep::zero:
        return QStringLiteral("Inbox Zero");
    }
    return {};
}

QString counter(OnboardingStep step)
{
    // Raw values start at 0, the shown count at 1: labels, raw value 2, reads "3 of 5".
    return QCoreApplication::translate("StepEyebrow", "%1 of %2").arg(rawValue(step) + 1).arg(count);
}

QString accessibleLabel(OnboardingStep step)
{
    return QCoreApplication::translate("StepEyebrow", "Step %1 of %2, %3")
        .arg(rawValue(step) + 1)
        .arg(count)
        .arg(name(step));
}

} // namespace OnboardingSteps
