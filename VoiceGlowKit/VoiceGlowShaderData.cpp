/*
 * Packs one frame into the shader's uniform layout and works out which part of the area it can
 * touch. make() gathers the layer calls and the band, and lowers `top` with each part that reaches
 * higher, so that the final value bounds them all. drawn() later reads the packed values back to
 * find the sideways extent, and joins it with that top into one rectangle. Both rely on the same
 * slot order: inner, stroke, bloom. Since y grows downward, a smaller `top` is higher up.
 */
#include "VoiceGlowShaderData.h"

#include "VoiceGlowBand.h"
#include "VoiceGlowLayers.h"

#include <algorithm>
#include <cmath>

namespace {

// Splits each lobe's 8 floats into two vec4s from slot `first` on, and raises the bound to the
// lobe's upper edge. A lobe centred at y 200 with height 40 and a blur of 10 reaches up to 170.
void copyLobes(const VoiceGlowLayerCall &call, std::array<VoiceGlowShaderData::Vec4, 42> &lobes, size_t first,
               float &top, float blur)
{
    for (size_t i = 0; i < 7; ++i) {
        const float *lobe = call.lobes.data() + i * 8;
        lobes[first + i * 2] = {lobe[0], lobe[1], lobe[2], lobe[3]};
        lobes[first + i * 2 + 1] = {lobe[4], lobe[5], lobe[6], lobe[7]};
        top = std::min(top, lobe[1] - lobe[3] / 2 - blur);
    }
}

} // namespace

VoiceGlowShaderData VoiceGlowShaderData::make(const VoiceGlowFrame &frame, const VoiceGlowConfig &config,
                                              QSizeF size)
{
    VoiceGlowShaderData d;
    const VoiceGlowLayers layers(frame, config, size);
    const VoiceGlowBand band(frame, config, size);
    float top = float(size.height());

    const VoiceGlowLayerCall calls[3] = {layers.inner(), layers.stroke(), layers.bloom()};
    const float blur = float(layers.bloomBlur());
    for (size_t c = 0; c < 3; ++c) {
        // Seven lobes of two vec4s make 14 slots per layer, so the bloom starts at 28. Only the
        // bloom is blurred, so only its bound is widened.
        copyLobes(calls[c], d.lobes, c * 14, top, c == 2 ? blur : 0.0f);
        d.layers[c] = {calls[c].parameters[3], calls[c].parameters[10], float(calls[c].kind), 1};
    }
    // bloom() has no mask of its own, just the single 0 that stands for an empty array, so the
    // third mask must come from bloomMask().
    const VoiceGlowLayerCall maskCalls[3] = {calls[0], calls[1], layers.bloomMask()};
    for (size_t m = 0; m < 3; ++m) {
        const std::vector<float> &mask = maskCalls[m].mask;
        d.masks[m * 2] = {mask[0], mask[1], mask[2], mask[3]};
        d.masks[m * 2 + 1] = {mask[4], mask[5], 0, 0};
    }
    const std::vector<float> &h = calls[1].highlight;
    d.highlight = {{{h[0], h[1], h[2], h[3]}, {h[4], h[5], h[6], h[7]}, {h[8], h[9], h[10], 0}}};
    top = std::min(top, h[1] - h[3] / 2);

    // The corner radius, lengths and tone read here do not depend on the layer, so the stroke's
    // copy serves all three.
    const std::array<float, 11> &p = calls[1].parameters;
    d.area = {float(size.width()), float(size.height()), p[1], 0};
    d.lengths = {p[4], p[5], p[9], 0};
    d.bloom = {blur, float(layers.bloomOpacity()), float(layers.bandOpacity()), 0};

    const std::vector<QPointF> points = band.points();
    const VoiceGlowBand::Strokes strokes = band.strokes();
    d.band = {float(points.front().x()), float(points.back().x()), strokes.visible ? float(strokes.a) : 0.0f,
              float(strokes.lineWidth)};
    d.band2 = {float(strokes.halfCore), float(strokes.tailFade), 0, 0};
    float reach = 0;
    float curveTop = float(size.height());
    for (size_t i = 0; i < points.size(); ++i) {
        // Four heights to a vec4: the last of the 57 points, index 56, lands in bandY[14][0].
        d.bandY[i / 4][i % 4] = float(points[i].y());
        curveTop = std::min(curveTop, float(points[i].y()));
    }
    if (strokes.visible) {
        for (size_t s = 0; s < 4; ++s) {
            const VoiceGlowBand::Strand &strand = strokes.strands[s];
            d.strands[s * 2] = {strand.color[0], strand.color[1], strand.color[2], float(strand.alpha)};
            d.strands[s * 2 + 1] = {float(strand.dx), float(strand.dy), 0, 0};
            // The farthest that a strand is shifted from the curve, in any direction.
            reach = std::max(reach, std::hypot(float(strand.dx), float(strand.dy)));
        }
        d.glowColor = {strokes.glowColor[0], strokes.glowColor[1], strokes.glowColor[2], 0};
        // The widest stroke's half width and three of its blur's spreads.
        const float spread = float(2.2 * strokes.lineWidth / 2 + 3 * 1.5 * strokes.halfCore);
        // A line width of 2 and a half core of 4 give a spread of 2.2 + 18 = 20.2 points; with a
        // reach of 3 the strokes may rise 23.2 above the curve's highest point.
        top = std::min(top, curveTop - reach - spread);
        // Beyond this distance from the curve no stroke adds anything visible.
        d.band2[2] = reach + spread;
    }
    const VoiceGlowBand::CoreWash wash = band.coreWash();
    if (wash.visible) {
        d.wash = {{{float(wash.alpha), float(wash.radius), float(wash.height), float(wash.blur)},
                   {float(wash.centre.x()), float(wash.centre.y()), 0, 0},
                   {float(wash.stops[0]), float(wash.stops[1]), float(wash.stops[2]), float(wash.stops[3])},
                   {float(wash.opacity[0]), float(wash.opacity[1]), float(wash.opacity[2]), float(wash.opacity[3])}}};
        // The wash counts from the lower of the curve's highest point and its own upper edge, then
        // 1.5 blurs further up.
        top = std::min(top, std::max(curveTop, float(wash.centre.y() - wash.height)) - float(1.5 * wash.blur));
    }
    // Must come last, once all parts have lowered `top`. The result can be negative when the glow
    // is taller than the area; drawn() clamps it.
    d.area[3] = std::floor(top - 2);
    return d;
}

namespace {

// A span [from, to] along x; empty when to < from.
struct Span {
    // Starts inverted, so that the first |= simply takes over the other span.
    float from = std::numeric_limits<float>::max();
    float to = std::numeric_limits<float>::lowest();

    bool empty() const { return to < from; }
    Span &operator|=(const Span &other)
    {
        from = std::min(from, other.from);
        to = std::max(to, other.to);
        return *this;
    }
    // Spans that do not meet give an inverted result, which counts as empty: [0, 10] and [20, 30]
    // give [20, 10].
    Span operator&(const Span &other) const { return {std::max(from, other.from), std::min(to, other.to)}; }
};

Span around(float centre, float reach)
{
    return {centre - reach, centre + reach};
}

// A layer's seven lobes: each adds nothing outside its box, widened by the blur.
Span lobeSpan(const std::array<VoiceGlowShaderData::Vec4, 42> &lobes, size_t layer, float blur)
{
    Span span;
    for (size_t i = 0; i < 7; ++i) {
        const VoiceGlowShaderData::Vec4 &g = lobes[(layer * 7 + i) * 2];
        // Lobes with no alpha are skipped. The second entry is a full width, hence the half, while
        // maskSpan() takes its width as it is.
        if (lobes[(layer * 7 + i) * 2 + 1][3] > 0)
            span |= around(g[0], std::max(g[2] * 0.5f + blur, 0.001f));
    }
    return span;
}

// A mask covers nothing where its ellipse's distance reaches 1: its width is
// the ellipse's half axis.
Span maskSpan(const std::array<VoiceGlowShaderData::Vec4, 6> &masks, size_t mask)
{
    const VoiceGlowShaderData::Vec4 &g = masks[mask * 2];
    return around(g[0], std::max(g[2], 0.001f));
}

} // namespace

// Joins the sideways spans of the parts with a positive opacity; a layer shows only where its
// lobes and its mask overlap. The rectangle runs from the stored top down to the area's bottom
// edge.
QRectF VoiceGlowShaderData::drawn() const
{
    Span span;
    if (layers[0][1] > 0)
        span |= lobeSpan(lobes, 0, 0) & maskSpan(masks, 0);
    if (layers[1][1] > 0) {
        span |= lobeSpan(lobes, 1, 0) & maskSpan(masks, 1);
        // The highlight's spot ends where its shape's last stop or its ellipse does.
        const Vec4 &h = highlight[0];
        // Not cut by the stroke's mask. A spot 30 wide whose last stop is 0.65 reaches 15 points
        // to each side; a last stop above 1 would widen it.
        span |= around(h[0], std::max(h[2] * 0.5f, 0.001f) * std::max(1.0f, highlight[2][2]));
    }
    // Tests the opacity applied after the mask, because the bloom's own layer opacity is fixed at
    // 1.
    if (bloom[1] > 0)
        span |= lobeSpan(lobes, 2, bloom[0]) & maskSpan(masks, 2);
    if (bloom[2] > 0) {
        // The strokes fade to nothing at the curve's ends; the wash past its
        // last stop.
        if (band[2] > 0)
            span |= Span{band[0], band[1]};
        // A radius of 100 with a last stop of 0.8 reaches 80 points to each side.
        if (wash[0][0] > 0)
            span |= around(wash[1][0], std::max(wash[0][1], 0.001f) * wash[2][3]);
    }
    const float width = area[0];
    const float height = area[1];
    // Two points of margin for the edges' antialiasing.
    span = Span{std::floor(span.from - 2), std::ceil(span.to + 2)} & Span{0, width};
    const float top = std::clamp(area[3], 0.0f, height);
    // When no part contributed, the span is still inverted after the margin and the clipping, so
    // the result is an empty rectangle.
    if (span.empty() || top >= height)
        return {};
    return QRectF(span.from, top, span.to - span.from, height - top);
}
