/*
 * Turns a mood into seven colours by mixing four corner lists in two steps, first along valence
 * and then along arousal. The caller's dark or light choice selects the set of corners, and the
 * mixing is the same for both.
 */
#include "VoiceMoodPalette.h"

#include <algorithm>
#include <initializer_list>

namespace {

std::vector<VoiceGlowColor> list(std::initializer_list<uint32_t> hex)
{
    std::vector<VoiceGlowColor> out;
    for (uint32_t value : hex)
        out.push_back(VoiceGlowColor::rgb(value));
    return out;
}

} // namespace

const VoiceMoodPalette &VoiceMoodPalette::standard()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const VoiceMoodPalette palette{
        .dark = {
            .happy = list({0x46E678, 0x96EB46, 0x28D7A5, 0xBEF050, 0x3CDC64, 0x1EC38C, 0x78E65A}),
            .angry = list({0xFF3237, 0xFF553C, 0xEB1E50, 0xFF412D, 0xF02864, 0xFF644B, 0xD71E32}),
            .sad = list({0xC81E3C, 0xE12D4B, 0xB41946, 0xD22837, 0xBE1E5A, 0xE63C50, 0xAA1432}),
            .calm = list({0x3CD2C8, 0x5AC8FF, 0x50E6AA, 0x28B4D7, 0x78DCEB, 0x32C8A0, 0x64BEF0}),
        },
        .light = {
            .happy = list({0x1EAF4B, 0x64B919, 0x14A078, 0x8CBE1E, 0x19A53C, 0x0F9164, 0x50AF2D}),
            .angry = list({0xDC1E28, 0xE63C23, 0xCD1441, 0xE12D1E, 0xD21955, 0xE64B32, 0xB91428}),
            .sad = list({0xB41932, 0xC8283C, 0xA0143C, 0xBE232D, 0xAA194B, 0xCD3241, 0x910F28}),
            .calm = list({0x14A5A0, 0x2896DC, 0x1EAF82, 0x1487AF, 0x3CA5C8, 0x199B7D, 0x3291CD}),
        },
    };
    return palette;
}

std::array<OKLab, 7> VoiceMoodPalette::colors(double valence, double arousal, bool isDark) const
{
    const Corners &corners = isDark ? dark : light;
    // Valence beyond ±0.35 is already fully at one side. The smoothstep below eases the passage
    // between: valence -0.175 gives 0.25, then 0.0625 * 2.5 = 0.156, while 0 stays at 0.5.
    double t = std::clamp((valence + 0.35) / 0.7, 0.0, 1.0);
    t = t * t * (3 - 2 * t);
    const double e = std::clamp(arousal, 0.0, 1.0);
    auto at = [](const std::vector<VoiceGlowColor> &colors, size_t i) {
        // An empty list cannot colour anything: it counts as black.
        return colors.empty() ? OKLab(VoiceGlowColor{}) : OKLab(colors[i % colors.size()]);
    };
    std::array<OKLab, 7> out;
    for (size_t i = 0; i < out.size(); ++i) {
        // Both rows use the same `t`; arousal 0 then gives `low` alone and 1 gives `high` alone.
        const OKLab low = at(corners.sad, i).mixed(at(corners.calm, i), t);
        const OKLab high = at(corners.angry, i).mixed(at(corners.happy, i), t);
        out[i] = low.mixed(high, e);
    }
    return out;
}
