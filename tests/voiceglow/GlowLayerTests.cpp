/*
 * Checks the numbers that a glow frame turns into before it is drawn: the float arrays handed to
 * the shader, and the band's curve, strokes, core wash and fringe colours. Apart from the look
 * table test, the tests resolve a VoiceGlowConfig, fill a VoiceGlowFrame, build VoiceGlowLayers or
 * VoiceGlowBand from the two plus one fixed area, and compare the results with hand-worked
 * products. The tests share only that area and the two helpers, so they do not depend on their
 * order. Where a test changes a config or frame midway, it builds a new object from it before
 * reading again.
 */
#include "TestMain.h"

#include "VoiceGlowKit/OKLab.h"
#include "VoiceGlowKit/VoiceGlowBand.h"
#include "VoiceGlowKit/VoiceGlowLayers.h"

#include <QtTest>

namespace {

// The expected positions start from this size: the centre at x 300 and the bottom edge at y 400.
// Literals such as -15, 615 and 0.82 x 400 further down depend on it too.
const QSizeF area(600, 400);

// Returns the resolved config by value, so a test can write to g or cornerRadius afterwards and
// have that value used as written, without another resolve. The 16 comes back as the radius in
// slot 1 of the stroke parameters.
VoiceGlowConfig config(bool dark = true, VoiceGlowColorVariant variant = VoiceGlowColorVariant::colorful,
                       VoiceGlowType type = VoiceGlowType::standard, VoiceGlowOptions options = {})
{
    return VoiceGlowConfig::resolve(type, dark, options, variant, 16, false);
}

// A frame in full view: presence 1, some glow, lifted and bent.
VoiceGlowFrame shownFrame()
{
    // The width factor 1.3 and the height factor 1.2 differ, so an expression that picks up the
    // wrong one fails. Presence 1 drops out of the products, while glow 0.5 halves those it
    // enters.
    VoiceGlowFrame frame;
    frame.presence = 1;
    frame.glow = 0.5;
    frame.h = 1.2;
    frame.w = 1.3;
    frame.lift = 20;
    frame.bendA = 0.6;
    frame.level = 0.4;
    return frame;
}

} // namespace

// The arrays the layers hand to the shader, and the band's curve, strokes and
// core wash, against the published look tables and rules.
class GlowLayerTests : public QObject {
    Q_OBJECT
private slots:
    // Takes single cells from both the dark and the light look, so that a value put in the wrong
    // theme's column shows up here before it distorts the products tested below.
    void lookTablesHoldTheirCells()
    {
        const VoiceGlowLook &dark = VoiceGlowLook::of(true);
        const VoiceGlowLook &light = VoiceGlowLook::of(false);
        QCOMPARE(dark.strokeGain, 1.16);
        QCOMPARE(light.innerGain, 0.85);
        QCOMPARE(light.bloomGain, 0.5);
        QCOMPARE(dark.bloomLobeAlpha, 0.9);
        QCOMPARE(light.highlightGrey, 0.0);
        QCOMPARE(light.layerTone, 0.08);
        QCOMPARE(light.strengthDefault, 0.8);
        QCOMPARE(light.highlightSpotWidth, 40.0);
        QCOMPARE(dark.highlightShape[3], 0.65);
        QCOMPARE(light.highlightShape[2], 0.22);
        const VoiceGlowBand::Look &bandLight = VoiceGlowBand::Look::of(false);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The array type is spelt out because QCOMPARE wants the same type on both
        // sides.
        QCOMPARE(bandLight.core, (std::array<double, 3>{197, 139, 255}));
        QCOMPARE(bandLight.fringeC, (std::array<double, 3>{45, 255, 171}));
        QCOMPARE(VoiceGlowBand::Look::of(true).fringeA, (std::array<double, 3>{255, 70, 80}));
        QCOMPARE(VoiceGlowBand::Look::of(true).alphaFactor, 0.42);
        // The passes belong to the band and not to a Look, so their widths and opacities are the
        // same on dark and on light.
        QCOMPARE(VoiceGlowBand::passes[2].width, 0.46);
        QCOMPARE(VoiceGlowBand::passes[3].opacity, 0.34);
    }

    void layerArraysFollowTheFrame()
    {
        const VoiceGlowConfig c = config();
        VoiceGlowFrame frame = shownFrame();
        // cx moves the whole glow and is added before the width factor applies: (30 + 10) x 1.3 =
        // 52, which puts lobe 2 at x 352. The lobe's y offset is added to the bottom edge
        // unscaled, giving 396.
        frame.cx = 10;
        frame.lobeX[2] = 30;
        frame.lobeY[2] = -4;
        frame.lobeL[2] = 0.5;
        const VoiceGlowLayers layers(frame, c, area);
        // The expected products are worked out in double and cast once at the end. Whole vectors
        // are compared with exact equality, so rounding to float at an earlier step could fail the
        // mask comparison.
        const VoiceGlowLayerCall inner = layers.inner();
        // Seven lobes of eight floats each. Lobe i starts at 8 x i, so lobe 2 fills slots 16 to
        // 23, and slot 23 is its alpha.
        QCOMPARE(inner.lobes.size(), size_t(56));
        // Lobe 2: x, y, width rnd(54 x 0.65 x 0.9) = 32 times w, height
        // 0.5 x rnd(40 x 1.25 x 0.9) = 45 times h.
        QCOMPARE(inner.lobes[16], float(300 + (30 + 10) * 1.3));
        QCOMPARE(inner.lobes[17], float(400 - 4));
        QCOMPARE(inner.lobes[18], float(1.3 * 32));
        QCOMPARE(inner.lobes[19], float(0.5 * 45 * 1.2));
        QCOMPARE(inner.lobes[23], 0.46f);
        // The stroke's lobes sit two points lower.
        const VoiceGlowLayerCall stroke = layers.stroke();
        QCOMPARE(stroke.lobes[17] - inner.lobes[17], 2.0f);
        QCOMPARE(stroke.lobes[23], 1.0f);
        // Slot 7 is the last float of lobe 0, and it carries the dark look's bloomLobeAlpha.
        QCOMPARE(layers.bloom().lobes[7], 0.9f);
        // Missing arrays go as [0].
        QCOMPARE(inner.highlight, std::vector<float>{0});
        QCOMPARE(layers.bloomMask().lobes, std::vector<float>{0});
        QCOMPARE(layers.bloom().mask, std::vector<float>{0});
        // Masks: width 170 x 0.75 x w x maskWidth, height 64 x 1 x h + lift.
        QCOMPARE(inner.mask, (std::vector<float>{float(300 + 13), 400, float(170 * 0.75 * 1.3), float(64 * 1.2 + 20),
                                                 0.45f, 0.3f}));
        QCOMPARE(stroke.mask[5], -1.0f);
        // The bloom mask starts from 200 where the inner mask starts from 170, so it comes out at
        // 195 points against 165.75.
        QCOMPARE(layers.bloomMask().mask[2], float(200 * 0.75 * 1.3));
        // Highlight: 11 floats, white through the identity matrix on dark.
        QCOMPARE(stroke.highlight.size(), size_t(11));
        // The spot stretches with the frame on each axis separately: 39 points wide and 36 high.
        QCOMPARE(stroke.highlight[2], float(30 * 1 * 1.3));
        QCOMPARE(stroke.highlight[3], float(30 * 1 * 1.2));
        QCOMPARE(stroke.highlight[4], 1.0f);
        QCOMPARE(stroke.highlight[10], 0.65f);
        // Parameters: kind, radius, 1, fade, 28 and 9 times the scale, colour, tone, opacity.
        QCOMPARE(stroke.parameters[0], 0.0f);
        QCOMPARE(stroke.parameters[1], 16.0f);
        QCOMPARE(stroke.parameters[2], 1.0f);
        QCOMPARE(stroke.parameters[3], 0.75f); // rnd(1.07 x 70) = 75
        QCOMPARE(stroke.parameters[4], 28.0f);
        QCOMPARE(stroke.parameters[9], 0.1f);
        // The dark strokeGain times the frame's glow, 0.58. Presence and the dark default strength
        // are both 1 here and leave no trace in the product.
        QCOMPARE(stroke.parameters[10], float(1.16 * 0.5));
        // The bloom fades 0.02 further out than the other layers: 0.77 against 0.75.
        QCOMPARE(layers.bloom().parameters[3], 0.77f);
        QCOMPARE(layers.bloomBlur(), 10.0);
    }

    // Mono is checked as a ratio to the colourful result, so the 0.6 holds whatever the light
    // gains are.
    void opacitiesFollowStrengthMonoAndPresence()
    {
        const VoiceGlowFrame frame = shownFrame();
        const VoiceGlowConfig colourful = config(false);
        const VoiceGlowConfig mono = config(false, VoiceGlowColorVariant::mono);
        const VoiceGlowLayers a(frame, colourful, area);
        const VoiceGlowLayers b(frame, mono, area);
        QCOMPARE(a.strength(), 0.8); // light default
        QCOMPARE(b.inner().parameters[10], float(0.6 * a.inner().parameters[10]));
        QCOMPARE(b.stroke().parameters[10], float(0.6 * a.stroke().parameters[10]));
        QCOMPARE(b.bloomOpacity(), 0.6 * a.bloomOpacity());
        // Strength times presence only. The frame's glow of 0.5 does not enter, or this would be
        // 0.4.
        QCOMPARE(a.bandOpacity(), 0.8);

        VoiceGlowOptions none;
        // A strength of zero counts as set. It must not fall back to the theme's default as an
        // empty option does, otherwise the glow could not be switched off.
        none.strength = 0.0;
        const VoiceGlowConfig off = config(true, VoiceGlowColorVariant::colorful, VoiceGlowType::standard, none);
        const VoiceGlowLayers dark(frame, off, area);
        QCOMPARE(dark.inner().parameters[10], 0.0f);
        QCOMPARE(dark.stroke().parameters[10], 0.0f);
        QCOMPARE(dark.bloomOpacity(), 0.0);
        QCOMPARE(dark.bandOpacity(), 0.0);
        VoiceGlowConfig geometryOff = config();
        geometryOff.g.strength = 0.0;
        QCOMPARE(VoiceGlowLayers(frame, geometryOff, area).bandOpacity(), 0.0);
        VoiceGlowConfig above = config();
        above.g.strength = 3.0; // a set strength is clamped
        QCOMPARE(VoiceGlowLayers(frame, above, area).strength(), 1.0);
    }

    // Qt Test pairs this with the test of the same name without _data and runs that test once for
    // each row.
    void softnessSetsTheFade_data()
    {
        // The column types must match the streamed values exactly. An integer literal in a double
        // column stops the test at run time instead of being converted.
        QTest::addColumn<double>("softness");
        QTest::addColumn<double>("fade");
        QTest::addColumn<double>("bloomFade");
        QTest::newRow("0.5: 35 held at 40") << 0.5 << 0.40 << 0.42;
        // The upper limit holds for the bloom as well: 0.95 + 0.02 would pass it, so both fades
        // end at 0.95.
        QTest::newRow("1.4: 98 held at 95") << 1.4 << 0.95 << 0.95;
        QTest::newRow("1.0: 70") << 1.0 << 0.70 << 0.72;
        QTest::newRow("halves round up: 0.75 x 70 = 52.5") << 0.75 << 0.53 << 0.55;
    }

    void softnessSetsTheFade()
    {
        QFETCH(double, softness);
        QFETCH(double, fade);
        QFETCH(double, bloomFade);
        VoiceGlowConfig c = config();
        c.g.softness = softness;
        const VoiceGlowLayers layers(shownFrame(), c, area);
        QCOMPARE(layers.fade(), fade);
        QCOMPARE(layers.bloomFade(), bloomFade);
        // Halves round away from zero on both sides, which a plain floor(x + 0.5) would not do for
        // -2.5.
        QCOMPARE(VoiceGlowLayers::rnd(2.5), 3.0);
        QCOMPARE(VoiceGlowLayers::rnd(-2.5), -3.0);
    }

    void bandCurveSpansAndBulges()
    {
        const VoiceGlowFrame frame = shownFrame();
        // Standard has a tail: the full width and the overflow.
        const VoiceGlowConfig standard = config();
        // 57 points make 56 equal steps. From -15 to 615 that is 630 / 56 = 11.25 points a step,
        // and index 28 is the exact middle.
        auto points = VoiceGlowBand(frame, standard, area).points();
        QCOMPARE(points.size(), size_t(57));
        QCOMPARE(points.front().x(), -15.0);
        QCOMPARE(points.back().x(), 615.0);
        QVERIFY(std::abs(points[1].x() - points[0].x() - 630.0 / 56) < 1e-9);
        // Pill has none: the centre plus and minus the half span.
        const VoiceGlowConfig pill = config(true, VoiceGlowColorVariant::colorful, VoiceGlowType::pill);
        points = VoiceGlowBand(frame, pill, area).points();
        const double halfSpan = 170 * pill.g.rangeWidth * 1.3;
        QVERIFY(std::abs(points.front().x() - (300 - halfSpan)) < 1e-9);
        QVERIFY(std::abs(points.back().x() - (300 + halfSpan)) < 1e-9);
        const double baseY = 400 - pill.g.bandOffset;
        QVERIFY(std::abs(points.front().y() - baseY) < 1e-9); // bell 0 at |u| = 1
        // The bulge is 0.35 of the glow's height but no more than 0.82 x 400 x 0.45 = 147.6
        // points. Since y grows downward, the depth is subtracted to raise the curve.
        const double depth = std::min((64 * pill.g.rangeHeight * 1.2 + 20) * 0.35, 0.82 * 400 * 0.45);
        QVERIFY(std::abs(points[28].y() - (baseY - depth)) < 1e-9); // bell 1 at the centre

        // A half span under 1 point: u is dx itself, so the ends rise too.
        VoiceGlowConfig narrow = pill;
        // The half span becomes 170 x 0.001 x 1.3 = 0.221. Dividing by so small a span is avoided,
        // so |u| at the ends is 0.221 and not 1, and the bell is still above zero there.
        narrow.g.rangeWidth = 0.001;
        points = VoiceGlowBand(frame, narrow, area).points();
        QVERIFY(points.front().y() < baseY - 1e-6);

        // Without gather the rounded corners do not matter; with it they lift the ends.
        VoiceGlowConfig round = standard;
        round.cornerRadius = 150;
        QCOMPARE(VoiceGlowBand(frame, round, area).points(), VoiceGlowBand(frame, standard, area).points());
        VoiceGlowFrame gathered = frame;
        gathered.morph = 1;
        VoiceGlowConfig sharp = round;
        sharp.cornerRadius = 0;
        const auto lifted = VoiceGlowBand(gathered, round, area).points();
        QVERIFY(lifted[1].y() < VoiceGlowBand(gathered, sharp, area).points()[1].y());
    }

    void bandStrokesFollowBendStrengthAndTail()
    {
        // With bend 0.6 the alpha is 0.558 x 0.42, about 0.234, and the line is 1.14 x 2.15 x 14,
        // about 34.3 points wide.
        VoiceGlowFrame frame = shownFrame();
        VoiceGlowConfig c = config();
        VoiceGlowBand::Strokes strokes = VoiceGlowBand(frame, c, area).strokes();
        QVERIFY(strokes.visible);
        QCOMPARE(strokes.a, std::min(1.55 * 0.6 * 0.6, 1.0) * 0.42);
        QCOMPARE(strokes.lineWidth, (1 + 0.35 * 0.4) * 2.15 * 14);
        QCOMPARE(strokes.tailFade, 0.015);
        // The shared offset factor grows with the level: at 0.4 it is 0.89 x 0.61 = 0.5429, which
        // puts strand 0 about 2.17 points to the right.
        const double ab = 0.89 * (0.35 + 0.65 * 0.4);
        QCOMPARE(strokes.strands[0].dx, 4 * ab);
        QCOMPARE(strokes.strands[1].dy, -0.35 * (12 * ab + 4));
        QCOMPARE(strokes.strands[3].alpha, 0.9);
        // A band strength that would go past 1 is capped.
        c.g.bandStrength = 10;
        // The cap applies before the look's alphaFactor, so 0.42 is the highest alpha on dark, not
        // 1.
        QCOMPARE(VoiceGlowBand(frame, c, area).strokes().a, 0.42);
        // No tail: the ends fade over 18% of the span.
        const VoiceGlowConfig pill = config(true, VoiceGlowColorVariant::colorful, VoiceGlowType::pill);
        QCOMPARE(VoiceGlowBand(frame, pill, area).strokes().tailFade, 0.18);
        // No bend: no strokes, but the core wash still shows (light background).
        frame.bendA = 0;
        const VoiceGlowConfig light = config(false);
        const VoiceGlowBand unbent(frame, light, area);
        QVERIFY(!unbent.strokes().visible);
        QVERIFY(unbent.coreWash().visible);
    }

    void coreWashFollowsTheCoreLight()
    {
        const VoiceGlowFrame frame = shownFrame();
        QVERIFY(!VoiceGlowBand(frame, config(true), area).coreWash().visible); // coreLight 0 on dark
        VoiceGlowConfig c = config(false);
        // The alpha product is 2.72 x 0.5 = 1.36, so this case lands on the ceiling of 1. The
        // radius is 193.44 points.
        VoiceGlowBand::CoreWash wash = VoiceGlowBand(frame, c, area).coreWash();
        // coreLight 1.8: e1 0.8, e 0.8.
        QCOMPARE(wash.alpha, std::min((1.6 + 1.4 * 0.8) * 0.5, 1.0));
        QVERIFY(std::abs(wash.radius - 120 * 1.24 * 1.3) < 1e-9);
        QVERIFY(std::abs(wash.stops[1] - 0.36) < 1e-12);
        // A stronger core light pushes the stops outward, the first inner one from 0.36 to 0.72,
        // while they stay in ascending order.
        c.g.coreLight = 3.5;
        wash = VoiceGlowBand(frame, c, area).coreWash();
        QVERIFY(std::abs(wash.stops[1] - 0.72) < 1e-12);
        QVERIFY(std::abs(wash.stops[2] - 0.80) < 1e-12);
        QVERIFY(std::abs(wash.stops[3] - 0.94) < 1e-12);
        QCOMPARE(wash.opacity[2], 1.0);
        QCOMPARE(wash.centre, QPointF(300, 400));
    }

    void fringesTakeTheMoodOnlyWhereThereIsOne()
    {
        VoiceGlowFrame frame = shownFrame();
        frame.moodAmount = 0.5;
        // One entry only, so fringe 0 has a mood colour and fringe 1 must cope with an index past
        // the end.
        frame.moodColors = {VoiceGlowColor{0, 200, 0}};
        const VoiceGlowBand band(frame, config(), area);
        const std::array<double, 3> red = {255, 70, 80};
        // Mood colour 0 exists: tinted toward it by 0.75 x 0.5.
        const VoiceGlowColor tinted = OKLab(VoiceGlowColor{255, 70, 80}).mixed(OKLab(frame.moodColors[0]), 0.375).color();
        // The tint is mixed in OKLab first and the frame's colour matrix is applied to the result.
        // The other order would give a different colour.
        QCOMPARE(band.fringe(0, red), VoiceColorMatrix::apply(frame.colorMatrix, tinted));
        // Mood colour 1 does not: the plain colour.
        QCOMPARE(band.fringe(1, red), VoiceColorMatrix::apply(frame.colorMatrix, {255, 70, 80}));
    }
};

// The moc include after this line supplies the meta-object that Q_OBJECT needs when the class sits
// in a .cpp file. Qt Test finds the private slots through it.
QH_TEST(GlowLayerTests)
#include "GlowLayerTests.moc"
