#pragma once

#include <QList>
#include <QString>

#include <optional>

// The five steps of the first-run setup, in the order they are shown; the
// raw value is the step's place.
enum class OnboardingStep { theme = 0, drafts = 1, labels = 2, notifications = 3, zero = 4 };

namespace OnboardingSteps {

constexpr int count = 5;

QList<OnboardingStep> allCases();
// Nothing outside 0 to 4.
std::optional<OnboardingStep> fromRawValue(int raw);
constexpr int rawValue(OnboardingStep step)
{
    return int(step);
}
// None after the last step.
std::optional<OnboardingStep> next(OnboardingStep step);
// None before the first step.
std::optional<OnboardingStep> previous(OnboardingStep step);

// The eyebrow's texts: the step's name, "2 of 5", and what a screen reader
// reads for the whole eyebrow.
QString name(OnboardingStep step);
QString counter(OnboardingStep step);
QString accessibleLabel(OnboardingStep step);

} // namespace OnboardingSteps
