#pragma once

#include "VoiceGlowColor.h"

// A colour in the OKLab space: lightness and two opponent axes. Glow colours
// are mixed here, where equal steps look equal.
struct OKLab {
    double l = 0;
    double a = 0;
    double b = 0;

    constexpr OKLab() = default;
    constexpr OKLab(double l, double a, double b)
        : l(l)
        , a(a)
        , b(b)
    {
    }
    // From sRGB on the 0...255 scale (not clamped).
    explicit OKLab(const VoiceGlowColor &color);

    // Back to sRGB on the 0...255 scale, each linear channel clamped to 0...1
    // first, not rounded.
    VoiceGlowColor color() const;

    // The point `amount` of the way from this colour to `other`.
    constexpr OKLab mixed(const OKLab &other, double amount) const
    {
        return {l + (other.l - l) * amount, a + (other.a - a) * amount, b + (other.b - b) * amount};
    }

    friend constexpr bool operator==(const OKLab &, const OKLab &) = default;
};
