/*
 * Derives the footer from four plain values and the panel's measures from its size and the zoom.
 * The zero step is settled first and returns early; the other steps share one rule, in which just
 * the theme step offers no Skip.
 */
#include "OnboardingFooter.h"

#include <algorithm>

OnboardingFooter OnboardingFooter::of(OnboardingStep step, bool isSaving, bool isSynced, qint64 zeroCount)
{
    OnboardingFooter footer;
    footer.showsBack = OnboardingSteps::previous(step).has_value();
    footer.buttonsEnabled = !isSaving;
    footer.showsSpinner = isSaving;
    if (step == OnboardingStep::zero) {
        const bool clears = isSynced && zeroCount > 0;
        footer.continueTitle = clears ? QStringLiteral("Get Me to Zero") : QStringLiteral("Open Inbox");
        if (clears)
            footer.skipTitle = QStringLiteral("Do This Later");
        footer.continueEnabled = !isSaving && isSynced;
        // The last step finishes: never by a stray Return.
        footer.returnContinues = false;
        return footer;
    }
    footer.continueTitle = QStringLiteral("Continue");
    if (step != OnboardingStep::theme)
        footer.skipTitle = QStringLiteral("Skip");
    footer.continueEnabled = !isSaving;
    footer.returnContinues = !isSaving;
    return footer;
}

namespace OnboardingLayout {

double panelWidth(double windowWidth, double zoom)
{
    // At zoom 1, a window 1100 wide gives 440, one 900 wide gives 360 and is raised to 400, one
    // 1600 wide gives 640 and is held at 480.
    return std::min(480 * zoom, std::max(0.4 * windowWidth, 400 * zoom));
}

double topSpace(double panelHeight, double zoom)
{
    return std::min(140 * zoom, std::max(0.13 * panelHeight, 24 * zoom));
}

} // namespace OnboardingLayout
