/*
 * Bundles the resolved geometry with the caller's settings, and works out the colours the lobes
 * start from.
 */
#include "VoiceGlowConfig.h"

#include "VoiceGlowStyle.h"

VoiceGlowConfig VoiceGlowConfig::resolve(VoiceGlowType type, bool dark, const VoiceGlowOptions &options,
                                         VoiceGlowColorVariant colorVariant, double cornerRadius, bool reducedMotion)
{
    return {VoiceGeometry::resolve(type, dark, options), options, dark, colorVariant, cornerRadius, reducedMotion};
}

std::vector<VoiceGlowColor> VoiceGlowConfig::baseColors() const
{
    const auto palette = VoiceGlowStyle::palette(colorVariant, dark);
    std::vector<VoiceGlowColor> out(palette.begin(), palette.end());
    // A short list replaces only the first palette entries, and surplus colours are ignored, so
    // the length stays fixed.
    if (options.colors) {
        for (size_t i = 0; i < out.size() && i < options.colors->size(); ++i)
            out[i] = (*options.colors)[i];
    }
    return out;
}
