/*
 * Pins down the inputs the glow is built from: the enum names, the mood and motion values, the
 * default options, hex colour parsing, the palettes, the lobe table and the geometry resolved for
 * each type and theme. Table-driven tests keep their rows in a slot ending in _data, which Qt Test
 * runs first and then calls the matching test once per row. Geometry starts from the type and
 * theme, takes over the options that are set, and then scales its lengths. The tests keep no state
 * between them, so each one can be run alone.
 */
#include "TestMain.h"

#include "VoiceGlowKit/VoiceGeometry.h"
#include "VoiceGlowKit/VoiceGlowColor.h"
#include "VoiceGlowKit/VoiceGlowOptions.h"
#include "VoiceGlowKit/VoiceGlowStyle.h"
#include "VoiceGlowKit/VoiceGlowTypes.h"

#include <QtTest>

#include <cstring>
#include <map>

// QTest::addColumn and QFETCH carry values through QVariant, which needs these types declared as
// metatypes. The macro must stand at global scope, before the first use in a test.
Q_DECLARE_METATYPE(VoiceGlowColorVariant)
Q_DECLARE_METATYPE(VoiceGlowType)
Q_DECLARE_METATYPE(std::optional<VoiceMood>)

// The glow's value types, palettes and geometry, cell by cell against the
// published tables.
class GlowStyleTests : public QObject {
    Q_OBJECT
private slots:
    // The names are matched exactly, including case, and the order of the cases counts as well as
    // their number: gold must stay last and sunset at index 3.
    void rawValuesAreExactAndInOrder()
    {
        QCOMPARE(allCases<VoiceGlowType>().size(), size_t(3));
        QCOMPARE(rawValue(VoiceGlowType::mobile), std::string_view("mobile"));
        QCOMPARE(fromRawValue<VoiceGlowType>("pill"), std::optional(VoiceGlowType::pill));
        QVERIFY(!fromRawValue<VoiceGlowType>("Standard"));
        // The text differs from the enumerator because auto is a C++ keyword. Both directions are
        // checked, so a name changed on one side only fails.
        QCOMPARE(rawValue(VoiceGlowTheme::automatic), std::string_view("auto"));
        QCOMPARE(fromRawValue<VoiceGlowTheme>("auto"), std::optional(VoiceGlowTheme::automatic));
        const auto variants = allCases<VoiceGlowColorVariant>();
        QCOMPARE(variants.size(), size_t(8));
        QCOMPARE(variants.back(), VoiceGlowColorVariant::gold);
        QCOMPARE(rawValue(variants[3]), std::string_view("sunset"));
        QVERIFY(!fromRawValue<VoiceGlowColorVariant>(""));
    }

    // Limits are applied by the constructors alone. Code that writes a field directly has to keep
    // to the range itself.
    void moodAndMotionClampWhatTheyAreGiven()
    {
        // The arguments are valence, arousal and confidence. Arousal stops at 0, while valence may
        // go below it, as the angry preset with -0.75 shows.
        const VoiceMood mood(2, -1, 5);
        QCOMPARE(mood, VoiceMood(1, 0, 1));
        QCOMPARE(mood.valence, 1.0);
        VoiceMood written = VoiceMood::calm;
        written.valence = 3; // direct writes keep what they are given
        QCOMPARE(written.valence, 3.0);
        // The offset is a signed distance and passes through as -3, while gather, stretch and
        // cornerFollow are held between 0 and 1.
        const VoiceGlowMotion motion(1.5, -3, -0.2, 0.4, 2);
        QCOMPARE(motion.gather, 1.0);
        QCOMPARE(motion.offset, -3.0);
        QCOMPARE(motion.stretch, 0.0);
        QCOMPARE(motion.heldLevel, 0.4);
        QCOMPARE(motion.cornerFollow, 1.0);
        QCOMPARE(VoiceGlowMotion::rest, VoiceGlowMotion(0, 0, 0, 0, 0));
        QCOMPARE(VoiceMood::angry, VoiceMood(-0.75, 0.85, 1));
    }

    // The tone comes from the voice and the meaning from the words. Weight says how far the words
    // count, and each row gives the expected valence, arousal and confidence in that order.
    void blendWeighsEachEstimateByItsConfidence_data()
    {
        QTest::addColumn<std::optional<VoiceMood>>("tone");
        QTest::addColumn<std::optional<VoiceMood>>("meaning");
        QTest::addColumn<double>("weight");
        QTest::addColumn<double>("valence");
        QTest::addColumn<double>("arousal");
        QTest::addColumn<double>("confidence");
        using M = std::optional<VoiceMood>;
        // With no estimate at all the result is a resting mood: valence 0, arousal 0.3 and no
        // confidence.
        QTest::newRow("both missing") << M() << M() << 0.5 << 0.0 << 0.3 << 0.0;
        // Weight 1 without any words leaves valence at 0, as in the row above, yet arousal still
        // comes out at 0.75 and not at the resting 0.3.
        QTest::newRow("tone only, all weight on words") << M(VoiceMood::happy) << M() << 1.0 << 0.0 << 0.75 << 1.0;
        QTest::newRow("calm voice, angry words") << M(VoiceMood::calm) << M(VoiceMood::angry) << 0.5 << -0.075 << 0.5
                                                 << 1.0;
        // With both confidences at zero there is no confidence-weighted average to take, so each
        // side supplies one value whole. A plain 0.7 and 0.3 mix would have given a valence of
        // -0.25 and not -0.4.
        QTest::newRow("no confidence: words' valence, voice's arousal")
            << M(VoiceMood(0.1, 0.9, 0)) << M(VoiceMood(-0.4, 0.2, 0)) << 0.7 << -0.4 << 0.9 << 0.0;
        // Weight 3 acts as 1, so valence is the words' -0.5 and arousal the voice's 0.5. Two
        // half-sure estimates together reach 0.75, which is 1 - 0.5 x 0.5.
        QTest::newRow("weight clamped, half-sure words")
            << M(VoiceMood(0.5, 0.5, 0.5)) << M(VoiceMood(-0.5, 1, 0.5)) << 3.0 << -0.5 << 0.5 << 0.75;
    }

    void blendWeighsEachEstimateByItsConfidence()
    {
        QFETCH(std::optional<VoiceMood>, tone);
        QFETCH(std::optional<VoiceMood>, meaning);
        QFETCH(double, weight);
        QFETCH(double, valence);
        QFETCH(double, arousal);
        QFETCH(double, confidence);
        const VoiceMood mood = VoiceMood::blend(tone, meaning, weight);
        // An absolute tolerance is used because the relative comparison of doubles in QCOMPARE is
        // no help when the expected value is 0. The message prints the value actually obtained.
        QVERIFY2(std::abs(mood.valence - valence) < 1e-12, qPrintable(QString::number(mood.valence)));
        QVERIFY2(std::abs(mood.arousal - arousal) < 1e-12, qPrintable(QString::number(mood.arousal)));
        QVERIFY2(std::abs(mood.confidence - confidence) < 1e-12, qPrintable(QString::number(mood.confidence)));
    }

    void freshOptionsHaveTheDefaults()
    {
        const VoiceGlowOptions options;
        QCOMPARE(options.sensitivity, 3.1);
        QCOMPARE(options.threshold, 0.015);
        QCOMPARE(options.attack, 0.325);
        QCOMPARE(options.release, 0.86);
        QCOMPARE(options.breatheDuration, 5.2);
        QVERIFY(options.bands);
        // An empty field means that the type and theme decide, which is not the same as 0. The
        // braced list needs one element type, so only optionals of the same type can be added to
        // it.
        for (const auto &field : {options.idle, options.scale, options.reach, options.spread, options.flow,
                                  options.bend, options.bandStrength, options.bandWidth, options.brightness,
                                  options.saturation, options.strength, options.hueRange, options.hueDuration})
            QVERIFY(!field);
        QVERIFY(!options.colors);
        QCOMPARE(options.moodStrength, 1.0);
        QCOMPARE(options.moodSmoothing, 0.3);
        QCOMPARE(options.moodRelease, 0.8);
        QVERIFY(options.moodPalette == VoiceMoodPalette::standard());
    }

    void hexTextParsesOrGivesNoColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<double>("r");
        QTest::addColumn<double>("g");
        QTest::addColumn<double>("b");
        // Spaces and tabs around the text are dropped, but a line break is not, as a later row
        // shows.
        QTest::newRow("short form with spaces") << QStringLiteral("  #fff\t") << true << 255.0 << 255.0 << 255.0;
        // Each digit of the short form is doubled: a becomes aa, which is 170, b becomes bb, 187,
        // and c becomes cc, 204.
        QTest::newRow("short form, no hash") << QStringLiteral("abc") << true << 170.0 << 187.0 << 204.0;
        QTest::newRow("long form") << QStringLiteral("#FF4678") << true << 255.0 << 70.0 << 120.0;
        // The plus sign counts as one of the six characters and is then read as a sign, so the
        // number is 0x0FFFFF and red comes out as 15. A minus sign in the same place is refused.
        QTest::newRow("leading plus") << QStringLiteral("+FFFFF") << true << 15.0 << 255.0 << 255.0;
        // The zeros in the failing rows only fill the columns and are not compared.
        QTest::newRow("five digits") << QStringLiteral("#12345") << false << 0.0 << 0.0 << 0.0;
        // One hash sign at most is removed, so the second one stays and spoils the number.
        QTest::newRow("two hash signs") << QStringLiteral("##123456") << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("not a digit") << QStringLiteral("12345G") << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("line break kept") << QStringLiteral("#123456\n") << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("negative") << QStringLiteral("-12345") << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("empty") << QString() << false << 0.0 << 0.0 << 0.0;
    }

    void hexTextParsesOrGivesNoColour()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(double, r);
        QFETCH(double, g);
        QFETCH(double, b);
        const std::optional<VoiceGlowColor> color = VoiceGlowColor::fromHex(text);
        QCOMPARE(color.has_value(), parses);
        // Reading an empty optional is undefined, so the colour is compared only in the rows that
        // parse. By then the check above has ended the test if the two disagree.
        if (parses)
            QCOMPARE(*color, (VoiceGlowColor{r, g, b}));
    }

    void palettesHoldTheTable_data()
    {
        QTest::addColumn<VoiceGlowColorVariant>("variant");
        QTest::addColumn<bool>("dark");
        // Columns are counted from 1, as in the row names, and turned into an array index by
        // subtracting 1. A row with column 0 would read outside the palette.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("hex");
        using V = VoiceGlowColorVariant;
        QTest::newRow("colorful dark 1") << V::colorful << true << 1 << QStringLiteral("#FF4678");
        QTest::newRow("colorful light 7") << V::colorful << false << 7 << QStringLiteral("#7FD9EE");
        QTest::newRow("mono light 1") << V::mono << false << 1 << QStringLiteral("#3C3C3C");
        QTest::newRow("ocean dark 5") << V::ocean << true << 5 << QStringLiteral("#A050F0");
        QTest::newRow("sunset light 4") << V::sunset << false << 4 << QStringLiteral("#E1AF1E");
        QTest::newRow("forest dark 7") << V::forest << true << 7 << QStringLiteral("#1E9678");
        QTest::newRow("candy light 2") << V::candy << false << 2 << QStringLiteral("#E646BE");
        QTest::newRow("ice dark 3") << V::ice << true << 3 << QStringLiteral("#BEF0FF");
        QTest::newRow("gold light 6") << V::gold << false << 6 << QStringLiteral("#AF7305");
        QTest::newRow("gold dark 4") << V::gold << true << 4 << QStringLiteral("#F0961E");
    }

    void palettesHoldTheTable()
    {
        QFETCH(VoiceGlowColorVariant, variant);
        QFETCH(bool, dark);
        QFETCH(int, column);
        QFETCH(QString, hex);
        // The hex text is dereferenced without a check, so a new row needs text that fromHex
        // accepts.
        QCOMPARE(VoiceGlowStyle::palette(variant, dark)[size_t(column - 1)], *VoiceGlowColor::fromHex(hex));
    }

    void geometryHoldsTheTable_data()
    {
        QTest::addColumn<VoiceGlowType>("type");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("field");
        // The column holds plain doubles, so NaN stands for an empty optional. That keeps pill
        // flow, which is a real 0, apart from standard strength, which is not set.
        QTest::addColumn<double>("value"); // NaN: empty
        using T = VoiceGlowType;
        const double empty = qQNaN();
        QTest::newRow("standard reach dark") << T::standard << true << "reach" << 1.2;
        QTest::newRow("standard reach light") << T::standard << false << "reach" << 1.8;
        QTest::newRow("standard spread light") << T::standard << false << "spread" << 0.8;
        QTest::newRow("pill scale") << T::pill << true << "scale" << 0.45;
        QTest::newRow("pill bandStrength light") << T::pill << false << "bandStrength" << 2.0;
        QTest::newRow("pill flow") << T::pill << false << "flow" << 0.0;
        QTest::newRow("pill bloomHeight") << T::pill << true << "bloomHeight" << 2.25;
        QTest::newRow("pill saturation dark") << T::pill << true << "saturation" << 1.5;
        QTest::newRow("pill saturation light") << T::pill << false << "saturation" << empty;
        QTest::newRow("mobile bandOffset") << T::mobile << true << "bandOffset" << -50.0;
        QTest::newRow("mobile bandTailPosition") << T::mobile << false << "bandTailPosition" << 0.42;
        QTest::newRow("mobile coreLight light") << T::mobile << false << "coreLight" << 1.8;
        QTest::newRow("mobile coreLight dark") << T::mobile << true << "coreLight" << 0.0;
        QTest::newRow("mobile strength") << T::mobile << false << "strength" << 1.0;
        QTest::newRow("mobile brightness dark") << T::mobile << true << "brightness" << 1.2;
        QTest::newRow("standard strength") << T::standard << true << "strength" << empty;
        QTest::newRow("standard softness") << T::standard << true << "softness" << 1.07;
        QTest::newRow("standard lobeSpacing") << T::standard << false << "lobeSpacing" << 0.85;
    }

    void geometryHoldsTheTable()
    {
        QFETCH(VoiceGlowType, type);
        QFETCH(bool, dark);
        QFETCH(QString, field);
        QFETCH(double, value);
        const VoiceGeometry g = VoiceGeometry::resolve(type, dark);
        // Maps row names to fields. Plain doubles are wrapped into optionals here so that both
        // kinds can be compared in one way. A row naming a field that is not listed makes at()
        // throw, so new fields must be added here too.
        const std::map<QString, std::optional<double>> fields = {
            {"reach", g.reach},           {"spread", g.spread},
            {"scale", g.scale},           {"bandStrength", g.bandStrength},
            {"flow", g.flow},             {"bloomHeight", g.bloomHeight},
            {"saturation", g.saturation}, {"bandOffset", g.bandOffset},
            {"bandTailPosition", g.bandTailPosition},
            {"coreLight", g.coreLight},   {"strength", g.strength},
            {"brightness", g.brightness}, {"softness", g.softness},
            {"lobeSpacing", g.lobeSpacing},
        };
        const std::optional<double> actual = fields.at(field);
        // NaN does not equal itself, so the empty case needs a branch of its own.
        if (qIsNaN(value))
            QVERIFY(!actual);
        else
            QCOMPARE(actual, std::optional(value));
    }

    // Copies the fields that may differ from dark to light and then expects the rest to be equal.
    // A further field that is meant to differ between the themes has to be copied here as well.
    void standardDarkAndLightDifferOnlyInTheirLook()
    {
        const VoiceGeometry dark = VoiceGeometry::resolve(VoiceGlowType::standard, true);
        VoiceGeometry light = VoiceGeometry::resolve(VoiceGlowType::standard, false);
        QVERIFY(dark.reach != light.reach);
        QVERIFY(dark.brightness != light.brightness);
        light.reach = dark.reach;
        light.spread = dark.spread;
        light.bandStrength = dark.bandStrength;
        light.coreLight = dark.coreLight;
        light.brightness = dark.brightness;
        // Compares raw bytes, but only of the members declared before brightness. A member added
        // after it is not covered and needs a comparison of its own, like the two below.
        QCOMPARE(std::memcmp(&light, &dark, offsetof(VoiceGeometry, brightness)), 0);
        // Saturation is empty in this type, and an empty optional may hold any bytes, so it is
        // compared as a value.
        QCOMPARE(light.saturation, dark.saturation);
        QCOMPARE(light.strength, dark.strength);
    }

    // The order matters: options replace values first, and scale then multiplies the lengths,
    // including those that came from an option. Ratios such as reach and bandStrength stay as they
    // are.
    void optionsReplaceShapeAndScaleLengths()
    {
        VoiceGlowOptions options;
        options.scale = 2.6;
        options.reach = 2.0;
        options.flow = 10.0;
        options.idle = 0.9;
        VoiceGeometry g = VoiceGeometry::resolve(VoiceGlowType::mobile, true, options);
        // The mobile type's own lengths are scaled too: glowHeight becomes 2.1 x 2.6 = 5.46 and
        // bandOffset -130.
        QCOMPARE(g.scale, 2.6);
        QCOMPARE(g.glowHeight, 2.1 * 2.6);
        QCOMPARE(g.flow, 10.0 * 2.6); // the option, then scaled
        QCOMPARE(g.reach, 2.0);        // not a length
        QCOMPARE(g.bandStrength, 1.8);
        QCOMPARE(g.bandOffset, -50 * 2.6);
        QCOMPARE(g.idle, 0.18); // weighed later, not here
        QCOMPARE(g.bandPosition, 0.35);
        // Scale has a floor of 0.05, so lengths never shrink to nothing: lobeSpacing becomes
        // 0.0675. The other options set above are still in force.
        options.scale = 0.0;
        g = VoiceGeometry::resolve(VoiceGlowType::mobile, true, options);
        QCOMPARE(g.scale, 0.05);
        QCOMPARE(g.lobeSpacing, 1.35 * 0.05);
    }

    // Indices count from 0. Lobe 4 holds band 2 and lobe 5 band 1, so a lobe's band must be read
    // from its row and cannot be worked out from its position.
    void lobeTableHoldsItsRows()
    {
        QCOMPARE(VoiceGlowStyle::lobes[0].width, 74.0);
        QCOMPARE(VoiceGlowStyle::lobes[3].x, -72.0);
        QCOMPARE(VoiceGlowStyle::lobes[4].band, 2);
        QCOMPARE(VoiceGlowStyle::lobes[6].height, 26.0);
        QCOMPARE(VoiceGlowStyle::lobes[5].band, 1);
    }
};

QH_TEST(GlowStyleTests)
#include "GlowStyleTests.moc"
