#pragma once

#include "VoiceGeometry.h"
#include "VoiceGlowOptions.h"
#include "VoiceGlowTypes.h"

#include <vector>

// Everything a frame is drawn with besides the engine's state: the resolved
// geometry, the caller's options and the look.
struct VoiceGlowConfig {
    VoiceGeometry g;
    VoiceGlowOptions options;
    bool dark = true;
    VoiceGlowColorVariant colorVariant = VoiceGlowColorVariant::colorful;
    double cornerRadius = 0; // points, of the rounded rectangle that clips the glow
    bool reducedMotion = false;

    static VoiceGlowConfig resolve(VoiceGlowType type, bool dark, const VoiceGlowOptions &options,
                                   VoiceGlowColorVariant colorVariant, double cornerRadius, bool reducedMotion);

    // The variant's palette with the options' colours laid over it position by
    // position; always the palette's length.
    std::vector<VoiceGlowColor> baseColors() const;
};
