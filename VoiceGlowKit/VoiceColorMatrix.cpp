/*
 * Folds hue rotation, brightness and saturation into one matrix and applies it to colours, so that
 * a colour is clamped once at the end and not between the steps.
 */
#include "VoiceColorMatrix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

VoiceColorMatrix::Matrix VoiceColorMatrix::composed(double hueDegrees, double brightness, double saturation)
{
    const double theta = hueDegrees * std::numbers::pi / 180;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // 0.213, 0.715 and 0.072 weigh red, green and blue by luminance. At 0 degrees this is the
    // identity, up to rounding.
    const Matrix hue = {
        0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928,
        0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283,
        0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072,
    };
    const double v = saturation;
    // v = 1 gives the identity; v = 0 makes the three rows equal, which yields grey.
    const Matrix sat = {
        0.213 + 0.787 * v, 0.715 - 0.715 * v, 0.072 - 0.072 * v,
        0.213 - 0.213 * v, 0.715 + 0.285 * v, 0.072 - 0.072 * v,
        0.213 - 0.213 * v, 0.715 - 0.715 * v, 0.072 + 0.928 * v,
    };
    Matrix out{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            // Saturation stands on the left and so acts after the hue rotation; swapping the two
            // would change the result.
            for (int k = 0; k < 3; ++k)
                sum += sat[row * 3 + k] * brightness * hue[k * 3 + col];
            out[row * 3 + col] = sum;
        }
    }
    return out;
}

VoiceColorMatrix::Rgb VoiceColorMatrix::apply(const Matrix &m, const VoiceGlowColor &color)
{
    const double v[3] = {color.r / 255, color.g / 255, color.b / 255};
    Rgb out{};
    for (int row = 0; row < 3; ++row)
        out[row] = float(std::clamp(m[row * 3] * v[0] + m[row * 3 + 1] * v[1] + m[row * 3 + 2] * v[2], 0.0, 1.0));
    return out;
}
