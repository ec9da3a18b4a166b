#pragma once

#include "VoiceGlowConfig.h"
#include "VoiceGlowFrame.h"

#include <QRectF>
#include <QSizeF>

#include <array>

// One frame of the glow as the fragment shader reads it: the four
// "voiceGlowLayer" evaluations (inner, stroke, bloom and the bloom's mask) and
// the band, packed in the shader's uniform layout (std140, all vec4). Lengths
// are in points.
struct VoiceGlowShaderData {
    using Vec4 = std::array<float, 4>;

    Vec4 area{};                     // width, height, corner radius, top (nothing is drawn above it)
    Vec4 lengths{};                  // 28 x scale, 9 x scale, layer tone, unused
    std::array<Vec4, 42> lobes{};    // inner, stroke, bloom: 7 lobes of (x, y, width, height), (r, g, b, alpha)
    std::array<Vec4, 3> layers{};    // inner, stroke, bloom: (fade, opacity, kind, 1)
    std::array<Vec4, 6> masks{};     // inner, stroke, bloom mask: (x, y, width, height), (shape, shape, 0, 0)
    std::array<Vec4, 3> highlight{}; // (x, y, width, height), (r, g, b, shape 0), (shape 1, 2, 3, 0)
    Vec4 bloom{};                    // blur radius, opacity after the mask, band opacity, unused
    Vec4 band{};                     // first x, last x, stroke alpha (0: no strokes), line width
    Vec4 band2{};                    // half core, share of each end fade, reach of the strokes, unused
    std::array<Vec4, 15> bandY{};    // the 57 heights of the curve, evenly spaced from first to last x
    std::array<Vec4, 8> strands{};   // per strand: (r, g, b, alpha), (dx, dy, 0, 0)
    Vec4 glowColor{};                // colour of the band's glow pass
    std::array<Vec4, 4> wash{};      // (alpha, radius, height, blur), (x, y, 0, 0), stops, opacities

    static VoiceGlowShaderData make(const VoiceGlowFrame &frame, const VoiceGlowConfig &config, QSizeF size);

    // The part of the area outside which the shader draws nothing at all (by
    // the same bounds its formulas have), so that only it need be drawn. Empty
    // when nothing shows.
    QRectF drawn() const;
};

static_assert(sizeof(VoiceGlowShaderData) == 87 * 16, "the shader's uniform layout");
