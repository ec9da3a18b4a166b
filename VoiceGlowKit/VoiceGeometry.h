#pragma once

#include "VoiceGlowOptions.h"
#include "VoiceGlowTypes.h"

#include <optional>

// The tunables that shape a glow. Lengths are points at scale 1; the resolved
// geometry of a frame has them multiplied by the scale.
struct VoiceGeometry {
    double scale = 1;
    double glowSize = 1;
    double strokeOpacity = 1;
    double innerOpacity = 1;
    double bloomOpacity = 1;
    double idle = 0;
    double reach = 0;
    double spread = 0;
    double flow = 0;
    double bend = 0;
    double bandStrength = 0;
    double bandWidth = 0;
    double bandPosition = 0;
    double bandCurve = 0;
    double bandSpread = 0;
    double bandSkew = 0;
    double bandOffset = 0;
    double bandTail = 0;
    double bandTailPosition = 0;
    double bandTailCurve = 0;
    double bandTailOverflow = 0;
    double bandAberration = 0;
    double glowWidth = 0;
    double glowHeight = 0;
    double lobeSpacing = 0;
    double rangeWidth = 0;
    double rangeHeight = 0;
    double softness = 0;
    double coreSize = 0;
    double coreLight = 0;
    double coreLightWidth = 0;
    double coreLightHeight = 0;
    double strokeScale = 0;
    double innerScale = 0;
    double innerHeight = 0;
    double bloomScale = 0;
    double bloomHeight = 0;
    std::optional<double> brightness;
    std::optional<double> saturation;
    std::optional<double> strength;

    // The type's tunables for a dark or a light background.
    static VoiceGeometry resolve(VoiceGlowType type, bool dark);

    // The type's tunables with the options' shape overrides and the scale
    // (at least 0.05) applied to every length.
    static VoiceGeometry resolve(VoiceGlowType type, bool dark, const VoiceGlowOptions &options);
};
