/*
 * Checks how the first sync's block turns an account, the network state and a SyncStatus into a
 * state, a title, a count text and a bar total. Most tests feed hand-built values to static
 * functions of SyncProgressModel, so no store or network is needed. The last one builds the model
 * itself with no inputs attached, to show that it can be read and used in that condition.
 */
#include "TestMain.h"

#include "ui/onboarding/SyncProgressModel.h"

#include <QTest>

using State = SyncProgressModel::State;

namespace {

// Starts from the idle status and overwrites the fields under test. The defaults mean no progress
// known and no error text.
SyncStatus status(SyncStatus::Phase phase, qint64 processed = 0, qint64 total = 0,
                  std::optional<QString> error = std::nullopt)
{
    SyncStatus s = SyncStatus::idle;
    s.phase = phase;
    s.processed = processed;
    s.total = total;
    s.errorMessage = std::move(error);
    return s;
}

// Gives an account that is present, with just the expiry varying. The case of no account at all is
// an empty optional in the data below.
std::optional<Account> account(bool expired)
{
    Account a;
    a.userId = QStringLiteral("u1");
    a.isSessionExpired = expired;
    return a;
}

} // namespace

Q_DECLARE_METATYPE(SyncStatus)
Q_DECLARE_METATYPE(std::optional<Account>)

// The first sync's block: which state shows and what it says.
class SyncProgressTests : public QObject {
    Q_OBJECT

private slots:
    // The expected "0 of 12,345" depends on the locale's digit grouping, so the default is fixed
    // once before the tests instead of being taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // The first test that holds wins: expired, offline, error, full, else starting.
    void precedence_data()
    {
        QTest::addColumn<std::optional<Account>>("row");
        QTest::addColumn<bool>("online");
        QTest::addColumn<SyncStatus>("sync");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("title");
        const std::optional<Account> none;
        // Three conditions hold at once here: expired, offline and failed. The title proves that
        // expiry is tested first.
        QTest::newRow("expired hides offline and error")
            << account(true) << false << status(SyncStatus::Phase::error) << State::expired
            << "Your session expired, so the sync stopped.";
        // Without an account there is nothing to call expired, so the status decides and a full
        // sync shows as syncing.
        QTest::newRow("no account row is not expired")
            << none << true << status(SyncStatus::Phase::full) << State::syncing << "Syncing your mail";
        // The error text "boom" is present but must not appear while offline.
        QTest::newRow("offline hides the error")
            << account(false) << false << status(SyncStatus::Phase::error, 0, 0, "boom") << State::offline
            << "You are offline.";
        QTest::newRow("stopped with the backend's text")
            << account(false) << true << status(SyncStatus::Phase::error, 0, 0, "Gmail said no") << State::stopped
            << "Gmail said no";
        // With no message from the backend the title falls back to a fixed sentence, so it is not
        // left blank.
        QTest::newRow("stopped without text")
            << account(false) << true << status(SyncStatus::Phase::error) << State::stopped << "Sync stopped.";
        QTest::newRow("idle is starting")
            << account(false) << true << status(SyncStatus::Phase::idle) << State::starting << "Starting sync\u2026";
        // A partial sync is treated like idle: of the phases, just full leads to syncing.
        QTest::newRow("partial is starting")
            << account(false) << true << status(SyncStatus::Phase::partial) << State::starting << "Starting sync\u2026";
    }
    void precedence()
    {
        QFETCH(std::optional<Account>, row);
        QFETCH(bool, online);
        QFETCH(SyncStatus, sync);
        QFETCH(State, state);
        QFETCH(QString, title);
        QCOMPARE(SyncProgressModel::stateFor(row, online, sync), state);
        // titleFor gets the expected state from the data row and not the result of stateFor, so
        // each function is checked by itself.
        QCOMPARE(SyncProgressModel::titleFor(state, sync), title);
    }

    void counts_data()
    {
        QTest::addColumn<qint64>("processed");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("barTotal");
        // A total that isn't known gives no text and a bar total of 1, not 0, so progress is never
        // measured against zero. A negative total is handled the same way.
        QTest::newRow("nothing known") << qint64(0) << qint64(0) << "" << 1.0;
        QTest::newRow("negative total") << qint64(4) << qint64(-1) << "" << 1.0;
        QTest::newRow("grouped") << qint64(0) << qint64(12345) << "0 of 12,345" << 12345.0;
        // The text keeps the real numbers, 3 of 1, while the bar total stays 1. The bar is then
        // simply full.
        QTest::newRow("more done than expected: full bar") << qint64(3) << qint64(1) << "3 of 1" << 1.0;
        QTest::newRow("two") << qint64(1) << qint64(2) << "1 of 2" << 2.0;
    }
    void counts()
    {
        QFETCH(qint64, processed);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QFETCH(double, barTotal);
        const SyncStatus s = status(SyncStatus::Phase::full, processed, total);
        QCOMPARE(SyncProgressModel::countTextFor(s), text);
        QCOMPARE(SyncProgressModel::progressTotalFor(s), barTotal);
    }

    // A failed sign-in shows here only when it was started from a banner.
    void failureOnlyFromTheBanner_data()
    {
        // The source travels as an int and is cast back in the test, which spares a metatype
        // declaration for the enum.
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("shown");
        QTest::newRow("banner") << int(SignIn::Source::banner) << true;
        QTest::newRow("welcome") << int(SignIn::Source::welcome) << false;
        QTest::newRow("settings") << int(SignIn::Source::settings) << false;
        QTest::newRow("menu") << int(SignIn::Source::menu) << false;
    }
    void failureOnlyFromTheBanner()
    {
        QFETCH(int, source);
        QFETCH(bool, shown);
        const SignIn::Failure failure{SignIn::Source(source), QStringLiteral("<img src=x> denied"), QString()};
        // The message must come back character for character, even when it looks like markup; for
        // other sources the result is an empty string.
        QCOMPARE(SyncProgressModel::failureFor(failure), shown ? failure.message : QString());
        QCOMPARE(SyncProgressModel::failureFor(std::nullopt), QString());
    }

    // Without its inputs the block starts, and its actions do nothing.
    void withoutInputs()
    {
        SyncProgressModel model;
        QCOMPARE(model.state(), State::starting);
        QCOMPARE(model.countText(), QString());
        QCOMPARE(model.failure(), QString());
        QVERIFY(!model.isSigningIn());
        // With no inputs attached, both calls must simply return. There is nothing to compare
        // afterwards: getting through them is the check.
        model.tryAgain();
        model.signInAgain();
    }
};

QH_TEST(SyncProgressTests)
#include "SyncProgressTests.moc"
