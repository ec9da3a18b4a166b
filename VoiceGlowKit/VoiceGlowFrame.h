#pragma once

#include "VoiceColorMatrix.h"
#include "VoiceGlowColor.h"
#include "VoiceGlowTypes.h"

#include <array>
#include <optional>
#include <vector>

// The inputs of one display frame.
struct VoiceGlowInput {
    double level = 0;                            // raw level of this frame
    std::optional<std::array<double, 3>> bands;  // low, mid, high; only from a meter
    VoiceGlowMotion motion;
    bool active = false; // the conversation is live
    std::optional<VoiceMood> mood;
};

// What to draw in one frame: the engine's smoothed and shaped values.
struct VoiceGlowFrame {
    double level = 0;
    double presence = 0;   // eased, 0...1: overall visibility
    double glow = 0.4;     // intensity, 0.15...1
    double h = 0.8;        // vertical scale of the glow shapes
    double w = 1.0;        // horizontal scale of the glow shapes
    double cx = 0;         // sideways offset of the centre, points before w
    double cy = 0;         // vertical offset of the centre, points (negative is up)
    double maskWidth = 1.0; // narrowing of the masks and the band
    double lift = 0;       // extra height of the masks, the band and the core light, points
    double bendA = 0;      // strength of the band, 0...1
    double morph = 0;      // the motion's gather
    std::array<double, 7> lobeX{};
    std::array<double, 7> lobeL = {1, 1, 1, 1, 1, 1, 1};
    std::array<double, 7> lobeY{};
    std::array<VoiceColorMatrix::Rgb, 7> colors{};
    VoiceColorMatrix::Matrix colorMatrix = VoiceColorMatrix::identity;
    VoiceMood mood;
    double moodAmount = 0;
    std::vector<VoiceGlowColor> moodColors; // empty when no mood shows
};
