#include "TestHttpServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "shell/AppUpdater.h"

#include <QSettings>
#include <QSignalSpy>

namespace {
std::unique_ptr<UpdateChecker> checker(const QUrl &feed, const QString &version = QStringLiteral("1.2.0"))
{
    return std::make_unique<UpdateChecker>(UpdateChecker::Options{feed, version, nullptr});
}
} // namespace

class AppUpdaterTests : public QObject {
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    void settingsMirrorWithoutEchoes()
    {
        // Automatic checks off, so that starting asks nothing.
        QSettings().setValue("updatesCheckAutomatically", false);
        AppUpdater updater(checker(QUrl()));
        UpdateChecker &controller = updater.controller();
        QVERIFY(!updater.checksAutomatically());
        QVERIFY(!updater.downloadsAutomatically());
        QSignalSpy written(&controller, &UpdateChecker::automaticallyChecksForUpdatesChanged);
        QSignalSpy shown(&updater, &AppUpdater::checksAutomaticallyChanged);

        // The interface's change reaches the checker exactly once.
        updater.setChecksAutomatically(true);
        QCOMPARE(written.count(), 1);
        QVERIFY(controller.automaticallyChecksForUpdates());
        QCOMPARE(shown.count(), 1);
        updater.setChecksAutomatically(true);
        QCOMPARE(written.count(), 1);

        // The checker's own change shows at once and is not written back.
        controller.setAutomaticallyDownloadsUpdates(true);
        QVERIFY(updater.downloadsAutomatically());
        controller.setAutomaticallyChecksForUpdates(false);
        QCOMPARE(written.count(), 2);
        QVERIFY(!updater.checksAutomatically());
        QCOMPARE(shown.count(), 2);

        // Both settings outlive the run.
        AppUpdater again(checker(QUrl()));
        QVERIFY(!again.checksAutomatically());
        QVERIFY(again.downloadsAutomatically());
    }

    void checks_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("found");   // the version offered; empty for none
        QTest::addColumn<QString>("outcome"); // the notice: "available", "upToDate" or "failed"
        QTest::newRow("newer") << QByteArray("{\"version\": \"1.10.0\", \"page\": \"https://quernhold.app/download\"}")
                               << 200 << "1.10.0" << "available";
        QTest::newRow("same") << QByteArray("{\"version\": \"1.2.0\", \"page\": \"https://quernhold.app/download\"}")
                              << 200 << "" << "upToDate";
        QTest::newRow("older") << QByteArray("{\"version\": \"1.1.9\", \"page\": \"https://quernhold.app/download\"}")
                               << 200 << "" << "upToDate";
        QTest::newRow("not a web page") << QByteArray("{\"version\": \"9.0\", \"page\": \"file:///usr/bin/sh\"}") << 200
                                        << "" << "failed";
        QTest::newRow("not JSON") << QByteArray("<html>") << 200 << "" << "failed";
        QTest::newRow("no version") << QByteArray("{\"page\": \"https://quernhold.app/download\"}") << 200 << ""
                                    << "failed";
        QTest::newRow("server error") << QByteArray("{}") << 500 << "" << "failed";
    }
    void checks()
    {
        QFETCH(QByteArray, feed);
        QFETCH(int, status);
        QFETCH(QString, found);
        QFETCH(QString, outcome);
        TestHttpServer server;
        server.script("/feed.json", {TestHttpServer::Reply::json(status, feed)});
        QSettings().setValue("updatesCheckAutomatically", false);
        AppUpdater updater(checker(server.url("/feed.json")));
        QVERIFY(updater.canCheckForUpdates());
        QSignalSpy canCheck(&updater, &AppUpdater::canCheckForUpdatesChanged);
        if (outcome == "failed")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Quernhold: the update check failed: "));
        updater.checkForUpdates();
        // While the check runs no other can start.
        QVERIFY(!updater.canCheckForUpdates());
        QTRY_VERIFY(updater.canCheckForUpdates());
        QCOMPARE(canCheck.count(), 2);
        QCOMPARE(updater.availableVersion(), found);
        QCOMPARE(updater.downloadPage().isValid(), !found.isEmpty());
        QCOMPARE(updater.notice(), outcome);
        QCOMPARE(updater.failure().isEmpty(), outcome != "failed");
        QCOMPARE(server.requestsTo("/feed.json").size(), 1);
        updater.dismiss();
        QCOMPARE(updater.notice(), QString());
    }

    void automaticChecksRunAtStartAndStaySilent()
    {
        TestHttpServer server;
        server.script("/feed.json",
                      {TestHttpServer::Reply::json(200, "{\"version\": \"1.2.0\", \"page\": \"https://quernhold.app/\"}")});
        AppUpdater updater(checker(server.url("/feed.json")));
        QVERIFY(!updater.canCheckForUpdates()); // the check at start runs
        QTRY_VERIFY(updater.canCheckForUpdates());
        QCOMPARE(server.requestsTo("/feed.json").size(), 1);
        // Nothing newer: an automatic check tells nothing.
        QCOMPARE(updater.notice(), QString());

        // Without a feed nothing can be checked.
        AppUpdater none(checker(QUrl()));
        QVERIFY(!none.canCheckForUpdates());
    }
};

QH_TEST(AppUpdaterTests)
#include "AppUpdaterTests.moc"
