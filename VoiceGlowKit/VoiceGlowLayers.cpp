/*
 * Turns one frame's smoothed values and the glow's settings into the float arrays that the shader
 * function takes, one set per layer. The constructor first works out the shared factors (strength,
 * base intensity and fades), and the layer methods then combine them with the lobe table, the
 * geometry's scales and the look for a dark or light background. Each layer method goes through
 * call(), which fixes the order of the parameters. The bloom is split: its lobes, mask, blur and
 * final opacity come from separate methods, since blur and mask apply between them.
 */
#include "VoiceGlowLayers.h"

#include "VoiceGlowStyle.h"

#include <algorithm>
#include <cmath>

const VoiceGlowLook &VoiceGlowLook::of(bool dark)
{
    // Both looks are static, so the reference that a VoiceGlowLayers keeps stays valid for the
    // whole run.
    static const VoiceGlowLook darkLook{1.16, 0.47, 0.89, 0.9, 255, 0.1, 1.0, 30, {0.45, 0.30, 0.14, 0.65}};
    static const VoiceGlowLook lightLook{1.2, 0.85, 0.5, 0.7, 0, 0.08, 0.8, 40, {0.55, 0.35, 0.22, 0.70}};
    return dark ? darkLook : lightLook;
}

double VoiceGlowLayers::rnd(double x)
{
    return std::round(x);
}

// Keeps references to `frame` and `config`, so both must outlive this object.
VoiceGlowLayers::VoiceGlowLayers(const VoiceGlowFrame &frame, const VoiceGlowConfig &config, QSizeF size)
    : frame_(frame)
    , config_(config)
    , look_(VoiceGlowLook::of(config.dark))
    , width_(size.width())
    , height_(size.height())
{
    const VoiceGeometry &g = config.g;
    // The caller's strength wins over the geometry's; the look's default applies when neither is
    // set. A set value is held to 0...1, so 1.4 counts as 1.
    const std::optional<double> set = config.options.strength ? config.options.strength : g.strength;
    strength_ = set ? std::clamp(*set, 0.0, 1.0) : look_.strengthDefault;
    mono_ = config.colorVariant == VoiceGlowColorVariant::mono ? 0.6 : 1.0;
    base_ = frame.presence * frame.glow * strength_;
    // Rounded to whole percent before the limits: a softness of 1 gives 0.70 here and 0.72 for the
    // bloom, which runs two points further but also stops at 0.95.
    fade_ = std::clamp(rnd(g.softness * 70), 40.0, 95.0) / 100;
    bloomFade_ = std::min(fade_ * 100 + 2, 95.0) / 100;
}

// `sw` and `sh` scale the table's sizes, and `y` shifts the lobes down from the bottom edge. The
// rounding comes before the frame's own w, h and lobeL, so the sizes still change smoothly from
// frame to frame: a width of 74 at 0.9 becomes 67, then 67 times w.
std::vector<float> VoiceGlowLayers::lobes(double alpha, double sw, double sh, double y) const
{
    std::vector<float> out;
    out.reserve(56);
    for (size_t i = 0; i < VoiceGlowStyle::lobes.size(); ++i) {
        const VoiceGlowStyle::Lobe &lobe = VoiceGlowStyle::lobes[i];
        out.push_back(float(width_ / 2 + (frame_.lobeX[i] + frame_.cx) * frame_.w));
        out.push_back(float(height_ + y + frame_.lobeY[i]));
        out.push_back(float(frame_.w * rnd(lobe.width * sw)));
        out.push_back(float(frame_.lobeL[i] * rnd(lobe.height * sh) * frame_.h));
        out.insert(out.end(), frame_.colors[i].begin(), frame_.colors[i].end());
        out.push_back(float(alpha));
    }
    return out;
}

// The grey passes through the frame's colour matrix, so the highlight shifts with it; the identity
// matrix leaves it neutral.
VoiceColorMatrix::Rgb VoiceGlowLayers::highlightColor() const
{
    const double grey = look_.highlightGrey;
    return VoiceColorMatrix::apply(frame_.colorMatrix, {grey, grey, grey});
}

std::vector<float> VoiceGlowLayers::highlight() const
{
    const VoiceGeometry &g = config_.g;
    const VoiceColorMatrix::Rgb color = highlightColor();
    // The spot sits two points below the bottom edge before cy moves it. With coreSize 1, w 1 and
    // h 0.8 it measures 30 by 24 points on dark.
    std::vector<float> out = {
        float(width_ / 2 + frame_.cx * frame_.w),
        float(height_ + 2 + frame_.cy),
        float(look_.highlightSpotWidth * g.coreSize * frame_.w),
        float(30 * g.coreSize * frame_.h),
        color[0],
        color[1],
        color[2],
    };
    for (double shape : look_.highlightShape)
        out.push_back(float(shape));
    return out;
}

std::vector<float> VoiceGlowLayers::mask(double width, double height, double shape0, double shape1) const
{
    return {float(width_ / 2 + frame_.w * frame_.cx), float(height_ + frame_.cy), float(width), float(height),
            float(shape0), float(shape1)};
}

VoiceGlowLayerCall VoiceGlowLayers::call(int kind, std::vector<float> lobes, std::vector<float> highlight,
                                         std::vector<float> mask, double fade, double opacity) const
{
    const VoiceGeometry &g = config_.g;
    const VoiceColorMatrix::Rgb color = highlightColor();
    VoiceGlowLayerCall out;
    out.kind = kind;
    out.lobes = lobes.empty() ? std::vector<float>{0} : std::move(lobes);
    out.highlight = highlight.empty() ? std::vector<float>{0} : std::move(highlight);
    out.mask = mask.empty() ? std::vector<float>{0} : std::move(mask);
    // VoiceGlowShaderData::make reads these by position (1, 3, 4, 5, 9 and 10), so a change of
    // order must be made there too.
    out.parameters = {float(kind),         float(config_.cornerRadius), 1.0f,    float(fade),
                      float(28 * g.scale), float(9 * g.scale),          color[0], color[1],
                      color[2],            float(look_.layerTone),      float(opacity)};
    return out;
}

VoiceGlowLayerCall VoiceGlowLayers::inner() const
{
    const VoiceGeometry &g = config_.g;
    const double width = 170 * g.rangeWidth * frame_.w * frame_.maskWidth;
    // The lift is added after the scaling, so it stays in points whatever h is: 64 at h 0.8 gives
    // 51.2 plus the lift.
    const double height = 64 * g.rangeHeight * frame_.h + frame_.lift;
    return call(1,
                lobes(0.46, g.glowWidth * 0.9 * g.innerScale, g.glowHeight * 0.9 * g.innerScale * g.innerHeight, 0),
                {}, mask(width, height, 0.45, 0.3), fade_,
                std::min(look_.innerGain * base_ * mono_ * g.innerOpacity, 1.0));
}

// The only layer with a highlight. Its mask is as large as the inner glow's, with another second
// shape value, and its lobes sit two points lower.
VoiceGlowLayerCall VoiceGlowLayers::stroke() const
{
    const VoiceGeometry &g = config_.g;
    const double width = 170 * g.rangeWidth * frame_.w * frame_.maskWidth;
    const double height = 64 * g.rangeHeight * frame_.h + frame_.lift;
    return call(0, lobes(1, g.glowWidth * g.strokeScale, g.glowHeight * g.strokeScale, 2), highlight(),
                mask(width, height, 0.45, -1), fade_,
                std::min(look_.strokeGain * base_ * mono_ * g.strokeOpacity, 1.0));
}

VoiceGlowLayerCall VoiceGlowLayers::bloom() const
{
    const VoiceGeometry &g = config_.g;
    return call(2,
                lobes(look_.bloomLobeAlpha, g.glowWidth * 1.15 * g.bloomScale,
                      g.glowHeight * 1.5 * g.bloomScale * g.bloomHeight, 0),
                {}, {}, bloomFade_, 1);
}

// Only the mask array matters here; fade and opacity are neutral.
VoiceGlowLayerCall VoiceGlowLayers::bloomMask() const
{
    const VoiceGeometry &g = config_.g;
    const double width = 200 * g.rangeWidth * frame_.w * frame_.maskWidth;
    const double height = 130 * g.rangeHeight * frame_.h + frame_.lift;
    return call(3, {}, {}, mask(width, height, 0.35, -1), 1, 1);
}

double VoiceGlowLayers::bloomBlur() const
{
    // The lower limit keeps the blur radius above zero even for a glowSize of 0; a glowSize of 1
    // gives 10 points.
    return std::max(config_.g.glowSize * 10, 0.5);
}

double VoiceGlowLayers::bloomOpacity() const
{
    return std::min(look_.bloomGain * base_ * mono_ * config_.g.bloomOpacity, 1.0);
}

double VoiceGlowLayers::bandOpacity() const
{
    // Follows presence but not the frame's glow or the mono dimming, unlike the layers' opacities.
    return strength_ * frame_.presence;
}
