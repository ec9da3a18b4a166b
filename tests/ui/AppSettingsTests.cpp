/*
 * Runs the settings object against the default `QSettings` store, which is emptied before every
 * test. Raw values are written straight to the store, then read through a new `AppSettings`, so
 * each local instance stands for a fresh start of the program. Properties are mostly reached by
 * name, which lets one test body serve many settings, and captured log lines show whether a value
 * was reported. The last test works on the shared instance instead.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "ui/kit/AppSettings.h"
#include "ui/kit/ShortcutHints.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {
// An invalid variant. As a stored value it means the key is not written at all; as an expected
// value it means the property has nothing to give.
const QVariant absent;
QVariant list(QStringList items)
{
    return QVariant(items);
}
} // namespace

class AppSettingsTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test slot and again before every data row, so a value stored
    // by one row can't reach the next.
    void init() { QSettings().clear(); }

    // What a stored value reads as, and whether it is reported as unreadable.
    void readsStoredValues_data()
    {
        // Key and property are separate columns because they can differ: the `dockBadge` key is
        // read through `dockBadgeScope`.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("unreadable");
        // Taking `QVariant` parameters lets the rows pass plain text, numbers and booleans while
        // the streamed type still matches the column.
        auto row = [](const char *name, QString key, QVariant stored, QString property, QVariant expected,
                      bool unreadable) { QTest::newRow(name) << key << stored << property << expected << unreadable; };
        row("appearance absent", "appearance", absent, "appearance", "system", false);
        row("appearance dark", "appearance", "dark", "appearance", "dark", false);
        row("appearance purple", "appearance", "purple", "appearance", "system", true);
        // Names match by exact case, so "Dark" is as unknown as "purple": both read as the default
        // and are reported.
        row("appearance wrong case", "appearance", "Dark", "appearance", "system", true);
        row("notifications inbox", "notifications", "inbox", "notifications", "inbox", false);
        row("notifications unknown", "notifications", "everything", "notifications", "primary", true);
        row("notifications a number", "notifications", 3, "notifications", "primary", true);
        row("sound absent", "notificationSound", absent, "notificationSound", true, false);
        // Booleans and numbers must also be accepted as text, since an INI-backed store hands
        // values back as strings.
        row("sound false as text", "notificationSound", "false", "notificationSound", false, false);
        row("sound a list", "notificationSound", list({"a", "b"}), "notificationSound", true, true);
        row("hints absent", "showsShortcutHints", absent, "showsShortcutHints", true, false);
        row("hints 0", "showsShortcutHints", 0, "showsShortcutHints", false, false);
        // Only the report tells this row from a valid one: 2 is not taken as true, and the result
        // is true because that is the default. Compare the 0 above, which is a valid false.
        row("hints 2", "showsShortcutHints", 2, "showsShortcutHints", true, true);
        row("hints since text", "shortcutHintsSince", "1790000000.5", "shortcutHintsSince", 1790000000.5, false);
        // This setting has no default, so an unreadable value leaves the property without one.
        row("hints since word", "shortcutHintsSince", "soon", "shortcutHintsSince", absent, true);
        row("chips absent", "showsAttachmentChips", absent, "showsAttachmentChips", true, false);
        row("chips false", "showsAttachmentChips", false, "showsAttachmentChips", false, false);
        row("hands-free absent", "voiceHandsFree", absent, "voiceHandsFree", false, false);
        row("hands-free true", "voiceHandsFree", "true", "voiceHandsFree", true, false);
        row("hands-free a list", "voiceHandsFree", list({"true", "false"}), "voiceHandsFree", false, true);
        row("badge absent", "dockBadgeScope", absent, "dockBadgeScope", "account", false);
        row("badge all", "dockBadgeScope", "allAccounts", "dockBadgeScope", "allAccounts", false);
        row("badge unknown", "dockBadgeScope", "sometimes", "dockBadgeScope", "account", true);
        // With no `dockBadgeScope` stored, a false under the older key still counts and reads as
        // "off", with no report.
        row("older badge off", "dockBadge", false, "dockBadgeScope", "off", false);
        row("zoom absent", "interfaceZoom", absent, "interfaceZoom", 1.0, false);
        row("zoom 1.5", "interfaceZoom", 1.5, "interfaceZoom", 1.5, false);
        row("zoom as text", "interfaceZoom", "0.75", "interfaceZoom", 0.75, false);
        // A number out of range is not clamped to the nearest limit: 7 gives the default 1.0, just
        // as a word does.
        row("zoom 7", "interfaceZoom", 7, "interfaceZoom", 1.0, true);
        row("zoom word", "interfaceZoom", "big", "interfaceZoom", 1.0, true);
        row("checks absent", "updatesCheckAutomatically", absent, "updatesCheckAutomatically", true, false);
        row("checks off", "updatesCheckAutomatically", "false", "updatesCheckAutomatically", false, false);
        row("downloads absent", "updatesDownloadAutomatically", absent, "updatesDownloadAutomatically", false, false);
        row("downloads word", "updatesDownloadAutomatically", "often", "updatesDownloadAutomatically", false, true);
    }
    void readsStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        QFETCH(bool, unreadable);
        // Absent rows skip the write, so the key is truly missing from the store.
        if (stored.isValid())
            QSettings().setValue(key, stored);
        // Taken before the settings object exists, so the last comparison also catches a rewrite
        // done while constructing it.
        const QVariant kept = QSettings().value(key);
        // Capturing starts before construction, so a report made there would count too.
        LogCapture log(QStringLiteral("quernhold.settings"));
        AppSettings settings{nullptr};
        const QByteArray name = property.toUtf8();
        QCOMPARE(settings.property(name), expected);
        // A second read in the same run logs nothing more.
        QCOMPARE(settings.property(name), expected);
        // The count covers both reads. A mismatch ends the test here, so `front()` below is
        // reached only when there is a line.
        QCOMPARE(log.lines().size(), unreadable ? 1 : 0);
        if (unreadable)
            QVERIFY2(log.lines().front().contains(key), qPrintable(log.lines().front()));
        // Reading never rewrites what the file holds.
        QCOMPARE(QSettings().value(key), kept);
    }

    // Each choice is told at once, once, and is back after a restart.
    void choicesAreToldAndKept_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("appearance") << "appearance" << QVariant("dark");
        QTest::newRow("notifications") << "notifications" << QVariant("off");
        QTest::newRow("sound") << "notificationSound" << QVariant(false);
        QTest::newRow("hints") << "showsShortcutHints" << QVariant(false);
        QTest::newRow("chips") << "showsAttachmentChips" << QVariant(false);
        QTest::newRow("hands-free") << "voiceHandsFree" << QVariant(true);
        QTest::newRow("badge") << "dockBadgeScope" << QVariant("allAccounts");
        QTest::newRow("zoom") << "interfaceZoom" << QVariant(1.75);
        QTest::newRow("checks") << "updatesCheckAutomatically" << QVariant(false);
        QTest::newRow("downloads") << "updatesDownloadAutomatically" << QVariant(true);
    }
    void choicesAreToldAndKept()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        const QByteArray name = property.toUtf8();
        {
            // The block destroys the first instance before the restart is played out, so the value
            // can only come back through the store.
            AppSettings settings{nullptr};
            // Finds the notify signal from the property's name, so each row watches its own signal
            // without naming it in code.
            const QMetaProperty meta = settings.metaObject()->property(settings.metaObject()->indexOfProperty(name));
            QVERIFY(meta.hasNotifySignal());
            QSignalSpy changed(&settings, meta.notifySignal());
            // The row's value must differ from the default. Otherwise the write below would change
            // nothing and no signal could be expected.
            QVERIFY(settings.property(name) != value);
            QVERIFY(settings.setProperty(name, value));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(settings.property(name), value);
            // Writing the same value again succeeds but must not signal, so the count stays at 1.
            QVERIFY(settings.setProperty(name, value));
            QCOMPARE(changed.count(), 1);
        }
        QSettings().sync();
        AppSettings restarted{nullptr};
        QCOMPARE(restarted.property(name), value);
    }

    void anUnknownChoiceChangesNothing_data()
    {
        QTest::addColumn<QString>("property");
        QTest::newRow("appearance") << "appearance";
        QTest::newRow("notifications") << "notifications";
        QTest::newRow("badge") << "dockBadgeScope";
    }
    // A refused choice leaves the property as it was and writes nothing. Looking in the store by
    // property name works because these three settings use the same word for key and property.
    void anUnknownChoiceChangesNothing()
    {
        QFETCH(QString, property);
        LogCapture log(QStringLiteral("quernhold.settings"));
        AppSettings settings{nullptr};
        const QVariant before = settings.property(property.toUtf8());
        settings.setProperty(property.toUtf8(), QStringLiteral("purple"));
        QCOMPARE(settings.property(property.toUtf8()), before);
        QVERIFY(!QSettings().contains(property));
        // One line for the whole run of read, refused write and second read.
        QCOMPARE(log.lines().size(), 1);
    }

    // The stored "purple" already reads as `system`, so choosing `system` changes nothing a
    // listener can see. The setter must still write it, or the bad text would remain, and it must
    // do so without a signal.
    void aBadValueStaysUntilTheSettingChanges()
    {
        QSettings().setValue(QStringLiteral("appearance"), QStringLiteral("purple"));
        AppSettings settings{nullptr};
        QSignalSpy changed(&settings, &AppSettings::appearanceChanged);
        QCOMPARE(settings.appearance(), AppAppearance::system);
        QCOMPARE(QSettings().value(QStringLiteral("appearance")).toString(), QStringLiteral("purple"));
        settings.setAppearance(AppAppearance::system);
        QCOMPARE(QSettings().value(QStringLiteral("appearance")).toString(), QStringLiteral("system"));
        QCOMPARE(changed.count(), 0);
    }

    // Hiding at 100 records no start, showing at 200 records 200, and hiding at 300 keeps that
    // 200. Three calls therefore give a single change signal.
    void shortcutHintsRestartTheirPeriodOnlyWhenShown()
    {
        // `ShortcutHints` is handed no settings object, so its effect is observed on the shared
        // instance.
        AppSettings &settings = AppSettings::shared();
        QSignalSpy since(&settings, &AppSettings::shortcutHintsSinceChanged);
        ShortcutHints::setShown(false, 100);
        QCOMPARE(settings.showsShortcutHints(), false);
        QCOMPARE(settings.shortcutHintsSince(), std::nullopt);
        ShortcutHints::setShown(true, 200);
        QCOMPARE(settings.showsShortcutHints(), true);
        QCOMPARE(settings.shortcutHintsSince(), 200.0);
        ShortcutHints::setShown(false, 300);
        QCOMPARE(settings.shortcutHintsSince(), 200.0);
        QCOMPARE(since.count(), 1);
    }
};

QH_TEST(AppSettingsTests)
#include "AppSettingsTests.moc"
