/*
 * Turns one engine frame and the resolved configuration into the numbers a painter needs for the
 * band: the curve, the strokes that follow it and the wash beneath. Nothing is drawn or changed
 * here, so the three results can be asked for in any order. Strand colours pass through the
 * frame's colour matrix; the wash carries only opacities.
 */
#include "VoiceGlowBand.h"

#include "OKLab.h"

#include <algorithm>
#include <cmath>

const VoiceGlowBand::Look &VoiceGlowBand::Look::of(bool dark)
{
    static const Look darkLook{{255, 255, 255}, {255, 70, 80}, {90, 255, 150}, {80, 140, 255}, 0.42};
    static const Look lightLook{{197, 139, 255}, {255, 122, 182}, {126, 196, 255}, {45, 255, 171}, 0.4};
    return dark ? darkLook : lightLook;
}

// Frame and configuration are held by reference, so both must outlive this object.
VoiceGlowBand::VoiceGlowBand(const VoiceGlowFrame &frame, const VoiceGlowConfig &config, QSizeF size)
    : frame_(frame)
    , config_(config)
    , cw_(size.width())
    , ch_(size.height())
{
}

std::vector<QPointF> VoiceGlowBand::points() const
{
    const VoiceGeometry &g = config_.g;
    const double halfSpan = 170 * g.rangeWidth * frame_.w * frame_.maskWidth;
    const double centreX = cw_ / 2 + frame_.cx * frame_.w;
    const double depth = std::min((64 * g.rangeHeight * frame_.h + frame_.lift) * g.bandPosition,
                                  0.82 * ch_ * std::min(g.scale, 1.0));
    const double m = std::min(4 * frame_.morph, 1.0);
    // The tails ease away as the frame morphs and are gone from a morph of 0.25 on; at 0.125, m is
    // 0.5 and half of bandTail is left.
    const double tail = (1 - m * m * (3 - 2 * m)) * g.bandTail;
    const double r = std::max(0.0, std::min({config_.cornerRadius, cw_ / 2, ch_ / 2}));
    double start = centreX - halfSpan;
    double end = centreX + halfSpan;
    double overflow = 0;
    if (tail > 0.001) {
        start = -g.bandTailOverflow;
        end = cw_ + g.bandTailOverflow;
        overflow = g.bandTailOverflow;
    }
    const double baseY = ch_ - g.bandOffset;

    std::vector<QPointF> out;
    out.reserve(pointCount);
    for (int i = 0; i < pointCount; ++i) {
        const double x = start + i * (end - start) / (pointCount - 1);
        const double dx = x - centreX;
        const double u = std::clamp(halfSpan >= 1 ? dx / halfSpan : dx, -1.0, 1.0);
        const double side = (x < centreX ? centreX : cw_ - centreX) + overflow;
        const double k = u < 0 ? 1 - g.bandSkew : 1 + g.bandSkew;
        const double width = std::max(k * g.bandSpread, 0.05);
        const double e = std::exp(-std::pow(1 / width, g.bandCurve));
        // Subtracting e, the curve's value at |u| = 1, and rescaling makes the bell 1 at the
        // centre and 0 at the ends of the span, so it meets the base line without a step.
        double bell = std::max((std::exp(-std::pow(std::abs(u) / width, g.bandCurve)) - e) / (1 - e), 0.0);
        if (tail > 0 && side > 0) {
            const double tailStart = side * std::clamp(g.bandTailPosition, 0.0, 0.98);
            if (std::abs(dx) > tailStart) {
                double q = std::abs(dx) - tailStart;
                if (side - tailStart >= 1)
                    q /= side - tailStart;
                q = std::min(q, 1.0);
                bell += std::pow(q, std::max(g.bandTailCurve, 0.5)) * tail;
            }
        }
        double c = 0;
        if (frame_.morph > 0 && r > 0) {
            const double d = std::min(cw_ - x, x);
            // Height of the rounded corner at distance d from the nearer side: r = 10 and d = 4
            // give 10 - sqrt(100 - 36) = 2. Points beyond the sides take the full r.
            c = d >= r ? 0 : d <= 0 ? r : r - std::sqrt(std::max(r * r - (r - d) * (r - d), 0.0));
            c *= frame_.morph;
        }
        out.emplace_back(x, baseY - bell * depth - c);
    }
    return out;
}

VoiceColorMatrix::Rgb VoiceGlowBand::fringe(int index, const std::array<double, 3> &color) const
{
    VoiceGlowColor c{color[0], color[1], color[2]};
    // The engine fills moodColors only while a mood shows, hence the size check. Even a full mood
    // tints only three quarters of the way.
    if (frame_.moodAmount > 0.001 && size_t(index) < frame_.moodColors.size())
        c = OKLab(c).mixed(OKLab(frame_.moodColors[size_t(index)]), 0.75 * frame_.moodAmount).color();
    return VoiceColorMatrix::apply(frame_.colorMatrix, c);
}

VoiceGlowBand::Strokes VoiceGlowBand::strokes() const
{
    const VoiceGeometry &g = config_.g;
    Strokes out;
    const double alpha = std::min(g.bandStrength * 0.6 * frame_.bendA, 1.0);
    // bendA is 0 when the geometry has no bend, so the result then stays invisible.
    if (alpha < 0.005 || !(g.bandWidth > 0))
        return out;
    const Look &look = Look::of(config_.dark);
    out.visible = true;
    out.a = alpha * look.alphaFactor;
    out.lineWidth = (1 + 0.35 * frame_.level) * g.bandWidth * 14;
    out.halfCore = g.bandWidth * 1.75;
    const double ab = g.bandAberration * (0.35 + 0.65 * frame_.level);
    const double s = g.scale;
    out.tailFade = g.bandTail > 0 ? 0.015 : 0.18;
    const VoiceGlowColor core{look.core[0], look.core[1], look.core[2]};
    out.glowColor = VoiceColorMatrix::apply(frame_.colorMatrix, core);
    const double ox = 4 * ab * s;
    // The constant 4 keeps the strands apart vertically even with no aberration; the outer two
    // shift in opposite directions around the core strand.
    const double oy = (12 * ab + 4) * s;
    out.strands = {{
        {fringe(1, look.fringeA), 1.0, ox, -oy},
        {fringe(0, look.fringeB), 0.55, 0.35 * ox, -0.35 * oy},
        {fringe(2, look.fringeC), 1.0, -ox, oy},
        {out.glowColor, 0.9, 0, 0},
    }};
    return out;
}

VoiceGlowBand::CoreWash VoiceGlowBand::coreWash() const
{
    const VoiceGeometry &g = config_.g;
    CoreWash out;
    if (!(g.coreLight > 0))
        return out;
    const double cl = std::min(g.coreLight, 3.0);
    // Up to 1, coreLight only raises the gain; its second and third units also widen the wash and
    // push the stops outward. For 2.5, e1 = 1 and e2 = 0.5, so the stops are 0, 0.585, 0.725 and
    // 0.9.
    const double e1 = std::clamp(cl - 1, 0.0, 1.0);
    const double e2 = std::clamp(cl - 2, 0.0, 1.0);
    const double e = e1 + e2;
    const double gain = (1.6 + 1.4 * e) * frame_.glow * std::min(cl, 1.0);
    out.alpha = frame_.presence * std::min(gain, 1.0);
    out.radius = g.coreLightWidth * 120 * (1 + 0.3 * e) * g.scale * frame_.w;
    out.height = frame_.lift + frame_.h * g.scale * (1 + 0.3 * e) * 70 * g.coreLightHeight;
    if (!(out.alpha > 0.005) || !(out.radius > 0) || !(out.height > 0))
        return out;
    out.visible = true;
    out.centre = QPointF(cw_ / 2 + frame_.w * frame_.cx, ch_ + frame_.cy);
    out.blur = std::max(g.glowSize * 8, 0.5);
    out.stops = {0, (45 * e1 + 27 * e2) / 100, (40 + 25 * e1 + 15 * e2) / 100, (72 + 14 * e1 + 8 * e2) / 100};
    out.opacity = {1, 1, std::min(0.55 + 0.35 * e1 + 0.1 * e2, 1.0), 0};
    return out;
}
