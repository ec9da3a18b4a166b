#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

// The kind of glow; it selects the geometry tunables and nothing else.
enum class VoiceGlowType { standard, pill, mobile };

// The background the glow is drawn for; `automatic` ("auto") follows the
// desktop's colour scheme.
enum class VoiceGlowTheme { dark, light, automatic };

// The palette of the glow's base colours.
enum class VoiceGlowColorVariant { colorful, mono, ocean, sunset, forest, candy, ice, gold };

// The raw names of each enumeration's cases, in declaration order. Raw names
// are exact and case-sensitive.
template<typename E>
struct VoiceGlowRawValues;
template<>
struct VoiceGlowRawValues<VoiceGlowType> {
    static constexpr std::array<std::string_view, 3> names = {"standard", "pill", "mobile"};
};
template<>
struct VoiceGlowRawValues<VoiceGlowTheme> {
    static constexpr std::array<std::string_view, 3> names = {"dark", "light", "auto"};
};
template<>
struct VoiceGlowRawValues<VoiceGlowColorVariant> {
    static constexpr std::array<std::string_view, 8> names = {"colorful", "mono",   "ocean", "sunset",
                                                              "forest",   "candy", "ice",   "gold"};
};

template<typename E>
constexpr std::string_view rawValue(E value)
{
    return VoiceGlowRawValues<E>::names[size_t(value)];
}

template<typename E>
constexpr std::optional<E> fromRawValue(std::string_view text)
{
    const auto &names = VoiceGlowRawValues<E>::names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text)
            return E(i);
    }
    return std::nullopt;
}

template<typename E>
constexpr auto allCases()
{
    std::array<E, VoiceGlowRawValues<E>::names.size()> cases{};
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i] = E(i);
    return cases;
}

// An estimate of the speaker's mood: valence -1 (negative) ... 1 (positive),
// arousal 0 (calm) ... 1 (excited), confidence 0 (no information) ... 1.
struct VoiceMood {
    double valence = 0;
    double arousal = 0.3;
    double confidence = 0;

    // The neutral mood.
    constexpr VoiceMood() = default;
    // Stores the values clamped to their ranges (direct field writes are not).
    constexpr VoiceMood(double valence, double arousal, double confidence)
        : valence(std::clamp(valence, -1.0, 1.0))
        , arousal(std::clamp(arousal, 0.0, 1.0))
        , confidence(std::clamp(confidence, 0.0, 1.0))
    {
    }

    static const VoiceMood neutral;
    static const VoiceMood happy;
    static const VoiceMood angry;
    static const VoiceMood sad;
    static const VoiceMood calm;

    // Merges an estimate from the sound of the voice (`tone`) with one from the
    // words (`meaning`), each weighted by its confidence; `meaningWeight`
    // favours the words for valence and the voice for arousal. A missing
    // estimate takes part as the neutral mood.
    static VoiceMood blend(std::optional<VoiceMood> tone, std::optional<VoiceMood> meaning, double meaningWeight);

    friend constexpr bool operator==(const VoiceMood &, const VoiceMood &) = default;
};

inline constexpr VoiceMood VoiceMood::neutral{0, 0.3, 0};
inline constexpr VoiceMood VoiceMood::happy{0.8, 0.75, 1};
inline constexpr VoiceMood VoiceMood::angry{-0.75, 0.85, 1};
inline constexpr VoiceMood VoiceMood::sad{-0.7, 0.15, 1};
inline constexpr VoiceMood VoiceMood::calm{0.6, 0.15, 1};

// A caller's per-frame motion of the glow: how far it gathers toward a point,
// the sideways offset of that point (unbounded), a stretch, a level held while
// gathered and how closely the centre follows the rounded corners.
struct VoiceGlowMotion {
    double gather = 0;
    double offset = 0;
    double stretch = 0;
    double heldLevel = 0;
    double cornerFollow = 0;

    constexpr VoiceGlowMotion() = default;
    // Stores `offset` as it is and the other four clamped to 0...1.
    constexpr VoiceGlowMotion(double gather, double offset, double stretch, double heldLevel, double cornerFollow)
        : gather(std::clamp(gather, 0.0, 1.0))
        , offset(offset)
        , stretch(std::clamp(stretch, 0.0, 1.0))
        , heldLevel(std::clamp(heldLevel, 0.0, 1.0))
        , cornerFollow(std::clamp(cornerFollow, 0.0, 1.0))
    {
    }

    static const VoiceGlowMotion rest;

    friend constexpr bool operator==(const VoiceGlowMotion &, const VoiceGlowMotion &) = default;
};

inline constexpr VoiceGlowMotion VoiceGlowMotion::rest{};
