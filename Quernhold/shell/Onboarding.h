#pragma once

#include <QSet>
#include <QString>

#include <optional>

// Whether the first-run onboarding is due, and which accounts' "onboarded"
// marks have not yet reached the cloud, in the user's settings.
namespace Onboarding {
enum class State { pending, done };

// "onboarding": "pending" or "done"; any other text counts as absent.
std::optional<State> state();
void setState(State state);

// "onboardingUnsent": user ids, kept as a set; an empty set removes the key.
QSet<QString> unsent();
void setUnsent(const QSet<QString> &userIds);
} // namespace Onboarding
