#include "VoiceGlowShaderData.h"

#include "VoiceGlowBand.h"
#include "VoiceGlowLayers.h"

#include <algorithm>
#include <cmath>

namespace {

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
        copyLobes(calls[c], d.lobes, c * 14, top, c == 2 ? blur : 0.0f);
        d.layers[c] = {calls[c].parameters[3], calls[c].parameters[10], float(calls[c].kind), 1};
    }
    const VoiceGlowLayerCall maskCalls[3] = {calls[0], calls[1], layers.bloomMask()};
    for (size_t m = 0; m < 3; ++m) {
        const std::vector<float> &mask = maskCalls[m].mask;
        d.masks[m * 2] = {mask[0], mask[1], mask[2], mask[3]};
        d.masks[m * 2 + 1] = {mask[4], mask[5], 0, 0};
    }
    const std::vector<float> &h = calls[1].highlight;
    d.highlight = {{{h[0], h[1], h[2], h[3]}, {h[4], h[5], h[6], h[7]}, {h[8], h[9], h[10], 0}}};
    top = std::min(top, h[1] - h[3] / 2);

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
        d.bandY[i / 4][i % 4] = float(points[i].y());
        curveTop = std::min(curveTop, float(points[i].y()));
    }
    if (strokes.visible) {
        for (size_t s = 0; s < 4; ++s) {
            const VoiceGlowBand::Strand &strand = strokes.strands[s];
            d.strands[s * 2] = {strand.color[0], strand.color[1], strand.color[2], float(strand.alpha)};
            d.strands[s * 2 + 1] = {float(strand.dx), float(strand.dy), 0, 0};
            reach = std::max(reach, std::hypot(float(strand.dx), float(strand.dy)));
        }
        d.glowColor = {strokes.glowColor[0], strokes.glowColor[1], strokes.glowColor[2], 0};
        // The widest stroke's half width and three of its blur's spreads.
        const float spread = float(2.2 * strokes.lineWidth / 2 + 3 * 1.5 * strokes.halfCore);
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
        top = std::min(top, std::max(curveTop, float(wash.centre.y() - wash.height)) - float(1.5 * wash.blur));
    }
    d.area[3] = std::floor(top - 2);
    return d;
}
