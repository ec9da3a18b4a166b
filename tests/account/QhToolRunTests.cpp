/*
 * Starts the built qhtool program against a cloud served from this test process and follows it
 * from sign-in through the first sync to a clean stop. Progress is judged from two sides: the text
 * the tool prints, and the requests and sockets the cloud records. The stages must come in order,
 * since each wait relies on what the one before it established. After the tool has exited, this
 * process opens the registry, keychain item and mail database it left behind.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeCloud.h"

#include "account/AccountRegistry.h"
#include "account/AppConfig.h"
#include "account/Keychain.h"
#include "account/SessionManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

// qhtool run in a process of its own, in this test's home and on its private
// bus with a real Secret Service (see run-test.sh).
class QhToolRunTests : public QObject {
    Q_OBJECT
private slots:
    void signsInThroughTheBrowserFlowAndKeepsSyncing()
    {
        FakeCloud::Options options;
        options.seed = 5;
        options.messages = 15;
        FakeCloud fake(options);
        QVERIFY(fake.start());
        QProcess tool;
        tool.setProcessChannelMode(QProcess::SeparateChannels);
        QString out;
        // Reading drains the pipe, so the text is gathered in one string; a phrase split over two
        // reads is still found.
        auto readOut = [&] { out += QString::fromUtf8(tool.readAllStandardOutput()); };
        QObject::connect(&tool, &QProcess::readyReadStandardOutput, readOut);
        tool.start(QCoreApplication::applicationDirPath() + "/../tools/qhtool/qhtool",
                   {"run", "--cloud", fake.baseUrl().toString()});
        QVERIFY(tool.waitForStarted());
        QVERIFY2(spinUntil([&] { return out.contains("Running"); }, 60000), qPrintable(out + tool.readAllStandardError()));
        QVERIFY(out.contains("Signed in; the account is registered"));
        QVERIFY(spinUntil([&] { return !fake.requests("api/gmail/sync/messages/list").isEmpty(); }, 30000));
        QVERIFY(spinUntil([&] { return fake.socketCount() == 1; }, 30000));

        // Once the first full sync is done (the push channel's catch-up
        // follows it with a history sync), new mail pushed to the account is
        // synced and reported.
        QVERIFY(spinUntil([&] { return !fake.requests("api/gmail/sync/history").isEmpty(); }, 60000));
        // The message is added before the push, so the sync that the push starts has something to
        // find.
        fake.addIncoming(1);
        fake.pushSyncNeeded();
        QVERIFY2(spinUntil([&] { return out.contains("New mail for " + fake.userId()); }, 30000), qPrintable(out));

        // On Unix this is SIGTERM. The checks below require a normal exit with code 0, so the tool
        // has to handle the signal and not die from it.
        tool.terminate();
        QVERIFY(tool.waitForFinished(30000));
        // Picks up what was printed last, such as "Stopped", if no signal delivered it.
        readOut();
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY(out.contains("Stopped"));

        const AppConfig root = AppConfig::standard();
        const AccountRegistry registry = await(AccountRegistry::load(root, SecretServiceKeychain::standard()));
        QCOMPARE(registry, (AccountRegistry{{fake.userId()}, fake.userId()}));
        const KeychainRead item = await(SecretServiceKeychain::standard()->read(Keychain::sessionAccount(fake.userId())));
        QCOMPARE(item.status, KeychainRead::Status::Found);
        const auto session = SessionManager::decode(item.data);
        // The token is put to the cloud itself, so a well-formed session with a wrong token fails
        // here.
        QVERIFY(session && fake.isTokenValid(session->token));
        QVERIFY(QFile::exists(root.dataURL + "/accounts/" + fake.userId() + "/mail.sqlite"));
    }
};

QH_TEST(QhToolRunTests)
#include "QhToolRunTests.moc"
