#pragma once

#include "VoiceGlowColor.h"
#include "VoiceMoodPalette.h"

#include <optional>
#include <vector>

// The caller's tuning of a glow. An empty optional leaves the value to the
// glow type's geometry or, where that has none, to the engine.
struct VoiceGlowOptions {
    double sensitivity = 3.1;  // gain on a meter's level and bands before the gate
    double threshold = 0.015;  // noise gate: a gained level at or below it is silence
    double attack = 0.325;     // seconds, while the smoothed level rises
    double release = 0.86;     // seconds, while it falls
    std::optional<double> idle; // level of the resting glow
    double breatheDuration = 5.2; // seconds per breath of the resting glow
    bool bands = true;            // the lobes follow the low, mid and high bands
    std::optional<double> scale;
    std::optional<double> reach;
    std::optional<double> spread;
    std::optional<double> flow;
    std::optional<double> bend;
    std::optional<double> bandStrength;
    std::optional<double> bandWidth;
    std::optional<double> brightness;
    std::optional<double> saturation;
    std::optional<double> strength;    // overall intensity, 0...1
    std::optional<double> hueRange;    // degrees of the slow hue swing
    std::optional<double> hueDuration; // seconds per hue swing
    std::optional<std::vector<VoiceGlowColor>> colors; // replace the palette position by position
    double moodStrength = 1.0;  // how far mood colours may take over, 0...1
    double moodSmoothing = 0.3; // seconds, while the mood amount rises
    double moodRelease = 0.8;   // seconds, while it falls
    VoiceMoodPalette moodPalette = VoiceMoodPalette::standard();
};
