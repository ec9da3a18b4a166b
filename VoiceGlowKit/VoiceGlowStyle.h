#pragma once

#include "VoiceGlowColor.h"
#include "VoiceGlowTypes.h"

#include <array>

// The glow's fixed look: the palettes of the colour variants and the table of
// the seven lobes.
namespace VoiceGlowStyle {

// The seven base colours of a variant on a dark or a light background.
std::array<VoiceGlowColor, 7> palette(VoiceGlowColorVariant variant, bool dark);

// One lobe of the glow: its resting sideways position (points from the centre),
// its size and the spectrum band (0 low, 1 mid, 2 high) that drives it.
struct Lobe {
    double x;
    double width;
    double height;
    int band;
};

inline constexpr std::array<Lobe, 7> lobes = {{
    {0, 74, 46, 0},
    {-36, 54, 40, 1},
    {36, 54, 40, 1},
    {-72, 48, 32, 2},
    {72, 48, 32, 2},
    {-108, 42, 26, 1},
    {108, 42, 26, 1},
}};

} // namespace VoiceGlowStyle
