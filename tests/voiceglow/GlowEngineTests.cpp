/*
 * Steps VoiceGlowEngine through fixed clock times and inputs and compares the frames and the
 * engine's state with closed-form results. The engine carries its clock, level, bands, presence,
 * flow phase and mood from one step to the next, so the order of step calls matters and each
 * scenario starts with a fresh engine. Its first step counts 1/60 s whatever time it is given;
 * tests either add that to the expected time or use it up with a step that changes nothing. Static
 * helpers such as gate and cornerDrop are tested directly with tables of values.
 */
#include "TestMain.h"

#include "VoiceGlowKit/VoiceGlowEngine.h"
#include "VoiceGlowKit/VoiceGlowStyle.h"

#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

const QSizeF area(800, 500);

VoiceGlowConfig config(VoiceGlowOptions options = {}, VoiceGlowType type = VoiceGlowType::standard, bool dark = true,
                       bool reducedMotion = false, double cornerRadius = 16)
{
    return VoiceGlowConfig::resolve(type, dark, options, VoiceGlowColorVariant::colorful, cornerRadius,
                                    reducedMotion);
}

// A missing mood is not the same as a neutral one: without a mood the engine holds the last mood
// values and only fades their strength. Bands and motion keep their defaults; tests that need them
// set them on the result.
VoiceGlowInput input(double level, bool active = true, std::optional<VoiceMood> mood = std::nullopt)
{
    VoiceGlowInput in;
    in.level = level;
    in.active = active;
    in.mood = mood;
    return in;
}

bool near(double a, double b, double eps = 1e-9)
{
    // A NaN on either side compares false, so it fails the check.
    return std::abs(a - b) < eps;
}

// A macro rather than a function, so that a failure returns from the test slot itself and the
// message shows the expression's text. Arguments appear more than once in the expansion and must
// have no side effects.
#define QH_NEAR(actual, expected, eps)                                                                                \
    QVERIFY2(near(actual, expected, eps),                                                                             \
             qPrintable(QStringLiteral("%1 is %2, expected %3").arg(#actual).arg(actual, 0, 'g', 12).arg(expected, 0, 'g', 12)))

} // namespace

// The per-frame engine: smoothing, presence, lobes, mood and colours for fixed
// sequences of inputs and frame times.
class GlowEngineTests : public QObject {
    Q_OBJECT
private slots:
    void gateMapsLevelsAboveTheThreshold_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("expected");
        QTest::newRow("at the threshold") << 0.015 << 0.015 << 0.0;
        QTest::newRow("below it") << 0.01 << 0.015 << 0.0;
        QTest::newRow("full level, no threshold") << 1.0 << 0.0 << 1.0;
        // The position above the threshold, n, is shaped by (1 - e^-3n) / (1 - e^-3), which lifts
        // quiet levels: n = 0.5 gives about 0.818.
        QTest::newRow("half level") << 0.5 << 0.0 << (1 - std::exp(-1.5)) / (1 - std::exp(-3));
        QTest::newRow("above full is clamped") << 2.0 << 0.1 << 1.0;
        // The range above the threshold would be 0 here; with 0.001 in its place, 0.0005 / 0.001
        // is again n = 0.5.
        QTest::newRow("threshold of 1 divides by 0.001") << 1.0005 << 1.0 << (1 - std::exp(-1.5)) / (1 - std::exp(-3));
    }

    void gateMapsLevelsAboveTheThreshold()
    {
        QFETCH(double, x);
        QFETCH(double, threshold);
        QFETCH(double, expected);
        QH_NEAR(VoiceGlowEngine::gate(x, threshold), expected, 1e-12);
    }

    // A steady full input moves the level 1 - e^-1 of the way in `attack`
    // seconds whatever the frame rate; stalls count 0.05 s, a clock going back
    // counts nothing; the first step counts 1/60 s.
    void levelRisesWithAttackWhateverTheFrameTimes_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<double>("expected");
        QList<double> at40, at20, stalls, backwards, twice;
        // First step counts 1/60; the rest make up 0.5 s minus that.
        for (int i = 0; i <= 20; ++i)
            at40 << 100 + i * 0.025;
        // Ten gaps of 0.05 s add up to the same 0.5 s as twenty of 0.025 s. Exponential steps
        // multiply, so only the total time matters and both rows expect the same level.
        for (int i = 0; i <= 10; ++i)
            at20 << 100 + i * 0.05;
        // The gaps of 2 s and 3 s count 0.05 s each, and with the eight ordinary gaps after them
        // make ten, again 0.5 s.
        stalls << 100 << 102 << 105 << 105.05 << 105.1 << 105.15 << 105.2 << 105.25 << 105.3 << 105.35 << 105.4;
        // The jump to 99 counts nothing but does move the engine's clock back; otherwise the two
        // steps after it would count nothing either. That leaves three gaps of 0.05 s.
        backwards << 100 << 100.05 << 99 << 99.05 << 99.1;
        twice << 100 << 100.05 << 100.05 << 100.1;
        const double first = 1.0 / 60;
        QTest::newRow("40 frames a second") << at40 << 1 - std::exp(-(first + 0.5) / 0.5);
        QTest::newRow("20 frames a second") << at20 << 1 - std::exp(-(first + 0.5) / 0.5);
        QTest::newRow("stalls capped at 0.05 s") << stalls << 1 - std::exp(-(first + 0.5) / 0.5);
        QTest::newRow("clock going back counts nothing") << backwards << 1 - std::exp(-(first + 0.15) / 0.5);
        QTest::newRow("same time twice") << twice << 1 - std::exp(-(first + 0.1) / 0.5);
        QTest::newRow("one time constant") << QList<double>{7} << 1 - std::exp(-first / 0.5);
    }

    void levelRisesWithAttackWhateverTheFrameTimes()
    {
        QFETCH(QList<double>, times);
        QFETCH(double, expected);
        VoiceGlowOptions options;
        options.attack = 0.5;
        options.threshold = 0;
        const VoiceGlowConfig c = config(options);
        VoiceGlowEngine engine;
        VoiceGlowFrame frame;
        for (double time : times)
            frame = engine.step(time, input(1), c, area);
        QH_NEAR(frame.level, expected, 1e-12);
        // The last time is stored as given, even when it is earlier than one before it.
        QCOMPARE(engine.lastTime, std::optional(times.back()));
    }

    void levelFallsWithReleaseAndBandsFollowTheirOwnTimes()
    {
        VoiceGlowOptions options;
        options.attack = 0.5;
        options.release = 0.4;
        options.threshold = 0;
        const VoiceGlowConfig c = config(options);
        VoiceGlowEngine engine;
        // This step also uses up the 1/60 s of a first step, so the loops below count exact time.
        engine.step(0, input(0), c, area); // nothing to rise to: stays 0
        QCOMPARE(engine.level, 0.0);
        double time = 0;
        // 20 x 0.025 s is one attack time, which takes the level to about 0.632.
        for (int i = 0; i < 20; ++i)
            engine.step(time += 0.025, input(1), c, area);
        const double risen = 1 - std::exp(-1.0);
        QH_NEAR(engine.level, risen, 1e-12);
        // The low band's synthetic target is the level itself.
        QH_NEAR(engine.bands[0], risen, 1e-12);
        // 8 x 0.05 s is one release time: the level falls to about 0.233, while the slower band is
        // still at about 0.265.
        for (int i = 0; i < 8; ++i)
            engine.step(time += 0.05, input(0), c, area);
        QH_NEAR(engine.level, risen * std::exp(-1.0), 1e-12);
        // Bands fall 1.15 times slower than the level.
        QH_NEAR(engine.bands[0], risen * std::exp(-0.4 / (1.15 * 0.4)), 1e-12);
    }

    void meterLevelsAreAmplifiedAndGatedWithTheirBands()
    {
        VoiceGlowOptions options;
        // Even the 1/60 s of the first step is over 160 time constants, so what remains of the old
        // value is far below the tolerance.
        options.attack = 0.0001; // the smoothed values reach their targets in one step
        const VoiceGlowConfig c = config(options);
        VoiceGlowEngine engine;
        VoiceGlowInput in = input(0.01);
        // With bands present the level is multiplied by 5 x 3.1, giving 0.155, and the low band by
        // 1.7 x 3.1, giving 0.527. Bands are gated at 0.6 of the threshold of 0.015, which is
        // 0.009.
        in.bands = std::array<double, 3>{0.1, 0.0015, 0.5};
        engine.step(0, in, c, area);
        QH_NEAR(engine.level, VoiceGlowEngine::gate(0.01 * 5 * 3.1, 0.015), 1e-6);
        QH_NEAR(engine.bands[0], VoiceGlowEngine::gate(0.1 * 1.7 * 3.1, 0.009), 1e-6);
        QCOMPARE(engine.bands[1], 0.0); // 0.0079 is under 0.6 x the threshold
        QH_NEAR(engine.bands[2], 1.0, 1e-6);
        // A plain level above 1 is clamped before the gate.
        VoiceGlowEngine plain;
        plain.step(0, input(5), c, area);
        QH_NEAR(plain.level, VoiceGlowEngine::gate(1, 0.015), 1e-6);
    }

    void presenceFadesInOverAndOutOverItsTimes()
    {
        const VoiceGlowConfig c = config();
        VoiceGlowEngine idle;
        double time = 0;
        VoiceGlowFrame frame;
        // Presence follows the active flag, not the level: a level of 0.5 does not bring the glow
        // in while inactive.
        for (int i = 0; i < 30; ++i)
            frame = idle.step(time += 0.02, input(0.5, false), c, area);
        QCOMPARE(frame.presence, 0.0);

        VoiceGlowEngine engine;
        time = 0;
        frame = engine.step(time, input(0, true), c, area);
        for (int i = 0; i < 10; ++i)
            frame = engine.step(time += 0.025, input(0, true), c, area);
        // A linear ramp over 0.6 s, eased by smoothstep: p is about 0.444 and shows as about
        // 0.417. The level is 0 throughout, so silence does not hold the fade back.
        double p = (1.0 / 60 + 0.25) / 0.6;
        QH_NEAR(frame.presence, p * p * (3 - 2 * p), 1e-12);
        // Another 0.5 s takes the ramp past its end. It has to stop at 1, or the fade out below
        // would start late.
        for (int i = 0; i < 20; ++i)
            frame = engine.step(time += 0.025, input(0, true), c, area);
        QCOMPARE(frame.presence, 1.0);
        for (int i = 0; i < 8; ++i)
            frame = engine.step(time += 0.025, input(0, false), c, area);
        // Fading out takes 0.5 s, so 0.2 s removes 0.4 of the ramp; p = 0.6 shows as 0.648.
        p = 1 - 2 * 0.2;
        QH_NEAR(frame.presence, p * p * (3 - 2 * p), 1e-12);
        // 0.35 s more makes 0.55 s in all, longer than the fade, so presence must stop at exactly
        // 0.
        for (int i = 0; i < 7; ++i)
            frame = engine.step(time += 0.05, input(0, false), c, area);
        QCOMPARE(engine.presence, 0.0);
        QCOMPARE(frame.presence, 0.0);
    }

    void reducedMotionHoldsTheGlowStill()
    {
        // The sideways offset of 0.8 is there to be ignored: the same input moves cx once motion
        // is allowed.
        VoiceGlowMotion motion(0, 0.8, 0, 0, 0);
        VoiceGlowInput in = input(0);
        in.motion = motion;
        const VoiceGlowConfig still = config({}, VoiceGlowType::standard, true, true);
        VoiceGlowEngine engine;
        VoiceGlowFrame frame;
        for (int i = 0; i < 40; ++i)
            frame = engine.step(i * 0.05, in, still, area);
        // Silence at half the idle level, no flow, no offset, no hue swing.
        QH_NEAR(frame.glow, 0.15 + 0.85 * 0.18 * 0.5, 1e-12);
        QCOMPARE(engine.phase, 0.0);
        QCOMPARE(frame.cx, 0.0);
        const auto expected = VoiceColorMatrix::composed(0, 1.15, 1.2);
        for (size_t i = 0; i < 9; ++i)
            QH_NEAR(frame.colorMatrix[i], expected[i], 1e-12);

        // Moving: the breath, the flow and the sideways offset all show.
        VoiceGlowEngine moving;
        const VoiceGlowConfig free = config();
        for (int i = 0; i < 40; ++i)
            frame = moving.step(i * 0.05, in, free, area);
        // The engine's own elapsed time, not the clock: 1/60 s for the first step plus 39 gaps. At
        // about 1.97 s the breath is about 0.846 and the hue swing about -12.4 degrees, both well
        // away from their values in the still case.
        const double t = 1.0 / 60 + 39 * 0.05;
        const double breath = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / 5.2);
        QH_NEAR(frame.glow, 0.15 + 0.85 * 0.18 * breath, 1e-12);
        QVERIFY(moving.phase > 0);
        QH_NEAR(frame.cx, 0.8 * 252 * 0.85 * 0.5, 1e-9);
        const double swing = -24 * std::cos(2 * std::numbers::pi * t / 12);
        const auto swung = VoiceColorMatrix::composed(swing, 1.15, 1.2);
        for (size_t i = 0; i < 9; ++i)
            QH_NEAR(frame.colorMatrix[i], swung[i], 1e-12);
    }

    void lobesFlowWithinOnePeriod()
    {
        VoiceGlowOptions options;
        options.threshold = 0;
        options.attack = 0.0001;
        // No idle glow and no bands, so the level alone drives the lobes and the expected values
        // need no breath term.
        options.idle = 0.0;
        options.bands = false;
        const VoiceGlowConfig c = config(options);
        VoiceGlowEngine engine;
        VoiceGlowFrame frame;
        const double period = 252 * 0.85;
        for (int i = 0; i < 200; ++i)
            frame = engine.step(i * 0.05, input(1), c, area);
        // Full level: gv 1, so 48 points a second over 1/60 + 199 x 0.05 s.
        const double travelled = 48 * (1.0 / 60 + 199 * 0.05);
        // 48 x 9.9667 s is 478.4 points; less two periods of 214.2 that leaves 50. The phase wraps
        // rather than growing without limit.
        QH_NEAR(engine.phase, std::fmod(travelled, period), 1e-6);
        for (size_t i = 0; i < 7; ++i) {
            const double x = VoiceGlowStyle::lobes[i].x * 0.85 + engine.phase;
            double s = std::fmod(x + period / 2, period);
            // fmod keeps the sign of its argument, so a negative remainder needs one period added
            // before centring. For example, x = -200 gives -92.9, then 121.3, then 14.2, which is
            // x plus one period.
            s = (s < 0 ? s + period : s) - period / 2;
            QH_NEAR(frame.lobeX[i], s, 1e-9);
            QVERIFY(frame.lobeX[i] >= -period / 2 && frame.lobeX[i] < period / 2);
            // At the wrap q is 107.1 / 111.1, so a lobe has faded to about 0.07 by the time it
            // jumps from one edge to the other.
            const double q = s / (4 + period / 2);
            QH_NEAR(frame.lobeL[i], 1 - q * q, 1e-9); // bands off: amplitude 1
        }
        QH_NEAR(frame.h, 0.5 + 1.2, 1e-9);
        QH_NEAR(frame.w, 0.85 + 1.05, 1e-9);
        QH_NEAR(frame.lift, 60.0, 1e-9);
        QCOMPARE(frame.bendA, 1.0);
    }

    void cornerDropFollowsTheRoundedCorner_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("r");
        QTest::addColumn<double>("inset");
        QTest::addColumn<double>("expected");
        QTest::newRow("no radius") << 0.0 << 400.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("past the corner") << 30.0 << 400.0 << 20.0 << 5.0 << 0.0;
        // The corner is a quarter circle, so the drop is r - sqrt(r^2 - (r - x)^2): at x = 10 that
        // is 20 - sqrt(400 - 100), about 2.68.
        QTest::newRow("in the corner") << 10.0 << 400.0 << 20.0 << 0.0 << 20 - std::sqrt(300.0);
        // Measured from the nearer side: 395 is 5 from the right edge, so the distance to the
        // circle's centre is 15.
        QTest::newRow("right side") << 395.0 << 400.0 << 20.0 << 0.0 << 20 - std::sqrt(400.0 - 225);
        // A point the inset has not reached yet gets the full radius as its drop.
        QTest::newRow("inside the inset") << 10.0 << 400.0 << 20.0 << 12.0 << 20.0;
    }

    void cornerDropFollowsTheRoundedCorner()
    {
        QFETCH(double, x);
        QFETCH(double, width);
        QFETCH(double, r);
        QFETCH(double, inset);
        QFETCH(double, expected);
        QH_NEAR(VoiceGlowEngine::cornerDrop(x, width, r, inset), expected, 1e-12);
    }

    void cornerRadiusIsLimitedToTheSmallerHalf()
    {
        VoiceGlowOptions options;
        options.spread = 0.0; // width scale 0.85, inset 25.5
        const VoiceGlowConfig c = config(options, VoiceGlowType::standard, true, true, 1000);
        VoiceGlowEngine engine;
        VoiceGlowInput in = input(0);
        in.motion = VoiceGlowMotion(1, 0, 0, 0, 1);
        // Half the 40 point width limits the radius of 1000 to 20. The inset of 25.5 is more than
        // half the width, so every point across it lies inside the inset and drops by the full 20,
        // shown as a negative y.
        const VoiceGlowFrame frame = engine.step(0, in, c, QSizeF(40, 1000));
        QCOMPARE(frame.lobeY[0], -20.0);
        QCOMPARE(frame.cy, -20.0);
        QCOMPARE(frame.maskWidth, 0.55);
        QCOMPARE(frame.morph, 1.0);
    }

    // Mood colours come in with moodSmoothing, follow a change of mood from
    // where they are, and leave with moodRelease.
    void moodChangesMidFade()
    {
        const VoiceGlowConfig c = config();
        VoiceGlowEngine engine;
        double time = 0;
        // Without a mood this step changes no mood value and uses up the 1/60 s of a first step.
        // The 12 x 0.025 s of each loop below is then exactly one moodSmoothing time of 0.3 s.
        VoiceGlowFrame frame = engine.step(time, input(0), c, area);
        QVERIFY(frame.moodColors.empty());
        QCOMPARE(frame.mood, VoiceMood::neutral);
        for (int i = 0; i < 12; ++i)
            frame = engine.step(time += 0.025, input(0, true, VoiceMood::happy), c, area);
        const double e1 = std::exp(-1.0);
        QH_NEAR(frame.moodAmount, 1 - e1, 1e-12);
        // From neutral (valence 0, arousal 0.3) towards happy (0.8, 0.75): after one time constant
        // valence is about 0.506 and arousal about 0.584.
        QH_NEAR(frame.mood.valence, 0.8 * (1 - e1), 1e-12);
        QH_NEAR(frame.mood.arousal, 0.3 + 0.45 * (1 - e1), 1e-12);
        QCOMPARE(frame.moodColors.size(), size_t(7));
        const double valence = frame.mood.valence;
        for (int i = 0; i < 12; ++i)
            frame = engine.step(time += 0.025, input(0, true, VoiceMood::angry), c, area);
        // The new mood starts from the valence already reached, not from neutral, and ends near
        // -0.288. The amount keeps rising through the change, to 1 - e^-2, so the tint does not
        // dip between moods.
        QH_NEAR(frame.mood.valence, -0.75 + (valence + 0.75) * e1, 1e-12);
        QH_NEAR(frame.moodAmount, 1 - e1 * e1, 1e-12);
        const double amount = frame.moodAmount;
        const double angryValence = frame.mood.valence;
        // 16 x 0.05 s is one moodRelease time of 0.8 s. Only the strength fades; sending valence
        // back to neutral as well would shift the tint's hue while it leaves.
        for (int i = 0; i < 16; ++i)
            frame = engine.step(time += 0.05, input(0), c, area);
        QH_NEAR(frame.moodAmount, amount * e1, 1e-12);
        QH_NEAR(frame.mood.valence, angryValence, 1e-12); // no mood: held where it was
        QH_NEAR(frame.mood.confidence, amount * e1, 1e-12);

        // Confidence 0.15: full rate for the mood itself, but no tint.
        VoiceGlowEngine unsure;
        frame = unsure.step(0, input(0, true, VoiceMood(0.9, 0.9, 0.15)), c, area);
        // One first step of 1/60 s at 0.3 s smoothing gives about 0.0486. A rate scaled by the
        // confidence would give far less.
        QH_NEAR(frame.mood.valence, 0.9 * (1 - std::exp(-(1.0 / 60) / 0.3)), 1e-12);
        QCOMPARE(frame.moodAmount, 0.0);
        QVERIFY(frame.moodColors.empty());
    }

    void lobeColoursGoThroughTheMoodAndTheMatrix()
    {
        VoiceGlowOptions options;
        // Nine colours for seven lobes: the surplus is dropped. They are all equal, so the checks
        // below do not depend on which colour goes to which lobe.
        options.colors = std::vector<VoiceGlowColor>(9, VoiceGlowColor{10, 20, 30});
        // Without a hue swing the matrix stays the same over time, so the one computed for the
        // first frame also holds after the 20 steps below.
        options.hueRange = 0.0;
        options.moodSmoothing = 0.0; // the mood shows in full at once
        const VoiceGlowConfig c = config(options, VoiceGlowType::standard, false);
        QCOMPARE(c.baseColors().size(), size_t(7));
        QCOMPARE(c.baseColors()[6], (VoiceGlowColor{10, 20, 30}));

        VoiceGlowEngine engine;
        VoiceGlowFrame frame = engine.step(0, input(0), c, area);
        // Light: hue turned 5 degrees, the engine's brightness and saturation.
        const auto matrix = VoiceColorMatrix::composed(5, 0.95, 1.6);
        QCOMPARE(frame.colorMatrix, matrix);
        QCOMPARE(frame.colors[3], VoiceColorMatrix::apply(matrix, {10, 20, 30}));

        for (int i = 1; i <= 20; ++i)
            frame = engine.step(i * 0.05, input(0, true, VoiceMood::calm), c, area);
        QH_NEAR(frame.moodAmount, 1.0, 1e-9);
        const auto calm = VoiceMoodPalette::standard().colors(frame.mood.valence, frame.mood.arousal, false);
        // The order matters: the base colour is mixed with the mood colour in OKLab first and the
        // matrix is applied to the result, so the tint is turned and saturated along with it.
        const VoiceGlowColor tinted = OKLab(VoiceGlowColor{10, 20, 30}).mixed(calm[2], frame.moodAmount).color();
        for (size_t k = 0; k < 3; ++k)
            QVERIFY(std::abs(frame.colors[2][k] - VoiceColorMatrix::apply(matrix, tinted)[k]) < 1e-6f);
        // The frame's mood colours are the palette's own, before the mix and the matrix.
        QCOMPARE(frame.moodColors[2], calm[2].color());
    }
};

QH_TEST(GlowEngineTests)
#include "GlowEngineTests.moc"
