#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

// A colour with red, green and blue on the 0...255 scale (not 0...1).
struct VoiceGlowColor {
    double r = 0;
    double g = 0;
    double b = 0;

    // From 0xRRGGBB.
    static constexpr VoiceGlowColor rgb(uint32_t hex)
    {
        return {double((hex >> 16) & 0xff), double((hex >> 8) & 0xff), double(hex & 0xff)};
    }
    // From "#RRGGBB", "RRGGBB", "#RGB" or "RGB", with spaces and tabs around
    // it; anything else gives no colour.
    static std::optional<VoiceGlowColor> fromHex(QStringView text);

    friend constexpr bool operator==(const VoiceGlowColor &, const VoiceGlowColor &) = default;
};
