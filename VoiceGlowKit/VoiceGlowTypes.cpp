/*
 * Merges two mood estimates by confidence, so that an unsure one hardly moves the result.
 */
#include "VoiceGlowTypes.h"

VoiceMood VoiceMood::blend(std::optional<VoiceMood> tone, std::optional<VoiceMood> meaning, double meaningWeight)
{
    const VoiceMood t = tone.value_or(neutral);
    const VoiceMood m = meaning.value_or(neutral);
    const double tc = t.confidence;
    const double mc = m.confidence;
    if (tc + mc <= 0.001)
        return VoiceMood(m.valence, t.arousal, 0);

    const double w = std::clamp(meaningWeight, 0.0, 1.0);
    // With `w` 0.8, both confidences 1, tone valence 0.8 and meaning -0.7, valence is -0.7 * 0.8 +
    // 0.8 * 0.2 = -0.4; arousal swaps the weights.
    const double valenceDivisor = w * mc + (1 - w) * tc;
    const double valence =
        valenceDivisor > 0 ? (m.valence * w * mc + t.valence * (1 - w) * tc) / valenceDivisor : 0.0;
    const double arousalDivisor = w * tc + (1 - w) * mc;
    const double arousal =
        arousalDivisor > 0 ? (t.arousal * w * tc + m.arousal * (1 - w) * mc) / arousalDivisor : 0.3;
    return VoiceMood(valence, arousal, 1 - (1 - tc) * (1 - mc));
}
