/*
 * Checks how the list of signed-in accounts is loaded from and saved to disk, and how a
 * single-account installation is taken over into it. A test lays out files and keychain items,
 * runs a load over them, then compares the returned registry with what is left on disk, in the
 * keychain and in the log. Which path a load takes depends on accounts.json: a usable one is taken
 * as it is, while a missing or damaged one leads to the keychain's "cloud-session" item. The last
 * test covers the device id kept in QSettings.
 */
#include "LogCapture.h"
#include "MemoryKeychain.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "account/AccountRegistry.h"
#include "account/DeviceIdentity.h"
#include "account/SessionManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {
struct Fixture {
    QTemporaryDir home;
    // Built from home.path(), so home has to stay declared above it: members are initialised in
    // declaration order.
    AppConfig root = AppConfig::standard(home.path() + "/d", home.path() + "/c", BundleInfo{});
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();

    QString registryFile() const { return root.dataURL + "/accounts.json"; }
    // QFile::open creates no folders, so this relies on root.dataURL existing already; touch()
    // makes the parents itself.
    void writeRegistry(const QByteArray &bytes) const
    {
        QFile file(registryFile());
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    // A missing file reads as empty bytes, which differ from a saved empty registry, so comparing
    // with the latter also proves that the file was written.
    QByteArray readRegistry() const
    {
        QFile file(registryFile());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    void touch(const QString &path, const QByteArray &content = "x") const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    // Works on the same folders and keychain at every call, so a second call in one test stands
    // for the next start of the application.
    AccountRegistry load() { return await(AccountRegistry::load(root, keychain)); }
};

QByteArray legacySession(const QString &userId)
{
    return SessionManager::encode(Session{"legacy-token", userId});
}
} // namespace

class AccountRegistryTests : public QObject {
    Q_OBJECT
private slots:
    void freshInstallationSavesAnEmptyRegistry()
    {
        Fixture f;
        const AccountRegistry registry = f.load();
        QVERIFY(registry.userIds.isEmpty());
        QCOMPARE(registry.activeUserId, std::nullopt);
        QCOMPARE(f.readRegistry(), QByteArray("{\"userIds\":[]}"));
    }

    void savedRegistryLoadsUnchanged()
    {
        Fixture f;
        // The ids are deliberately unsorted, so a load that sorted them would show.
        const AccountRegistry saved{{"zed", "amy", "max"}, QString("amy")};
        QVERIFY(saved.save(f.root));
        QCOMPARE(f.load(), saved);
        // A usable file settles the matter without the keychain being read.
        QCOMPARE(f.keychain->reads, 0);
    }

    void fileContentIsReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("userIds");
        QTest::addColumn<std::optional<QString>>("active");
        QTest::addColumn<bool>("keptAside");
        const std::optional<QString> none;
        QTest::newRow("only userIds") << QByteArray("{\"userIds\":[\"a\"]}") << QStringList{"a"} << none << false;
        QTest::newRow("extra members") << QByteArray("{\"userIds\":[\"a\"],\"theme\":\"dark\"}") << QStringList{"a"}
                                       << none << false;
        // The first of two equal ids keeps its place: a, b, a becomes a, b.
        QTest::newRow("duplicates dropped") << QByteArray("{\"userIds\":[\"a\",\"b\",\"a\"],\"activeUserId\":\"b\"}")
                                            << QStringList{"a", "b"} << std::optional<QString>("b") << false;
        // Only "a" survives of the four ids. The active id named a dropped one, so it becomes none
        // instead of falling back to "a".
        QTest::newRow("unsafe ids dropped")
            << QByteArray("{\"userIds\":[\"../../x\",\"a\",\"\",\".hidden\"],\"activeUserId\":\"../../x\"}") << QStringList{"a"}
            << none << false;
        // From here on there is no userIds array to read, so the file as a whole counts as
        // damaged, while the rows above lose single entries at most and leave no ".damaged" copy.
        QTest::newRow("an array") << QByteArray("[]") << QStringList{} << none << true;
        QTest::newRow("no userIds") << QByteArray("{\"activeUserId\":\"a\"}") << QStringList{} << none << true;
        QTest::newRow("mistyped") << QByteArray("{\"userIds\":\"a\"}") << QStringList{} << none << true;
        QTest::newRow("not json") << QByteArray("{\"userIds\":[\"a\"") << QStringList{} << none << true;
    }
    void fileContentIsReadLeniently()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, userIds);
        QFETCH(std::optional<QString>, active);
        QFETCH(bool, keptAside);
        Fixture f;
        f.writeRegistry(content);
        const AccountRegistry registry = f.load();
        QCOMPARE(registry.userIds, userIds);
        QCOMPARE(registry.activeUserId, active);
        QFile aside(f.registryFile() + ".damaged");
        QCOMPARE(aside.exists(), keptAside);
        if (keptAside) {
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.readAll(), content);
            // The keychain is empty here, so nothing is migrated and an empty registry takes the
            // damaged file's place.
            QCOMPARE(f.readRegistry(), QByteArray("{\"userIds\":[]}"));
        }
    }

    void damagedFileWithALegacyItemMigratesIt()
    {
        Fixture f;
        f.writeRegistry("[]");
        f.keychain->items.insert("cloud-session", legacySession("u1"));
        const AccountRegistry registry = f.load();
        QCOMPARE(registry, (AccountRegistry{{"u1"}, QString("u1")}));
        // The item moves to a key ending in the user id with its bytes unchanged, and the old key
        // is gone afterwards.
        QCOMPARE(f.keychain->items.value("cloud-session.u1"), legacySession("u1"));
        QVERIFY(!f.keychain->items.contains("cloud-session"));
        QCOMPARE(AccountRegistry::decode(f.readRegistry()), registry);
    }

    void legacyInstallationMovesIntoTheAccountsFolders()
    {
        Fixture f;
        f.keychain->items.insert("cloud-session", legacySession("u1"));
        f.touch(f.root.dataURL + "/mail.sqlite", "db");
        f.touch(f.root.dataURL + "/mail.sqlite-wal", "wal");
        f.touch(f.root.cacheURL + "/images/abc", "img");
        f.touch(f.root.cacheURL + "/attachments/k/file.pdf", "pdf");
        LogCapture log("auth");
        QCOMPARE(f.load(), (AccountRegistry{{"u1"}, QString("u1")}));
        const QString account = f.root.dataURL + "/accounts/u1";
        QVERIFY(QFile::exists(account + "/mail.sqlite"));
        QVERIFY(QFile::exists(account + "/mail.sqlite-wal"));
        // There was no -shm file to move: a missing companion neither stops the migration nor gets
        // created.
        QVERIFY(!QFile::exists(account + "/mail.sqlite-shm"));
        QVERIFY(!QFile::exists(f.root.dataURL + "/mail.sqlite"));
        // Cache folders go directly under the user id, without the "accounts" level that the data
        // folder has.
        QVERIFY(QFile::exists(f.root.cacheURL + "/u1/images/abc"));
        QVERIFY(QFile::exists(f.root.cacheURL + "/u1/attachments/k/file.pdf"));
        QVERIFY(!QFileInfo::exists(f.root.cacheURL + "/images"));
        QCOMPARE(log.lines(), QStringList{"Moved the signed-in account into multi-account storage"});
    }

    void legacyDatabaseIsLeftWhenTheAccountHasOne()
    {
        Fixture f;
        f.keychain->items.insert("cloud-session", legacySession("u1"));
        f.touch(f.root.dataURL + "/mail.sqlite", "old");
        f.touch(f.root.dataURL + "/accounts/u1/mail.sqlite", "new");
        // The account is still registered although its database was not moved; the two files
        // differ in content to show which one stayed.
        QCOMPARE(f.load().userIds, QStringList{"u1"});
        QVERIFY(QFile::exists(f.root.dataURL + "/mail.sqlite"));
        QFile kept(f.root.dataURL + "/accounts/u1/mail.sqlite");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("new"));
    }

    void legacyItemThatCannotBeUsedGivesNoAccount_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<bool>("refuseWrite");
        QTest::addColumn<int>("migrationFailures");
        // Bytes that do not decode to a session count as no session and log nothing; the two rows
        // below decode, fail later and log one line each.
        QTest::newRow("not a session") << QByteArray("{\"token\":\"t\"}") << false << 0;
        // The user id becomes part of a folder path, and "../.." would lead out of the accounts
        // folder.
        QTest::newRow("unsafe user id") << legacySession("../..") << false << 1;
        QTest::newRow("keychain write refused") << legacySession("u1") << true << 1;
    }
    void legacyItemThatCannotBeUsedGivesNoAccount()
    {
        QFETCH(QByteArray, item);
        QFETCH(bool, refuseWrite);
        QFETCH(int, migrationFailures);
        Fixture f;
        f.keychain->items.insert("cloud-session", item);
        f.keychain->refuseWrites = refuseWrite;
        LogCapture log("auth");
        QCOMPARE(f.load(), AccountRegistry{});
        QCOMPARE(log.linesStartingWith("Account migration failed: ").size(), migrationFailures);
        // A failed migration keeps the old item, so the session is not lost.
        QVERIFY(f.keychain->items.contains("cloud-session"));
        QCOMPARE(f.readRegistry(), QByteArray("{\"userIds\":[]}"));
    }

    void unreadableKeychainSavesNothingSoTheNextStartAsksAgain()
    {
        Fixture f;
        f.keychain->unavailable = true;
        QCOMPARE(f.load(), AccountRegistry{});
        // A saved registry keeps later loads away from the keychain, so writing an empty one now
        // would hide the old session from the next start.
        QVERIFY(!QFile::exists(f.registryFile()));

        f.keychain->unavailable = false;
        f.keychain->items.insert("cloud-session", legacySession("u1"));
        QCOMPARE(f.load().userIds, QStringList{"u1"});
    }

    void failedSaveIsLogged()
    {
        Fixture f;
        AppConfig gone = f.root;
        gone.dataURL = f.home.path() + "/no-such-folder";
        LogCapture log("auth");
        QVERIFY(!(AccountRegistry{{"b"}, std::nullopt}).save(gone));
        QCOMPARE(log.linesStartingWith("Saving accounts failed: ").size(), 1);
    }

    void deviceIdIsStableUntilRemoved()
    {
        QTemporaryDir config;
        // Affects only QSettings objects created afterwards, so it comes before the first use and
        // keeps the test out of the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        QSettings().remove("deviceId");
        const QString id = DeviceIdentity::id();
        // Upper-case hex without braces, unlike what QUuid::toString() gives by default.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(id).hasMatch());
        QCOMPARE(DeviceIdentity::id(), id);
        QCOMPARE(QSettings().value("deviceId").toString(), id);
        QSettings().remove("deviceId");
        // Fails if the id is also remembered in memory, since only the stored value was removed.
        QVERIFY(DeviceIdentity::id() != id);
        QVERIFY(!DeviceIdentity::name().isEmpty());
    }
};

QH_TEST(AccountRegistryTests)
#include "AccountRegistryTests.moc"
