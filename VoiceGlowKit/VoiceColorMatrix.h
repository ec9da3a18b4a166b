#pragma once

#include "VoiceGlowColor.h"

#include <array>

// The 3 x 3 colour matrix (row order: red, green, blue rows, acting on RGB on
// the 0...1 scale) that turns the glow's base colours into drawn colours.
namespace VoiceColorMatrix {

using Matrix = std::array<double, 9>;
using Rgb = std::array<float, 3>;

inline constexpr Matrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Saturation x (brightness x hue rotation), with the hue rotation and the
// saturation of the W3C filter effects' colour matrices.
Matrix composed(double hueDegrees, double brightness, double saturation);

// The matrix times the colour (divided by 255), each channel clamped to 0...1.
Rgb apply(const Matrix &matrix, const VoiceGlowColor &color);

} // namespace VoiceColorMatrix
