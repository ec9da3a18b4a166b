#pragma once

#include "OKLab.h"
#include "VoiceGlowColor.h"

#include <array>
#include <vector>

// Colours for the four corners of the mood plane (happy: positive and excited,
// angry: negative and excited, sad: negative and calm, calm: positive and
// calm), for a dark and for a light background. Each list holds at least one
// colour; a shorter list than seven repeats from its start, a longer one is
// used up to its seventh colour.
struct VoiceMoodPalette {
    struct Corners {
        std::vector<VoiceGlowColor> happy;
        std::vector<VoiceGlowColor> angry;
        std::vector<VoiceGlowColor> sad;
        std::vector<VoiceGlowColor> calm;

        friend bool operator==(const Corners &, const Corners &) = default;
    };

    Corners dark;
    Corners light;

    static const VoiceMoodPalette &standard();

    // The seven colours of a mood, mixed in OKLab between the corners.
    std::array<OKLab, 7> colors(double valence, double arousal, bool dark) const;

    friend bool operator==(const VoiceMoodPalette &, const VoiceMoodPalette &) = default;
};
