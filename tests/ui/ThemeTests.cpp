/*
 * Pins the colours of the theme and the way they follow the appearance. The table test compares
 * the stored light and dark pair for each listed name. The last test switches the shared
 * Appearance and expects one existing Theme object to report the change and answer with the other
 * half of the pair.
 */
#include "TestMain.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(Theme::Name)

class ThemeTests : public QObject {
    Q_OBJECT

private slots:
    void palette_data()
    {
        QTest::addColumn<Theme::Name>("name");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        // Adds a row for an opaque colour from two hex values, and names the row after the colour
        // so a failure says which one differs.
        auto row = [](Theme::Name name, quint32 light, quint32 dark) {
            QTest::newRow(Theme::nameText(name)) << name << Theme::rgb(light) << Theme::rgb(dark);
        };
        using N = Theme::Name;
        row(N::accent, 0x199F43, 0x0DBE4E);
        row(N::sidebar, 0xF5F5F5, 0x171717);
        row(N::content, 0xFFFFFF, 0x0A0A0A);
        row(N::separator, 0xE5E5E5, 0x1D1D1D);
        row(N::selection, 0xE5E5E5, 0x262626);
        row(N::rowHover, 0xEDEDED, 0x2C2C2C);
        row(N::composer, 0xFFFFFF, 0x171717);
        row(N::hud, 0xFFFFFF, 0x262626);
        row(N::hudBorder, 0xD4D4D4, 0x363636);
        row(N::hudText, 0x0A0A0A, 0xFAFAFA);
        row(N::hudSecondary, 0x525252, 0xA3A3A3);
        row(N::hudAccent, 0x199F43, 0x0DBE4E);
        // These two are translucent, which a six-digit hex value can't express: black on light and
        // white on dark, with a higher alpha on dark.
        QColor fillLight(Qt::black), fillDark(Qt::white), dividerLight(Qt::black), dividerDark(Qt::white);
        fillLight.setAlphaF(0.06f);
        fillDark.setAlphaF(0.12f);
        dividerLight.setAlphaF(0.10f);
        dividerDark.setAlphaF(0.16f);
        QTest::newRow("hudFill") << N::hudFill << fillLight << fillDark;
        QTest::newRow("hudDivider") << N::hudDivider << dividerLight << dividerDark;
    }
    void palette()
    {
        QFETCH(Theme::Name, name);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        QCOMPARE(Theme::pair(name).light, light);
        QCOMPARE(Theme::pair(name).dark, dark);
    }

    void hexValueIsSplitIntoChannels()
    {
        const QColor colour = Theme::rgb(0x199F43);
        // The channels are read from the highest byte down: 0x19 red, 0x9F green, 0x43 blue. No
        // alpha is given, so it is full.
        QCOMPARE(colour.red(), 0x19);
        QCOMPARE(colour.green(), 0x9F);
        QCOMPARE(colour.blue(), 0x43);
        QCOMPARE(colour.alpha(), 255);
        // Plain 8-bit RGB, not an extended or converted form: equal to its RGB copy.
        QCOMPARE(colour, colour.toRgb());
    }

    void resolvesAgainstTheCurrentLookWithoutBeingRemade()
    {
        Appearance &appearance = Appearance::shared();
        // Appearance is shared by the whole process, so the test sets a known light look first,
        // before the spy starts counting.
        appearance.setApplied(false);
        Theme theme;
        QSignalSpy changed(&theme, &Theme::changed);
        QCOMPARE(theme.accent(), Theme::rgb(0x199F43));
        // Compares addresses, not colours: both calls must return a reference to the same stored
        // pair and not a newly built one.
        QCOMPARE(&Theme::pair(Theme::Name::accent), &Theme::pair(Theme::Name::accent));
        appearance.setApplied(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(theme.accent(), Theme::rgb(0x0DBE4E));
        QCOMPARE(theme.hudAccent(), theme.accent());
        // Following the desktop: its scheme decides.
        appearance.setApplied(std::nullopt);
        // The scheme is set by hand in both directions, so the result doesn't depend on the
        // desktop the test runs on.
        appearance.setSystemDark(false);
        QCOMPARE(theme.content(), Theme::rgb(0xFFFFFF));
        appearance.setSystemDark(true);
        QCOMPARE(theme.content(), Theme::rgb(0x0A0A0A));
        // Puts the shared object back to a light scheme, so that a dark look doesn't carry over
        // into later code.
        appearance.setSystemDark(false);
    }
};

QH_TEST(ThemeTests)
#include "ThemeTests.moc"
