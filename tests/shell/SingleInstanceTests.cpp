/*
 * Claims the single-instance socket in a temporary folder and plays the other side of it: a second
 * start that hands over its arguments, a dead file left at the path, and a raw client that sends
 * rubbish. Each test has its own folder, so claims never meet. The activated signal is the only
 * way the holder learns of a later start.
 */
#include "TestMain.h"

#include "shell/SingleInstance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class SingleInstanceTests : public QObject {
    Q_OBJECT

private slots:
    void laterStartHandsOverItsArguments()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        SingleInstance first(path);
        QVERIFY(first.claim({QStringLiteral("quernhold")}));
        // Only the user may connect.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());

        QSignalSpy activated(&first, &SingleInstance::activated);
        // The second start blocks while it hands over, so it runs on a thread.
        bool claimed = true;
        // The lambda writes claimed by reference, so the test reads it only after second->wait()
        // has returned.
        std::unique_ptr<QThread> second(QThread::create([&] {
            SingleInstance later(path);
            claimed = later.claim({QStringLiteral("quernhold"), QStringLiteral("quernhold://auth?code=1")});
        }));
        second->start();
        // This wait runs the event loop, which lets first answer the hand-over. Calling
        // second->wait() before it would block this thread while the other one waits for an
        // answer.
        QVERIFY(activated.wait(5000));
        QVERIFY(second->wait(5000));
        QVERIFY(!claimed);
        QCOMPARE(activated.front().front().toStringList(),
                 (QStringList{QStringLiteral("quernhold"), QStringLiteral("quernhold://auth?code=1")}));
    }

    void socketOfADeadProcessIsTakenOver()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        {
            // A plain file at the path stands in for the leftover socket: it exists, but nobody
            // listens behind it.
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        SingleInstance instance(path);
        QVERIFY(instance.claim({}));
        // A true result from claim() is not enough; a client must also get through to the new
        // listener.
        QLocalSocket probe;
        probe.connectToServer(path);
        QVERIFY(probe.waitForConnected(2000));
    }

    void unreadableMessageStillRaisesWithoutArguments()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        SingleInstance first(path);
        QVERIFY(first.claim({}));
        QSignalSpy activated(&first, &SingleInstance::activated);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        socket.write("{not json\n");
        QVERIFY(activated.wait(5000));
        QCOMPARE(activated.front().front().toStringList(), QStringList());
    }
};

QH_TEST(SingleInstanceTests)
#include "SingleInstanceTests.moc"
