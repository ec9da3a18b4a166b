/*
 * Runs the keychain and the session manager against a Secret Service on the session bus, and in a
 * second class against a bus that has none. The rule under test is that a keyring which cannot be
 * read is reported as unavailable, and the sign-in state as unknown, never as a missing item or a
 * signed-out user. Refused writes must throw an error whose advice fits the cause. Items stay in
 * the keyring from one test to the next, so the tests that write use separate user ids, and the
 * test that locks the keyring has to stay last.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "account/Keychain.h"
#include "account/SessionManager.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
const QString service = QStringLiteral("app.quernhold.Quernhold.tests");

// Locks every collection of the session's secret service.
void lockAll()
{
    // Collections is a property of the service, so it is fetched through the standard Properties
    // interface and not by a method of the service itself.
    QDBusInterface secrets("org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    QDBusReply<QDBusVariant> collections =
        secrets.call("Get", "org.freedesktop.Secret.Service", "Collections");
    QVERIFY2(collections.isValid(), qPrintable(collections.error().message()));
    QList<QDBusObjectPath> paths;
    // The list of object paths arrives still in its D-Bus form inside the variant and has to be
    // streamed out.
    collections.value().variant().value<QDBusArgument>() >> paths;
    // Locking an empty list would succeed without locking anything, and the locked test would then
    // prove nothing.
    QVERIFY(!paths.isEmpty());
    QDBusInterface control("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           QDBusConnection::sessionBus());
    const QDBusMessage locked = control.call("Lock", QVariant::fromValue(paths));
    QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
}
} // namespace

// Against gnome-keyring-daemon on a private bus (see run-test.sh).
class SecretServiceTests : public QObject {
    Q_OBJECT
private slots:
    void itemsAreWrittenReadReplacedAndRemoved()
    {
        SecretServiceKeychain keychain(service);
        const QString a = Keychain::sessionAccount("u1"), b = Keychain::sessionAccount("u2");
        QCOMPARE(await(keychain.read(a)).status, KeychainRead::Status::NotFound);
        await(keychain.write(a, "first"));
        await(keychain.write(b, "other"));
        // A second write under the same account replaces the value; the reads below expect
        // "second" for it and the other account unchanged.
        await(keychain.write(a, "second"));
        const KeychainRead read = await(keychain.read(a));
        QCOMPARE(read.status, KeychainRead::Status::Found);
        QCOMPARE(read.data, QByteArray("second"));
        QCOMPARE(await(keychain.read(b)).data, QByteArray("other"));
        QVERIFY(await(keychain.remove(a)));
        QCOMPARE(await(keychain.read(a)).status, KeychainRead::Status::NotFound);
        // Removing an item that is already gone counts as success, so a removal can be repeated.
        QVERIFY(await(keychain.remove(a)));
        QCOMPARE(await(keychain.read(b)).data, QByteArray("other"));
    }

    void sessionsSurviveTheirManager()
    {
        auto keychain = std::make_shared<SecretServiceKeychain>(service);
        {
            // The inner block destroys this manager. The next one starts without a session in
            // memory and has to get it from the keyring.
            SessionManager sessions("u3", keychain);
            await(sessions.store(Session{"token-3", "u3"}));
        }
        SessionManager again("u3", keychain);
        const auto found = await(again.lookup());
        QCOMPARE(found.state, SessionManager::State::SignedIn);
        QCOMPARE(found.session, (Session{"token-3", "u3"}));
        QVERIFY(await(again.clear()));
        // A new manager is used because the one that cleared could answer from its own memory
        // without asking the keyring.
        QCOMPARE(await(SessionManager("u3", keychain).lookup()).state, SessionManager::State::SignedOut);
    }

    // Runs last: it leaves the keyring locked.
    void lockedKeyringIsUnknownNotSignedOut()
    {
        auto keychain = std::make_shared<SecretServiceKeychain>(service);
        // The item is written before the lock, so it does exist and "unavailable" cannot stand for
        // "not found".
        await(keychain->write(Keychain::sessionAccount("u4"), SessionManager::encode(Session{"t4", "u4"})));
        lockAll();
        // The lock is met with a longer time limit than the other reads here use.
        QCOMPARE(await(keychain->read(Keychain::sessionAccount("u4")), 30000).status,
                 KeychainRead::Status::Unavailable);
        QCOMPARE(await(SessionManager("u4", keychain).lookup(), 30000).state, SessionManager::State::Unknown);
        // The refusal tells the user to unlock the keyring, not that none runs.
        try {
            await(keychain->write(Keychain::sessionAccount("u5"), "x"), 30000);
            QFAIL("a locked keyring took the write");
        } catch (const KeychainError &e) {
            QVERIFY2(e.advice().startsWith(QLatin1String("Unlock your keyring")), qPrintable(e.message()));
        }
    }
};

// On a bus where no secret service runs (QH_SECRET_SERVICE=absent).
class AbsentSecretServiceTests : public QObject {
    Q_OBJECT
private slots:
    void nothingIsReadableAndNothingFallsBackToAFile()
    {
        auto keychain = std::make_shared<SecretServiceKeychain>(service);
        QCOMPARE(await(keychain->read(Keychain::sessionAccount("u1"))).status, KeychainRead::Status::Unavailable);
        // Unknown, not signed out: without a service nobody can tell whether a session is stored.
        QCOMPARE(await(SessionManager("u1", keychain).lookup()).state, SessionManager::State::Unknown);
        // The refusal tells the user to start a keyring.
        try {
            // The value doubles as the word searched for in the files below.
            await(keychain->write(Keychain::sessionAccount("u1"), "secret"));
            QFAIL("a write reached a secret service that does not run");
        } catch (const KeychainError &e) {
            // Either of two wordings is accepted, as long as the advice is about getting a keyring
            // to run.
            QVERIFY2(e.advice().contains(QLatin1String("start your desktop's keyring"))
                         || e.advice().startsWith(QLatin1String("No keyring is running")),
                     qPrintable(e.message()));
        }
        // The refused write must not have been kept anywhere the keychain would read it from.
        QCOMPARE(await(keychain->read(Keychain::sessionAccount("u1"))).status, KeychainRead::Status::Unavailable);
        // No plain file anywhere under the test's home holds the secret.
        QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Hidden entries are included because settings and data on Linux usually live in dot
        // directories. A file that cannot be opened is skipped.
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains("secret"), qPrintable(file.fileName()));
        }
    }
};

QH_TEST(SecretServiceTests)
QH_TEST(AbsentSecretServiceTests)
#include "SecretServiceTests.moc"
