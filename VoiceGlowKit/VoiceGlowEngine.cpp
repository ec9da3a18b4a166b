/*
 * Advances the glow by one display frame per call of step and returns the values to draw it with.
 * Time, presence, level, bands, flow phase and mood persist between calls, so each frame builds on
 * the last. Raw levels are gated, then smoothed, then combined with breathing and gathering into
 * one glow value, gv, that drives width, height, brightness and flow speed. The order matters:
 * later stages read what earlier ones have just updated.
 */
#include "VoiceGlowEngine.h"

#include "OKLab.h"
#include "VoiceGlowStyle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// Exponential smoothing, which does not depend on the frame rate for a steady target: two steps of
// dt / 2 end where one of dt does. With dt equal to tau, about 63% of the gap closes.
double approach(double old, double target, double tau, double dt)
{
    return old + (target - old) * (1 - std::exp(-dt / std::max(tau, 0.001)));
}

double smooth(double x)
{
    return x * x * (3 - 2 * x);
}

} // namespace

// Silences everything up to the threshold and compresses the rest: with a threshold of 0.2, an
// input of 0.6 gives 0.777 / 0.950, about 0.82.
double VoiceGlowEngine::gate(double x, double threshold)
{
    if (x <= threshold)
        return 0;
    // 1 - e^-3, so that x = 1 maps to 1.
    const double full = 0.950212931632136;
    return std::clamp((1 - std::exp(-3 * (x - threshold) / std::max(1 - threshold, 0.001))) / full, 0.0, 1.0);
}

double VoiceGlowEngine::cornerDrop(double x, double width, double r, double inset)
{
    const double d = std::min(width - x, x) - inset;
    if (r <= 0 || d >= r)
        return 0;
    if (d <= 0)
        return r;
    return r - std::sqrt(std::max(r * r - (r - d) * (r - d), 0.0));
}

VoiceGlowFrame VoiceGlowEngine::step(double time, const VoiceGlowInput &input, const VoiceGlowConfig &config,
                                     QSizeF size)
{
    const VoiceGeometry &g = config.g;
    const VoiceGlowOptions &options = config.options;
    const bool reduced = config.reducedMotion;
    const double width = size.width();
    const double height = size.height();

    // 1. Frame time: a stall resumes smoothly, a clock that goes back freezes.
    double dt = 1.0 / 60;
    if (lastTime)
        dt = std::min(std::max(time - *lastTime, 0.0), 0.05);
    // Stored even when the clock has gone back, so that the next step measures from the new time
    // instead of staying frozen.
    lastTime = time;
    t += dt;

    // 2. Presence: 0.6 s to appear, 0.5 s to vanish.
    presence = input.active ? std::min(presence + dt / 0.6, 1.0) : std::max(presence - 2 * dt, 0.0);

    // 3. Source level and band targets: a meter's real bands are amplified; a
    // plain level drives synthetic ones.
    double h;
    std::array<double, 3> targets;
    if (input.bands) {
        h = input.level * 5 * options.sensitivity;
        for (size_t i = 0; i < 3; ++i)
            targets[i] = (*input.bands)[i] * 1.7 * options.sensitivity;
    } else {
        h = std::clamp(input.level, 0.0, 1.0);
        // The first band follows the level itself; the others waver between 0.44 and 1 and between
        // 0.2 and 1 of it, at different speeds.
        targets = {h, h * (0.72 + 0.28 * std::sin(9.1 * t)), h * (0.6 + 0.4 * std::sin(13.7 * t + 2))};
    }

    // 4. Level.
    const double u = gate(h, options.threshold);
    level = approach(level, u, level < u ? options.attack : options.release, dt);

    // 5. Bands.
    for (size_t i = 0; i < 3; ++i) {
        const double target = gate(targets[i], 0.6 * options.threshold);
        bands[i] = approach(bands[i], target, bands[i] < target ? options.attack : 1.15 * options.release, dt);
    }

    // 6. Motion.
    const VoiceGlowMotion &motion = input.motion;
    const double period = 252 * g.lobeSpacing;
    const double gather = motion.gather;
    const double offsetPx = reduced ? 0 : motion.offset * period * 0.5;
    const double breath =
        reduced ? 0.5 : 0.5 + 0.5 * std::sin(twoPi * t / std::max(options.breatheDuration, 0.2));

    // 7. Glow value.
    const double idle = std::clamp(options.idle.value_or(g.idle), 0.0, 1.0);
    // Idle breathing fills part of the room above the level: level 0.2, idle 0.5 and breath 0.5
    // give 0.2 + 0.8 * 0.25 = 0.4.
    const double restingLevel = level + (1 - level) * idle * breath;
    const double m = std::clamp((gather - 0.25) / 0.75, 0.0, 1.0);
    // The held level counts only once gather passes 0.25, and the maximum below means it can raise
    // the glow but not dim it.
    const double held = motion.heldLevel * smooth(m);
    const double gv = std::max(restingLevel, held);

    // 8. Width scale.
    const double wScale = (1 + 0.3 * gather * motion.stretch) * (0.85 + g.spread * gv);

    // 9. Flow.
    if (g.flow != 0 && !reduced)
        phase = std::fmod(std::fmod(phase + dt * g.flow * gv, period) + period, period);

    // 10. Corner geometry.
    const double r = std::max(0.0, std::min({height / 2, width / 2, config.cornerRadius}));
    const double inset = g.scale * 30 * wScale;
    const double centreDrop = cornerDrop(width / 2 + offsetPx * wScale, width, r, 1.4 * inset);

    VoiceGlowFrame frame;

    // 11. Lobes.
    for (size_t i = 0; i < VoiceGlowStyle::lobes.size(); ++i) {
        const VoiceGlowStyle::Lobe &lobe = VoiceGlowStyle::lobes[i];
        // Wraps the lobe into one period centred on 0. fmod keeps the sign of its dividend, so a
        // negative result needs a period added. With a period of 252, position 150 becomes 276,
        // then 24, then -102.
        double s = std::fmod(lobe.x * g.lobeSpacing + phase + period / 2, period);
        if (s < 0)
            s += period;
        s -= period / 2;
        frame.lobeX[i] = (1 - 0.6 * gather) * s;
        const double amplitude = options.bands ? 0.6 + 0.7 * bands[size_t(lobe.band)] : 1.0;
        // Lobes fade toward the ends of the period, which hides their jump from one end to the
        // other; for a period of 252 about 6% is left there.
        const double q = s / (4 + period / 2);
        frame.lobeL[i] = std::max(1 - q * q, 0.0) * amplitude;
        frame.lobeY[i] = -cornerDrop(width / 2 + (frame.lobeX[i] + offsetPx) * wScale, width, r, inset)
            * motion.cornerFollow * gather;
    }

    // 12. Mood.
    const double moodTau = std::max(options.moodSmoothing, 0.02);
    const double k = std::exp(-dt / moodTau);
    const double conf = input.mood ? input.mood->confidence : 0.0;
    // Without confidence, valence and arousal keep their last values, so the tint fades out in its
    // own colours instead of drifting to neutral.
    if (conf > 0) {
        const double rate = std::min(conf / 0.15, 1.0) * (1 - k);
        moodValence += (input.mood->valence - moodValence) * rate;
        moodArousal += (input.mood->arousal - moodArousal) * rate;
    }
    // Confidence up to 0.15 shows no mood; 0.575 gives half the strength.
    const double moodTarget = std::clamp(options.moodStrength, 0.0, 1.0) * std::max((conf - 0.15) / 0.85, 0.0);
    moodAmount = approach(moodAmount, moodTarget,
                          moodTarget > moodAmount ? moodTau : std::max(options.moodRelease, 0.02), dt);

    // 13. Hue swing, calmer while a mood shows.
    const double range = options.hueRange ? std::max(*options.hueRange, 0.0) : (config.dark ? 24.0 : 40.0);
    const double swingRange = (1 - 0.7 * moodAmount) * range;
    double swing = 0;
    if (config.colorVariant != VoiceGlowColorVariant::mono && !reduced && swingRange != 0) {
        const double huePeriod =
            options.hueDuration ? std::max(*options.hueDuration, 0.5) : (config.dark ? 12.0 : 8.5);
        swing = -swingRange * std::cos(twoPi * t / huePeriod);
    }

    // 14. Colour matrix.
    const double hue = (config.dark ? 0.0 : 5.0) + swing;
    const double brightness = options.brightness.value_or(g.brightness.value_or(config.dark ? 1.1 : 0.95));
    const double saturation = options.saturation.value_or(g.saturation.value_or(config.dark ? 1.2 : 1.6));
    frame.colorMatrix = VoiceColorMatrix::composed(hue, brightness, saturation);

    // 15. Mood colours.
    std::array<OKLab, 7> moodLab{};
    // VoiceGlowBand::fringe tests the same 0.001; keep the two in step, as moodColors stays empty
    // below it.
    const bool moodShows = moodAmount > 0.001;
    if (moodShows) {
        moodLab = options.moodPalette.colors(moodValence, moodArousal, config.dark);
        frame.moodColors.reserve(moodLab.size());
        for (const OKLab &c : moodLab)
            frame.moodColors.push_back(c.color());
    }

    // 16. Lobe colours.
    const std::vector<VoiceGlowColor> base = config.baseColors();
    for (size_t j = 0; j < frame.colors.size(); ++j) {
        VoiceGlowColor c = base[j % base.size()];
        // Mixed before the matrix is applied, so hue, brightness and saturation act on the mood
        // colours too.
        if (moodShows)
            c = OKLab(c).mixed(moodLab[j], moodAmount).color();
        frame.colors[j] = VoiceColorMatrix::apply(frame.colorMatrix, c);
    }

    // 17. The frame.
    frame.level = level;
    frame.presence = smooth(presence);
    frame.glow = 0.15 + 0.85 * gv;
    frame.h = 0.5 + g.reach * gv;
    frame.w = wScale;
    frame.cx = offsetPx;
    frame.cy = -centreDrop * motion.cornerFollow * gather;
    frame.maskWidth = 1 - 0.45 * gather;
    // A negative bend counts as none: lift and bendA are both 0, and the band's strokes disappear.
    frame.lift = std::max(g.bend, 0.0) * gv;
    frame.bendA = g.bend > 0 ? std::min(gv, 1.0) : 0.0;
    frame.morph = gather;
    frame.mood = VoiceMood(moodValence, moodArousal, moodAmount);
    frame.moodAmount = moodAmount;
    return frame;
}
