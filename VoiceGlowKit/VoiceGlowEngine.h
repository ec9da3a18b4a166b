#pragma once

#include "VoiceGlowConfig.h"
#include "VoiceGlowFrame.h"

#include <QSizeF>

#include <array>
#include <optional>

// Turns each display frame's raw inputs into smoothed, shaped values: the gated
// voice level and bands, the presence that fades the glow in and out, the
// flowing phase of the lobes, an animation clock and the smoothed mood.
class VoiceGlowEngine {
public:
    // `time` is seconds on a steadily increasing clock; `size` the drawing area
    // in points.
    VoiceGlowFrame step(double time, const VoiceGlowInput &input, const VoiceGlowConfig &config, QSizeF size);

    double level = 0;
    std::array<double, 3> bands{};
    double phase = 0; // points, in [0, lobe period)
    double t = 0;     // the sum of all frame steps
    std::optional<double> lastTime;
    double presence = 0;
    double moodValence = 0;
    double moodArousal = 0.3;
    double moodAmount = 0;

    // 0 at or below the threshold, rising steeply above it and reaching 1 at 1.
    static double gate(double x, double threshold);
    // How far a point at `x` must rise to stay inside a rounded rectangle of
    // corner radius `r` and width `width`, `inset` points from its sides.
    static double cornerDrop(double x, double width, double r, double inset);
};
