/*
 * Checks how the session manager divides one user's session between the keychain and its own
 * memory. A keychain held in memory counts reads, can hold them back, and can refuse reads, writes
 * or removals on request. A definite answer, found or missing, is kept and not asked for again,
 * while an unreadable keychain is asked anew each time. Storing and clearing settle the answer
 * without a read, and a store that fails leaves the old session in force.
 */
#include "MemoryKeychain.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "account/SessionManager.h"

namespace {
using State = SessionManager::State;

// Builds items with the manager's own encoder, both to fill the keychain and to compare with it.
// The first test pins that encoding to literal bytes, so the others can rest on it.
QByteArray stored(const QString &token, const QString &userId)
{
    return SessionManager::encode(Session{token, userId});
}
} // namespace

class SessionManagerTests : public QObject {
    Q_OBJECT
private slots:
    void storedFormIsTheTokenAndUserIdObject()
    {
        QCOMPARE(stored("t1", "u1"), QByteArray("{\"token\":\"t1\",\"userId\":\"u1\"}"));
        // Reading is looser than writing: key order does not matter and unknown keys are ignored.
        QCOMPARE(SessionManager::decode("{\"userId\":\"u1\",\"token\":\"t1\",\"extra\":1}"), (Session{"t1", "u1"}));
    }

    // The rows cover a missing field, a field of the wrong type, text that is not JSON, and JSON
    // that is not an object.
    void itemsThatAreNotSessionsGiveNone_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::newRow("no userId") << QByteArray("{\"token\":\"t\"}");
        QTest::newRow("userId a number") << QByteArray("{\"token\":\"t\",\"userId\":5}");
        QTest::newRow("not json") << QByteArray("token=t");
        QTest::newRow("an array") << QByteArray("[]");
    }
    void itemsThatAreNotSessionsGiveNone()
    {
        QFETCH(QByteArray, item);
        QCOMPARE(SessionManager::decode(item), std::nullopt);
        auto keychain = std::make_shared<MemoryKeychain>();
        // The key is written out in full, so a change in how account names are built shows up
        // here.
        keychain->items.insert("cloud-session.u1", item);
        SessionManager sessions("u1", keychain);
        const auto found = await(sessions.lookup());
        // The keychain did answer, so a useless item means signed out and not unknown.
        QCOMPARE(found.state, State::SignedOut);
        QCOMPARE(found.session, std::nullopt);
    }

    void keychainIsReadOnceAndConcurrentFirstReadsShareIt()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->items.insert("cloud-session.u1", stored("t1", "u1"));
        // Keeps the first read unfinished while three callers ask for the session, its token and
        // its state.
        keychain->holdReads = true;
        SessionManager sessions("u1", keychain);
        QCOMPARE(sessions.keychainAccount(), QString("cloud-session.u1"));
        TaskHandle<std::optional<Session>> first(sessions.session());
        TaskHandle<std::optional<QString>> second(sessions.token());
        TaskHandle<SessionManager::Lookup> third(sessions.lookup());
        QVERIFY(spinUntil([&] { return keychain->heldReads.size() == 1; }));
        keychain->releaseReads();
        QCOMPARE(await(first.join()), (Session{"t1", "u1"}));
        QCOMPARE(await(second.join()), std::optional<QString>("t1"));
        QCOMPARE(await(third.join()).state, State::SignedIn);
        // A change by someone else afterwards is not seen.
        keychain->items.insert("cloud-session.u1", stored("t2", "u1"));
        QCOMPARE(await(sessions.token()), std::optional<QString>("t1"));
        // This count is the real proof of sharing: the three early callers and the later one
        // together cost a single read.
        QCOMPARE(keychain->reads, 1);
    }

    void unreadableKeychainIsUnknownAndAskedAgain()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->items.insert("cloud-session.u1", stored("t1", "u1"));
        keychain->unavailable = true;
        SessionManager sessions("u1", keychain);
        QCOMPARE(await(sessions.lookup()).state, State::Unknown);
        // Session alone gives nothing in this case too; a caller who must tell unreadable from
        // signed out needs lookup.
        QCOMPARE(await(sessions.session()), std::nullopt);
        keychain->unavailable = false;
        const auto found = await(sessions.lookup());
        QCOMPARE(found.state, State::SignedIn);
        QCOMPARE(found.session, (Session{"t1", "u1"}));
        // Two failed reads and the one that succeeded. The failures were not remembered.
        QCOMPARE(keychain->reads, 3);
    }

    void missingItemIsSignedOutAndNotReadAgain()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        SessionManager sessions("u1", keychain);
        QCOMPARE(await(sessions.lookup()).state, State::SignedOut);
        QCOMPARE(await(sessions.lookup()).state, State::SignedOut);
        // Unlike an unreadable keychain, a missing item is a definite answer and is kept.
        QCOMPARE(keychain->reads, 1);
    }

    void storeWritesThenKeeps()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        SessionManager sessions("u1", keychain);
        await(sessions.store(Session{"t1", "u1"}));
        await(sessions.store(Session{"t2", "u1"}));
        QCOMPARE(keychain->items.size(), 1);
        QCOMPARE(keychain->items.value("cloud-session.u1"), stored("t2", "u1"));
        QCOMPARE(await(sessions.token()), std::optional<QString>("t2"));
        // The token came from what was stored, without reading it back.
        QCOMPARE(keychain->reads, 0);
    }

    void refusedStoreKeepsTheOldSession()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->items.insert("cloud-session.u1", stored("t1", "u1"));
        SessionManager sessions("u1", keychain);
        // Loads the old session into memory first, so the last check can show that the refused
        // store did not displace it.
        QCOMPARE(await(sessions.token()), std::optional<QString>("t1"));
        keychain->refuseWrites = true;
        try {
            await(sessions.store(Session{"t2", "u1"}));
            QFAIL("the store was refused");
        } catch (const KeychainError &e) {
            QCOMPARE(e.message(), QString("Keychain error -25308"));
        }
        // Memory may change only once the keychain has taken the write; otherwise the session in
        // use would differ from the one found at the next start.
        QCOMPARE(await(sessions.token()), std::optional<QString>("t1"));
    }

    void storeDuringTheFirstReadWins()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->items.insert("cloud-session.u1", stored("old", "u1"));
        keychain->holdReads = true;
        SessionManager sessions("u1", keychain);
        // Starts a read that is still unfinished when the new session is stored.
        TaskHandle<std::optional<QString>> early(sessions.token());
        QVERIFY(spinUntil([&] { return keychain->heldReads.size() == 1; }));
        keychain->holdReads = false;
        await(sessions.store(Session{"new", "u1"}));
        keychain->releaseReads();
        // The late answer of the older read must not overwrite the store. Even the caller who
        // asked before the store gets the newer token.
        QCOMPARE(await(early.join()), std::optional<QString>("new"));
        QCOMPARE(await(sessions.token()), std::optional<QString>("new"));
    }

    void clearDeletesAndNeverReadsAgain()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->items.insert("cloud-session.u1", stored("t1", "u1"));
        keychain->items.insert("cloud-session.u2", stored("t9", "u2"));
        SessionManager sessions("u1", keychain);
        // Nothing was looked up before, so clearing must work without knowing what is stored. The
        // other user's item must survive it.
        QVERIFY(await(sessions.clear()));
        QCOMPARE(await(sessions.lookup()).state, State::SignedOut);
        QCOMPARE(keychain->reads, 0);
        QVERIFY(!keychain->items.contains("cloud-session.u1"));
        QVERIFY(keychain->items.contains("cloud-session.u2"));
        keychain->refuseRemoves = true;
        // A refused removal is reported as false and not as an exception.
        QVERIFY(!await(sessions.clear()));
    }

    // The sign-in tests take their expected texts from these same calls, so the wording itself is
    // pinned here.
    void authErrorsCarryTheirTexts()
    {
        QCOMPARE(AuthError::invalidCallback().message(), QString("The sign-in response was incomplete."));
        QCOMPARE(AuthError::cloudReportedFailure().message(), QString("Sign-in failed. Please try again."));
    }
};

QH_TEST(SessionManagerTests)
#include "SessionManagerTests.moc"
