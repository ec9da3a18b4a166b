#pragma once

#include "VoiceColorMatrix.h"
#include "VoiceGlowConfig.h"
#include "VoiceGlowFrame.h"

#include <QSizeF>

#include <array>
#include <vector>

// The look values of the layer stack that differ between a dark and a light
// background.
struct VoiceGlowLook {
    double strokeGain;
    double innerGain;
    double bloomGain;
    double bloomLobeAlpha;
    double highlightGrey; // all three channels, 0...255
    double layerTone;
    double strengthDefault;
    double highlightSpotWidth;
    std::array<double, 4> highlightShape;

    static const VoiceGlowLook &of(bool dark);
};

// One evaluation of the shader function "voiceGlowLayer": its kind (0 stroke,
// 1 inner, 2 bloom, 3 the bloom's mask) and its four float arrays. An array
// that would be empty holds the one value 0.
struct VoiceGlowLayerCall {
    int kind = 0;
    std::vector<float> lobes;     // 8 floats per lobe: centre x, y, width, height, red, green, blue, alpha
    std::vector<float> highlight; // centre x, y, width, height, red, green, blue, four shape values
    std::vector<float> mask;      // centre x, y, width, height, two shape values
    std::array<float, 11> parameters{}; // kind, corner radius, 1, fade, two lengths, highlight colour, tone, opacity
};

// The glow's layers for one frame: inner glow, stroke and blurred bloom (with
// a mask of its own), under the band. Everything here is in points.
class VoiceGlowLayers {
public:
    VoiceGlowLayers(const VoiceGlowFrame &frame, const VoiceGlowConfig &config, QSizeF size);

    double strength() const { return strength_; }
    double base() const { return base_; }
    double fade() const { return fade_; }
    double bloomFade() const { return bloomFade_; }

    VoiceGlowLayerCall inner() const;
    VoiceGlowLayerCall stroke() const;
    VoiceGlowLayerCall bloom() const;   // layer opacity 1; bloomOpacity() applies after the mask
    VoiceGlowLayerCall bloomMask() const;
    double bloomBlur() const;
    double bloomOpacity() const;
    double bandOpacity() const;

    std::vector<float> lobes(double alpha, double sw, double sh, double y) const;
    std::vector<float> highlight() const;
    VoiceColorMatrix::Rgb highlightColor() const;

    // x rounded to the nearest whole number, halves away from zero.
    static double rnd(double x);

private:
    VoiceGlowLayerCall call(int kind, std::vector<float> lobes, std::vector<float> highlight, std::vector<float> mask,
                            double fade, double opacity) const;
    std::vector<float> mask(double width, double height, double shape0, double shape1) const;

    const VoiceGlowFrame &frame_;
    const VoiceGlowConfig &config_;
    const VoiceGlowLook &look_;
    double width_;
    double height_;
    double strength_;
    double mono_;
    double base_;
    double fade_;
    double bloomFade_;
};
