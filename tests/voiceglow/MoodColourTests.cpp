/*
 * Checks the colour arithmetic behind the voice glow: conversion between RGB and OKLab, the mixing
 * of mood colours, and the colour matrix. The helpers compare and print OKLab values and build a
 * reference list for the cases that follow. Cases with a "_data" twin run once per row of that
 * twin, and the rows carry the expected result. The cases share no state, and the one that alters
 * a palette works on a copy.
 */
#include "TestMain.h"

#include "VoiceGlowKit/OKLab.h"
#include "VoiceGlowKit/VoiceColorMatrix.h"
#include "VoiceGlowKit/VoiceMoodPalette.h"

#include <QtTest>

namespace {

// The tolerance is absolute and applies to each component separately. The default of 1e-9 suits
// values that come out of the same conversion code; comparisons with rounded published numbers
// pass a looser one.
bool near(const OKLab &a, const OKLab &b, double eps = 1e-9)
{
    return std::abs(a.l - b.l) < eps && std::abs(a.a - b.a) < eps && std::abs(a.b - b.b) < eps;
}

QString text(const OKLab &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.l).arg(c.a).arg(c.b);
}

// Builds the reference for a corner list shorter than seven by starting it over: with two colours
// the indices run 0, 1, 0, 1, 0, 1, 0. The list must not be empty, because its size is the
// divisor.
std::array<OKLab, 7> labs(const std::vector<VoiceGlowColor> &colors)
{
    std::array<OKLab, 7> out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = OKLab(colors[i % colors.size()]);
    return out;
}

} // namespace

// Mood colours mixed in OKLab, the conversions, and the colour matrix.
class MoodColourTests : public QObject {
    Q_OBJECT
private slots:
    void standardPaletteHoldsTheTable()
    {
        // Spot checks, with each of the eight lists sampled at one position. A wrong value at
        // another position would pass here.
        const VoiceMoodPalette &p = VoiceMoodPalette::standard();
        QCOMPARE(p.dark.happy.front(), VoiceGlowColor::rgb(0x46E678));
        QCOMPARE(p.dark.angry[3], VoiceGlowColor::rgb(0xFF412D));
        QCOMPARE(p.dark.sad.back(), VoiceGlowColor::rgb(0xAA1432));
        QCOMPARE(p.dark.calm[1], VoiceGlowColor::rgb(0x5AC8FF));
        QCOMPARE(p.light.happy[5], VoiceGlowColor::rgb(0x0F9164));
        QCOMPARE(p.light.angry[2], VoiceGlowColor::rgb(0xCD1441));
        QCOMPARE(p.light.sad[6], VoiceGlowColor::rgb(0x910F28));
        QCOMPARE(p.light.calm[4], VoiceGlowColor::rgb(0x3CA5C8));
        // Two sets of four lists. The mixing cases index each list from 0 to 6 without a check of
        // their own, so this length matters to them too.
        for (const auto *corners : {&p.dark, &p.light})
            for (const auto *list : {&corners->happy, &corners->angry, &corners->sad, &corners->calm})
                QCOMPARE(list->size(), size_t(7));
    }

    void oklabMatchesItsPublishedValues()
    {
        // White has full lightness and no colour, so both colour axes must vanish.
        const OKLab white(VoiceGlowColor{255, 255, 255});
        QVERIFY2(near(white, OKLab(1, 0, 0), 1e-6), qPrintable(text(white)));
        const VoiceGlowColor back = white.color();
        // Up to rounding: the published matrices carry ten digits.
        QCOMPARE(std::lround(back.r), 255L);
        QCOMPARE(std::lround(back.g), 255L);
        QCOMPARE(std::lround(back.b), 255L);
        // sRGB red in OKLab, as published with the colour space.
        const OKLab red(VoiceGlowColor{255, 0, 0});
        QVERIFY2(near(red, OKLab(0.627955, 0.224863, 0.125846), 1e-5), qPrintable(text(red)));
        // An ordinary colour inside the gamut must survive the round trip to within a thousandth
        // of a channel step.
        const VoiceGlowColor mid = OKLab(VoiceGlowColor{12, 200, 90}).color();
        QVERIFY(std::abs(mid.r - 12) < 1e-3 && std::abs(mid.g - 200) < 1e-3 && std::abs(mid.b - 90) < 1e-3);
        // Outside the gamut: each channel clamped, the rest kept.
        const VoiceGlowColor clamped = OKLab(0.7, 0.4, 0).color();
        // This colour is too strong for sRGB: green falls below 0 and red rises above 255, while
        // blue stays between the limits and must not be pinned to either.
        QCOMPARE(clamped.g, 0.0);
        QCOMPARE(clamped.r, 255.0);
        QVERIFY(clamped.b > 0 && clamped.b < 255);
    }

    void moodsMixBetweenTheCorners_data()
    {
        QTest::addColumn<double>("valence");
        QTest::addColumn<double>("arousal");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("expected"); // a corner, or "mean"
        // Valence picks the side and arousal the row: positive gives happy or calm, negative gives
        // angry or sad, with the excited corner named first.
        QTest::newRow("positive and excited") << 1.0 << 1.0 << true << "happy";
        QTest::newRow("negative and calm") << -1.0 << 0.0 << true << "sad";
        // The corners are reached at a valence of 0.35 either way, not at 1, so this row already
        // expects pure happy. Inputs beyond the range, such as 0.9 with 3.0 below, must give the
        // same corner and not overshoot it.
        QTest::newRow("eased to the edge at 0.35") << 0.35 << 1.0 << true << "happy";
        QTest::newRow("valence past the edge") << 0.9 << 3.0 << false << "happy";
        QTest::newRow("negative and excited, light") << -0.35 << 1.0 << false << "angry";
        QTest::newRow("positive and calm, light") << 0.5 << -2.0 << false << "calm";
        // Halfway on both axes, where each corner weighs a quarter.
        QTest::newRow("the middle") << 0.0 << 0.5 << true << "mean";
    }

    void moodsMixBetweenTheCorners()
    {
        QFETCH(double, valence);
        QFETCH(double, arousal);
        QFETCH(bool, dark);
        QFETCH(QString, expected);
        const VoiceMoodPalette &p = VoiceMoodPalette::standard();
        const VoiceMoodPalette::Corners &c = dark ? p.dark : p.light;
        const auto mixed = p.colors(valence, arousal, dark);
        for (size_t i = 0; i < 7; ++i) {
            OKLab want;
            // The mean is taken over OKLab components and not over RGB, which would give other
            // colours. The sum starts from a default OKLab, so it relies on that being all zeros.
            if (expected == u"mean") {
                const OKLab corners[] = {OKLab(c.happy[i]), OKLab(c.angry[i]), OKLab(c.sad[i]), OKLab(c.calm[i])};
                for (const OKLab &k : corners)
                    want = OKLab(want.l + k.l / 4, want.a + k.a / 4, want.b + k.b / 4);
            } else {
                const std::map<QString, const std::vector<VoiceGlowColor> *> lists = {
                    {"happy", &c.happy}, {"angry", &c.angry}, {"sad", &c.sad}, {"calm", &c.calm}};
                // A misspelt corner name in a row makes at() throw, so it cannot pass unnoticed.
                want = OKLab((*lists.at(expected))[i]);
            }
            QVERIFY2(near(mixed[i], want), qPrintable(QStringLiteral("%1: %2 vs %3").arg(i).arg(text(mixed[i]),
                                                                                                 text(want))));
        }
    }

    void shortCornerListsRepeatFromTheirStart()
    {
        // A copy, so that shortening the list leaves the shared standard palette alone for the
        // other cases.
        VoiceMoodPalette p = VoiceMoodPalette::standard();
        p.dark.happy = {VoiceGlowColor::rgb(0x102030), VoiceGlowColor::rgb(0xA0B0C0)};
        // Valence 1 and arousal 1 select the happy corner alone, so the result shows that list
        // without any mixing.
        const auto mixed = p.colors(1, 1, true);
        const auto want = labs(p.dark.happy);
        for (size_t i = 0; i < 7; ++i)
            QVERIFY(near(mixed[i], want[i]));
        // 4 % 2 is 0, so the fifth colour is the first one again.
        QVERIFY(near(mixed[4], OKLab(VoiceGlowColor::rgb(0x102030))));
    }

    void colourMatrixComposesHueBrightnessAndSaturation_data()
    {
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("brightness");
        QTest::addColumn<double>("saturation");
        QTest::addColumn<QList<double>>("matrix");
        // The nine entries are listed row by row, three to each output channel.
        QTest::newRow("identity") << 0.0 << 1.0 << 1.0 << QList<double>{1, 0, 0, 0, 1, 0, 0, 0, 1};
        QTest::newRow("brightness doubles every entry") << 0.0 << 2.0 << 1.0 << QList<double>{2, 0, 0, 0, 2, 0, 0, 0, 2};
        QTest::newRow("no saturation: luminance rows")
            << 0.0 << 1.0 << 0.0 << QList<double>{0.213, 0.715, 0.072, 0.213, 0.715, 0.072, 0.213, 0.715, 0.072};
        // With the cosine at -1 and the sine at 0, an entry is twice its luminance weight, less 1
        // on the diagonal: 2 x 0.213 - 1 = -0.574 and 2 x 0.715 = 1.43.
        QTest::newRow("half turn of hue")
            << 180.0 << 1.0 << 1.0
            << QList<double>{-0.574, 1.43, 0.144, 0.426, 0.43, 0.144, 0.426, 1.43, -0.856};
        // Saturation 2 gives 0.213 + 0.787 x 2 = 1.787 on the diagonal and 0.715 x (1 - 2) =
        // -0.715 beside it; brightness then halves every entry.
        QTest::newRow("saturation after brightness")
            << 0.0 << 0.5 << 2.0
            << QList<double>{0.5 * 1.787, 0.5 * -0.715, 0.5 * -0.072, 0.5 * -0.213, 0.5 * 1.285, 0.5 * -0.072,
                             0.5 * -0.213, 0.5 * -0.715, 0.5 * 1.928};
    }

    void colourMatrixComposesHueBrightnessAndSaturation()
    {
        QFETCH(double, hue);
        QFETCH(double, brightness);
        QFETCH(double, saturation);
        QFETCH(QList<double>, matrix);
        const auto m = VoiceColorMatrix::composed(hue, brightness, saturation);
        for (int i = 0; i < 9; ++i)
            QVERIFY2(std::abs(m[size_t(i)] - matrix[i]) < 1e-9,
                     qPrintable(QStringLiteral("entry %1: %2 vs %3").arg(i).arg(m[size_t(i)]).arg(matrix[i])));
    }

    void applyScalesAndClamps()
    {
        const auto identity = VoiceColorMatrix::composed(0, 1, 1);
        // The input runs to 255 and the output to 1, so the identity only rescales: 128 / 255 =
        // 0.50196.
        const auto rgb = VoiceColorMatrix::apply(identity, {255, 128, 0});
        QVERIFY(std::abs(rgb[0] - 1.0f) < 1e-6f);
        QVERIFY(std::abs(rgb[1] - 0.50196f) < 1e-5f);
        QVERIFY(std::abs(rgb[2]) < 1e-6f);
        const auto bright = VoiceColorMatrix::apply(VoiceColorMatrix::composed(0, 2, 1), {200, 100, 50});
        QCOMPARE(bright[0], 1.0f); // 1.57 clamped
        QVERIFY(std::abs(bright[1] - 200 / 255.0f) < 1e-6f);
        // Pure red picks out the first column of the half-turn matrix, whose top entry is
        // negative.
        const auto negative = VoiceColorMatrix::apply(VoiceColorMatrix::composed(180, 1, 1), {255, 0, 0});
        QCOMPARE(negative[0], 0.0f); // -0.574 clamped
    }
};

QH_TEST(MoodColourTests)
#include "MoodColourTests.moc"
