#include "TestMain.h"
#include "TestSupport.h"

#include "FakeCloud.h"
#include "database/MailDatabase.h"
#include "outgoing/DraftRecord.h"
#include "sqlite/Record.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

QString subjectOf(const QJsonObject &wire)
{
    for (const QJsonValue h : wire.value(QStringLiteral("payload")).toObject().value(QStringLiteral("headers")).toArray())
        if (h.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Subject"))
            return h.toObject().value(QStringLiteral("value")).toString();
    return {};
}

} // namespace

// Real processes: a child that sends a draft is killed with SIGKILL while
// the request of the upload or of the send is on its way, and that request
// either reached Gmail or did not. A second child then starts the sender
// over what the first left: the draft is queued again and goes out exactly
// once, with its last edit, and Gmail never holds two drafts of it. When the
// user takes the draft back and edits it between the two, a send that had
// reached Gmail still counts: one copy, the one Gmail sent.
class DraftCrashTests : public QObject {
    Q_OBJECT
private slots:
    void killedMidSendSendsOnce_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("reachedGmail");
        QTest::addColumn<bool>("editedBetween");
        const QString send = QStringLiteral("api/gmail/drafts/{id}/send");
        const QString upload = QStringLiteral("api/gmail/drafts/{id}");
        QTest::newRow("send on its way, carried out") << send << "POST" << true << false;
        QTest::newRow("send on its way, lost") << send << "POST" << false << false;
        QTest::newRow("upload on its way, carried out") << upload << "PUT" << true << false;
        QTest::newRow("upload on its way, lost") << upload << "PUT" << false << false;
        QTest::newRow("send carried out, then an edit") << send << "POST" << true << true;
        QTest::newRow("send lost, then an edit") << send << "POST" << false << true;
    }
    void killedMidSendSendsOnce()
    {
        QFETCH(QString, route);
        QFETCH(QString, method);
        QFETCH(bool, reachedGmail);
        QFETCH(bool, editedBetween);
        FakeCloud::Options options;
        options.seed = 9;
        options.messages = 40;
        FakeCloud fake(options);
        QVERIFY(fake.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mail.sqlite"));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString subject = QStringLiteral("Crash test ") + id.left(8);
        const auto child = [&](const char *mode) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral(QH_DRAFT_CHILD), {fake.baseUrl().toString(), fake.token(), path,
                                                           QString::fromLatin1(mode), id, subject});
            return process;
        };
        const auto gmailDrafts = [&] {
            return fake.withMailbox([&](FakeMailbox &m) {
                int n = 0;
                for (const QString &draft : m.draftIds())
                    n += subjectOf(m.messageJson(m.draftMessageId(draft))) == subject ? 1 : 0;
                return n;
            });
        };
        const auto sentCopies = [&] {
            return fake.withMailbox([&](FakeMailbox &m) {
                QStringList bodies;
                for (const QString &sent : m.sentIds())
                    if (subjectOf(m.messageJson(sent)) == subject)
                        bodies << QString::fromUtf8(m.rawMessage(sent));
                return bodies;
            });
        };

        FakeCloud::Fault hold;
        hold.route = route;
        hold.method = method;
        hold.hold = true;
        fake.addFault(hold);
        auto first = child("send");
        QVERIFY(first->waitForStarted());
        QVERIFY2(spinUntil([&] { return fake.heldCount() == 1; }, 120000), "the sender did not get there");
        first->kill(); // SIGKILL
        QVERIFY(first->waitForFinished());
        QCOMPARE(first->exitStatus(), QProcess::CrashExit);
        QVERIFY(first->readAllStandardOutput().contains("queued"));
        {
            // Killed between the claim and the end of the send.
            MailDatabase db(path);
            const std::optional<DraftRecord> claimed =
                db.pool().readBlocking([&](Database &tx) { return Record::fetchOne<DraftRecord>(tx, id); });
            QVERIFY(claimed);
            QCOMPARE(claimed->status, DraftRecord::Status::sending);
        }
        // The backend notices the caller gone, then carries the request out
        // or not.
        QVERIFY(spinUntil([&] { return fake.heldCount() == 0; }, 30000));
        if (reachedGmail)
            fake.applyHeld();
        else
            fake.releaseHeld();
        QCOMPARE(gmailDrafts() + sentCopies().size(), 1);

        if (editedBetween) {
            auto editor = child("edit");
            QVERIFY(spinUntil([&] { return editor->state() == QProcess::NotRunning; }, 120000));
            QCOMPARE(editor->readAllStandardOutput(), QByteArray("edited\n"));
            QCOMPARE(editor->exitCode(), 0);
        }
        auto second = child("resume");
        QVERIFY(spinUntil([&] { return second->state() == QProcess::NotRunning; }, 120000));
        const QByteArray out = second->readAllStandardOutput();
        QVERIFY2(out.startsWith("queued\nsent\n"), out.constData());
        QCOMPARE(second->exitCode(), 0);

        const QStringList sent = sentCopies();
        QCOMPARE(sent.size(), 1);
        // What went out: the edit made after the crash only when the send
        // before it had not reached Gmail.
        const QByteArray body = editedBetween && !reachedGmail ? "Edited after the crash" : "Final version";
        QVERIFY2(sent.first().contains(QLatin1String(body.toBase64())), qPrintable(sent.first()));
        QCOMPARE(gmailDrafts(), 0);
        QCOMPARE(fake.requests(QStringLiteral("api/gmail/drafts")).size(), 1); // one create, ever
    }
};

QH_TEST(DraftCrashTests)
#include "DraftCrashTests.moc"
