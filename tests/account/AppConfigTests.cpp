/*
 * Checks how AppConfig turns bundle information and user ids into private folders and a cloud
 * address, and which folders it agrees to remove. Tests that create folders build a root config in
 * a temporary home of their own, so they do not depend on each other. A slot ending in _data
 * supplies the rows for the slot of the same name, which Qt Test runs once for each row.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "account/AppConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {
// Full access for the owner and none for others. On Unix, Qt also sets the User bits when the
// current user owns the folder, so an exact comparison has to name both groups.
QFileDevice::Permissions ownerOnly()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
           | QFileDevice::WriteUser | QFileDevice::ExeUser;
}

// Text that is not a JSON object gives an empty object here, which means a bundle without any
// keys.
BundleInfo bundle(const QByteArray &json)
{
    return BundleInfo{QJsonDocument::fromJson(json).object()};
}
} // namespace

class AppConfigTests : public QObject {
    Q_OBJECT
private slots:
    void rootFoldersAreNamedAfterTheBundleAndPrivate_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("id");
        QTest::newRow("no identifier") << QByteArray("{}") << QStringLiteral("app.quernhold.Quernhold");
        QTest::newRow("empty identifier") << QByteArray("{\"BundleIdentifier\": \"\"}")
                                          << QStringLiteral("app.quernhold.Quernhold");
        QTest::newRow("own identifier") << QByteArray("{\"BundleIdentifier\": \"org.example.Mail\"}")
                                        << QStringLiteral("org.example.Mail");
    }
    void rootFoldersAreNamedAfterTheBundleAndPrivate()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, id);
        QTemporaryDir home;
        const AppConfig root = AppConfig::standard(home.path() + "/share", home.path() + "/cache", bundle(info));
        // The identifier is the last path component of both roots, so the third row gives
        // share/org.example.Mail and cache/org.example.Mail under the home.
        QCOMPARE(root.dataURL, home.path() + "/share/" + id);
        QCOMPARE(root.cacheURL, home.path() + "/cache/" + id);
        QCOMPARE(AppConfig::appID(bundle(info)), id);
        // The share folder did not exist before the call either. It is checked so that a parent
        // made on the way is as private as the folder that was asked for.
        for (const QString &folder : {root.dataURL, root.cacheURL, home.path() + "/share"}) {
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
            QCOMPARE(QFileInfo(folder).permissions(), ownerOnly());
        }
    }

    void cloudAddressComesFromTheBundleOrTheDefault_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QUrl>("expected");
        const QUrl fallback(QString::fromLatin1(AppConfig::builtInCloudURL));
        QTest::newRow("absent") << QByteArray("{}") << fallback;
        // A value of the wrong JSON type is treated like a missing one, not converted to text.
        QTest::newRow("a number") << QByteArray("{\"QuernholdCloudURL\": 8080}") << fallback;
        QTest::newRow("empty") << QByteArray("{\"QuernholdCloudURL\": \"\"}") << fallback;
        QTest::newRow("not a url") << QByteArray("{\"QuernholdCloudURL\": \"::not a url\"}") << fallback;
        QTest::newRow("valid") << QByteArray("{\"QuernholdCloudURL\": \"http://127.0.0.1:8787/\"}")
                               << QUrl("http://127.0.0.1:8787/");
    }
    void cloudAddressComesFromTheBundleOrTheDefault()
    {
        QFETCH(QByteArray, info);
        QFETCH(QUrl, expected);
        QTemporaryDir home;
        QCOMPARE(AppConfig::standard(home.path() + "/d", home.path() + "/c", bundle(info)).cloudBaseURL, expected);
    }

    void bundleInfoIsReadFromItsFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("Info.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"BundleIdentifier\": \"org.example.Mail\", \"QuernholdCloudURL\": \"https://cloud.example.org/\"}");
        file.close();
        const BundleInfo info = BundleInfo::fromFile(file.fileName());
        QCOMPARE(info.identifier(), std::optional<QString>("org.example.Mail"));
        QCOMPARE(AppConfig::cloudURL(info), QUrl("https://cloud.example.org/"));
        // A missing file is no error: it gives bundle information without an identifier, and the
        // defaults then apply.
        QCOMPARE(BundleInfo::fromFile(dir.filePath("missing.json")).identifier(), std::nullopt);
    }

    void accountFoldersAreMadeOnceAndKeptApart()
    {
        QTemporaryDir home;
        const AppConfig root = AppConfig::standard(home.path() + "/d", home.path() + "/c", BundleInfo{});
        const AppConfig a = root.account("alice@example.com");
        const AppConfig b = root.account("bob");
        // Data folders have an extra accounts level below the root, while cache folders lie
        // directly in the cache root. The user id is used unchanged as the folder name.
        QCOMPARE(a.databaseURL(), root.dataURL + "/accounts/alice@example.com/mail.sqlite");
        QCOMPARE(a.imageCacheURL(), root.cacheURL + "/alice@example.com/images");
        QCOMPARE(a.attachmentCacheURL(), root.cacheURL + "/alice@example.com/attachments");
        for (const QString &folder : {a.dataURL, root.dataURL + "/accounts", a.cacheURL, a.imageCacheURL(),
                                      a.attachmentCacheURL()}) {
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
            QCOMPARE(QFileInfo(folder).permissions(), ownerOnly());
        }
        QVERIFY(a.dataURL != b.dataURL && a.cacheURL != b.cacheURL);
        // Neither folder of one account may lie inside the other's, or removing the first account
        // would take the second with it.
        QVERIFY(!b.dataURL.startsWith(a.dataURL) && !b.cacheURL.startsWith(a.cacheURL));

        // Again for a known account: same folders, nothing deleted.
        QFile kept(a.dataURL + "/mail.sqlite");
        // Opening for writing creates the empty file that the second account() call must leave in
        // place.
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        const AppConfig again = root.account("alice@example.com");
        QCOMPARE(again.dataURL, a.dataURL);
        QCOMPARE(again.cacheURL, a.cacheURL);
        QVERIFY(QFile::exists(a.dataURL + "/mail.sqlite"));
    }

    void onlySafeIdsNameFolders_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("safe");
        QTest::newRow("digits") << "108412345678901234567" << true;
        QTest::newRow("address") << "a.b-c_d@example.com" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("leading dot") << ".hidden" << false;
        QTest::newRow("slash") << "../../victim" << false;
        QTest::newRow("absolute") << "/home" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("space") << "a b" << false;
        // Joined from pieces because a plain C string would end at the NUL and the row would test
        // only "a".
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << false;
        QTest::newRow("non-ascii letter") << "jos\u00e9" << false;
    }
    // The predicate and account() have to agree: an id that isSafeUserId refuses must also make
    // account() throw.
    void onlySafeIdsNameFolders()
    {
        QFETCH(QString, id);
        QFETCH(bool, safe);
        QCOMPARE(AppConfig::isSafeUserId(id), safe);
        QTemporaryDir home;
        const AppConfig root = AppConfig::standard(home.path() + "/d", home.path() + "/c", BundleInfo{});
        // Only FolderError is caught below, so a refusal by another exception type fails the test
        // instead of passing as one.
        bool made = false;
        try {
            root.account(id);
            made = true;
        } catch (const FolderError &) {
        }
        QCOMPARE(made, safe);
        // A refused id must leave nothing behind but the two folders made by standard(). With
        // "../../victim", joining the id to the cache root would climb from c/<bundle id> to the
        // home itself, and a victim folder would show up in this list.
        if (!safe)
            QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     (QStringList{"c", "d"}));
    }

    void removesOnlyAccountFoldersInsideTheRoot()
    {
        QTemporaryDir home;
        const AppConfig root = AppConfig::standard(home.path() + "/d", home.path() + "/c", BundleInfo{});
        const AppConfig account = root.account("alice");
        const AppConfig other = root.account("bob");
        // Puts a file into the account's folder, so the removal below has to deal with a folder
        // that is not empty.
        QFile(account.dataURL + "/mail.sqlite").open(QIODevice::WriteOnly);

        // Outside the account areas, through a link, or the areas themselves: refused.
        QDir(home.path()).mkdir("victim");
        QFile(home.path() + "/victim/keep").open(QIODevice::WriteOnly);
        // By its path the link lies among the account folders, but it leads to the victim folder.
        // A check of the path text alone would accept it.
        QVERIFY(QFile::link(home.path() + "/victim", root.dataURL + "/accounts/linked"));
        QVERIFY(!account.removeAccountFolder(root.dataURL + "/accounts/linked"));
        QVERIFY(!account.removeAccountFolder(home.path() + "/victim"));
        QVERIFY(!account.removeAccountFolder(root.dataURL + "/accounts"));
        QVERIFY(!account.removeAccountFolder(root.dataURL));
        // The text begins with the account's own folder, yet the four steps up lead through
        // accounts, the bundle folder and d to the home, and so to home/victim.
        QVERIFY(!account.removeAccountFolder(account.dataURL + "/../../../../victim"));
        // A refusal must come before any deletion, so the file behind the link is still there.
        QVERIFY(QFile::exists(home.path() + "/victim/keep"));

        QVERIFY(account.removeAccountFolder(account.dataURL));
        QVERIFY(account.removeAccountFolder(account.cacheURL));
        QVERIFY(!QFileInfo::exists(account.dataURL));
        QVERIFY(!QFileInfo::exists(account.cacheURL));
        QVERIFY(account.removeAccountFolder(account.dataURL)); // gone already
        // The neighbour's data and cache folders must survive the removal of the first account.
        QVERIFY(QFileInfo(other.dataURL).isDir());
        QVERIFY(QFileInfo(other.imageCacheURL()).isDir());
    }
};

QH_TEST(AppConfigTests)
#include "AppConfigTests.moc"
