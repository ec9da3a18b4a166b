#include "AppTestSupport.h"
#include "TestMain.h"

#include "shell/AppearanceReaction.h"
#include "shell/DesktopAppearance.h"
#include "ui/kit/AppAppearance.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"

#include <QDBusVariant>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(AppAppearance)
Q_DECLARE_METATYPE(std::optional<bool>)

class AppearanceTests : public QObject {
    Q_OBJECT

private slots:
    void init() { AppTestSupport::clearSettings(); }

    void parsesTheStoredSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<AppAppearance>("appearance");
        QTest::addColumn<std::optional<bool>>("forcedDark");
        QTest::newRow("absent") << QVariant() << AppAppearance::system << std::optional<bool>();
        QTest::newRow("system") << QVariant(QStringLiteral("system")) << AppAppearance::system << std::optional<bool>();
        QTest::newRow("light") << QVariant(QStringLiteral("light")) << AppAppearance::light << std::optional<bool>(false);
        QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << AppAppearance::dark << std::optional<bool>(true);
        QTest::newRow("wrong case") << QVariant(QStringLiteral("Dark")) << AppAppearance::system << std::optional<bool>();
        QTest::newRow("unknown") << QVariant(QStringLiteral("sepia")) << AppAppearance::system << std::optional<bool>();
        QTest::newRow("a number") << QVariant(2) << AppAppearance::system << std::optional<bool>();
        QTest::newRow("one-element list") << QVariant(QStringList{QStringLiteral("dark")}) << AppAppearance::dark
                                          << std::optional<bool>(true);
    }
    void parsesTheStoredSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(AppAppearance, appearance);
        QFETCH(std::optional<bool>, forcedDark);
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("appearance"), stored);
        QCOMPARE(AppSettings::shared().appearance(), appearance);
        QCOMPARE(AppAppearances::forcedDark(appearance), forcedDark);
    }

    void settingRoundTrips()
    {
        for (AppAppearance value : {AppAppearance::dark, AppAppearance::light, AppAppearance::system}) {
            AppSettings::shared().setAppearance(value);
            QCOMPARE(QSettings().value(QStringLiteral("appearance")).toString(), AppAppearances::rawValue(value));
            QCOMPARE(AppSettings::shared().appearance(), value);
        }
        for (double scale : {0.75, 1.25, 2.0}) {
            AppSettings::shared().setInterfaceZoom(scale);
            QCOMPARE(AppSettings::shared().interfaceZoom(), scale);
        }
    }

    void readsValuesAsTheSettingsFileKeepsThem_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<bool>>("asBool");
        QTest::addColumn<QStringList>("asList");
        QTest::newRow("bool") << QVariant(true) << std::optional<bool>(true) << QStringList();
        QTest::newRow("bool as text") << QVariant(QStringLiteral("false")) << std::optional<bool>(false)
                                      << QStringList{QStringLiteral("false")};
        QTest::newRow("bool as number text") << QVariant(QStringLiteral("1")) << std::optional<bool>(true)
                                             << QStringList{QStringLiteral("1")};
        QTest::newRow("other text") << QVariant(QStringLiteral("yes")) << std::optional<bool>()
                                    << QStringList{QStringLiteral("yes")};
        QTest::newRow("list of one") << QVariant(QStringLiteral("inbox")) << std::optional<bool>()
                                     << QStringList{QStringLiteral("inbox")};
        QTest::newRow("list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << std::optional<bool>()
                              << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("absent") << QVariant() << std::optional<bool>() << QStringList();
    }
    void readsValuesAsTheSettingsFileKeepsThem()
    {
        QFETCH(QVariant, value);
        QFETCH(std::optional<bool>, asBool);
        QFETCH(QStringList, asList);
        // Through the settings file and back, as the application reads them.
        QSettings().setValue(QStringLiteral("probe"), value);
        QSettings reread;
        const QVariant stored = reread.value(QStringLiteral("probe"));
        QCOMPARE(AppSettings::toBool(stored), asBool);
        if (value.typeId() != QMetaType::Bool)
            QCOMPARE(AppSettings::toStringList(stored), asList);
    }

    void crossFadeOnlyWhenTheValueChanged_data()
    {
        QTest::addColumn<AppAppearance>("oldValue");
        QTest::addColumn<AppAppearance>("newValue");
        QTest::addColumn<double>("fade");
        QTest::newRow("first run") << AppAppearance::dark << AppAppearance::dark << 0.0;
        QTest::newRow("light to dark") << AppAppearance::light << AppAppearance::dark << 0.35;
        QTest::newRow("light to system") << AppAppearance::light << AppAppearance::system << 0.35;
        QTest::newRow("same value written again") << AppAppearance::system << AppAppearance::system << 0.0;
    }
    void crossFadeOnlyWhenTheValueChanged()
    {
        QFETCH(AppAppearance, oldValue);
        QFETCH(AppAppearance, newValue);
        QFETCH(double, fade);
        QCOMPARE(AppearanceReaction::fadeFor(oldValue, newValue), fade);
    }

    void forcedLookOverridesTheDesktop()
    {
        Appearance appearance(nullptr);
        QSignalSpy changed(&appearance, &Appearance::isDarkChanged);
        appearance.setSystemDark(true);
        QVERIFY(appearance.isDark());
        appearance.setApplied(false);
        QVERIFY(!appearance.isDark());
        appearance.setSystemDark(false);
        appearance.setApplied(std::nullopt);
        QVERIFY(!appearance.isDark());
        appearance.setApplied(true);
        QVERIFY(appearance.isDark());
        QCOMPARE(changed.count(), 4);
    }

    void readsThePortalsAnswers_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<bool>>("dark");
        auto wrapped = [](QVariant v) { return QVariant::fromValue(QDBusVariant(v)); };
        QTest::newRow("dark") << QVariant(1u) << std::optional<bool>(true);
        QTest::newRow("light") << QVariant(2u) << std::optional<bool>(false);
        QTest::newRow("no preference") << QVariant(0u) << std::optional<bool>();
        QTest::newRow("unknown number") << QVariant(7u) << std::optional<bool>();
        QTest::newRow("dark inside two variants") << wrapped(wrapped(QVariant(1u))) << std::optional<bool>(true);
        QTest::newRow("text") << QVariant(QStringLiteral("dark")) << std::optional<bool>();
    }
    void readsThePortalsAnswers()
    {
        QFETCH(QVariant, value);
        QFETCH(std::optional<bool>, dark);
        QCOMPARE(DesktopAppearance::colorSchemeIsDark(value), dark);
    }

    void reduceMotionFollowsTheAnimationSetting()
    {
        const auto wrapped = QVariant::fromValue(QDBusVariant(QVariant(false)));
        QCOMPARE(DesktopAppearance::reduceMotionFrom(wrapped), std::optional<bool>(true));
        QCOMPARE(DesktopAppearance::reduceMotionFrom(QVariant(true)), std::optional<bool>(false));
        QCOMPARE(DesktopAppearance::reduceMotionFrom(QVariant(QStringLiteral("no"))), std::optional<bool>());
    }
};

QH_TEST(AppearanceTests)
#include "AppearanceTests.moc"
