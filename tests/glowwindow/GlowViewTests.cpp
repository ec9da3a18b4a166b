/*
 * Checks how the glow view turns its properties into the input and options of the drawing, by
 * setting them and reading back what it would use. Script values stand in for what QML passes, so
 * wrong types, missing fields and throwing functions are covered as well as good values. Each test
 * makes its own view and needs no order among them.
 */
#include "TestMain.h"

#include "VoiceGlowKit/VoiceGlow.h"
#include "VoiceGlowKit/VoiceMeter.h"

#include <QJSEngine>
#include <QtTest>

// The glow view's choice of inputs and its options, without a window.
class GlowViewTests : public QObject {
    Q_OBJECT
private slots:
    void levelComesFromTheProviderElseTheFixedLevel()
    {
        // Declared before the glow, so the engine outlives the script function the glow calls.
        QJSEngine js;
        VoiceGlow glow;
        glow.setLevel(0.25);
        QCOMPARE(glow.input().level, 0.25);
        QVERIFY(!glow.input().bands);

        glow.setLevelProvider(js.evaluate(QStringLiteral("(function () { return 0.7 })")));
        QCOMPARE(glow.input().level, 0.7);
        // A meter that is not running gives nothing: the provider still counts.
        VoiceMeter meter;
        glow.setMeter(&meter);
        QCOMPARE(glow.input().level, 0.7);
        QVERIFY(!glow.input().bands);
        // A provider that returns nonsense or throws reads as silence.
        glow.setLevelProvider(js.evaluate(QStringLiteral("(function () { return 0 / 0 })")));
        QCOMPARE(glow.input().level, 0.0);
        glow.setLevelProvider(js.evaluate(QStringLiteral("(function () { throw new Error('no') })")));
        QCOMPARE(glow.input().level, 0.0);
    }

    void motionAndMoodAreReadAndClamped()
    {
        QJSEngine js;
        VoiceGlow glow;
        QCOMPARE(glow.input().motion, VoiceGlowMotion::rest);
        glow.setMotion(js.evaluate(
            QStringLiteral("(function () { return { gather: 2, offset: -3, stretch: 0.5, heldLevel: 'x' } })")));
        // Gather 2 comes down to 1, while text and the missing last field read as 0. The expected
        // offset is also built from -3, so this compares it with what the constructor makes of -3
        // and proves no particular bound.
        QCOMPARE(glow.input().motion, VoiceGlowMotion(1, -3, 0.5, 0, 0));
        QVERIFY(!glow.input().mood);
        glow.setMood(QVariantMap{{"valence", 3}, {"arousal", 0.5}, {"confidence", 0.9}});
        // Only valence is out of range here: 3 becomes 1, the others pass unchanged.
        QCOMPARE(glow.input().mood, std::optional(VoiceMood(1, 0.5, 0.9)));
        glow.setMood(QVariant());
        QVERIFY(!glow.input().mood);
        glow.setActive(true);
        QVERIFY(glow.input().active);
        QVERIFY(glow.running());
    }

    void themeAutoFollowsTheEnvironment()
    {
        VoiceGlow glow;
        glow.setTheme(QStringLiteral("auto"));
        glow.setEnvironmentDark(false);
        QVERIFY(!glow.isDark());
        glow.setEnvironmentDark(true);
        QVERIFY(glow.isDark());
        glow.setTheme(QStringLiteral("light"));
        QVERIFY(!glow.isDark());
        glow.setTheme(QStringLiteral("Light")); // not a theme: kept as it was
        QCOMPARE(glow.theme(), QStringLiteral("light"));
    }

    void optionsAreReadByFieldName()
    {
        const VoiceGlowOptions o = VoiceGlow::optionsFrom({
            {"idle", 0.35},
            {"scale", 2.6},
            {"saturation", 2},
            {"bands", false},
            {"release", 0.5},
            {"colors", QStringList{"#fff", "not a colour", "#102030"}},
            {"threshold", "0.2"}, // text: skipped
            {"nonsense", 1},
        });
        QCOMPARE(o.idle, std::optional(0.35));
        QCOMPARE(o.scale, std::optional(2.6));
        QCOMPARE(o.saturation, std::optional(2.0));
        QVERIFY(!o.bands);
        QCOMPARE(o.release, 0.5);
        // The skipped text leaves the threshold at the value it has when no option is given.
        QCOMPARE(o.threshold, 0.015);
        QVERIFY(o.colors);
        // The invalid entry is dropped rather than replaced, so two of three colours remain and
        // the last is still #102030.
        QCOMPARE(o.colors->size(), size_t(2));
        QCOMPARE(o.colors->back(), VoiceGlowColor::rgb(0x102030));
        // An option that is not named stays unset, which differs from being set to zero.
        QVERIFY(!o.strength);
    }
};

QH_TEST(GlowViewTests)
#include "GlowViewTests.moc"
