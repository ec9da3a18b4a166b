#pragma once

#include "VoiceGlowKit/VoiceGlowShaderData.h"

#include <array>

// The glow shader's per-pixel formulas, written again in C++: what a pixel at
// `point` (item coordinates, points) should show, premultiplied red, green,
// blue and alpha.
std::array<float, 4> glowPixel(const VoiceGlowShaderData &data, float x, float y);
