#pragma once

#include "ui/onboarding/OnboardingStep.h"

#include <QString>

#include <optional>

// What the onboarding screen's footer shows for a state of the flow, and the
// panel's measures: pure functions of the model's state, so that every case
// is checked without a window.
struct OnboardingFooter {
    QString continueTitle;
    std::optional<QString> skipTitle;
    bool showsBack = false;
    // Back and Skip (when shown) are enabled together.
    bool buttonsEnabled = true;
    bool continueEnabled = true;
    bool showsSpinner = false;
    // Return (or Enter) presses Continue.
    bool returnContinues = false;

    static OnboardingFooter of(OnboardingStep step, bool isSaving, bool isSynced, qint64 zeroCount);

    // Return presses Continue only while no text field has the keyboard:
    // there it breaks a line, fills in, moves to the next field or saves.
    bool returnPressesContinue(bool textFieldFocused) const { return returnContinues && !textFieldFocused; }

    bool operator==(const OnboardingFooter &) const = default;
};

namespace OnboardingLayout {

// 40 % of the screen's width, at least 400 and at most 480 (times the zoom).
double panelWidth(double windowWidth, double zoom);
// 13 % of the panel's height, at least 24 and at most 140 (times the zoom).
double topSpace(double panelHeight, double zoom);

} // namespace OnboardingLayout
