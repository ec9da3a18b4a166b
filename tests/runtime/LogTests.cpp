/*
 * Checks that log formatting hides private values, that messages carry the right level and
 * category, and that a shared mutex loses no updates. The formatting cases run Log::format
 * directly from a data table. The message tests swap in a Qt message handler that appends to
 * file-level lists, log a few lines, put the old handler back and then compare the lists. Those
 * lists outlive a single test, so a test has to clear the ones it reads before it installs the
 * handler.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "runtime/Log.h"
#include "runtime/Mutex.h"

#include <QThread>

namespace {
// The three lists grow in step, so one index describes one message across them. They sit at file
// scope because a Qt message handler is a plain function pointer and cannot carry state.
QStringList captured;
QStringList capturedCategories;
QList<QtMsgType> capturedTypes;
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    captured << message;
    capturedCategories << QString::fromLatin1(context.category);
    capturedTypes << type;
}
} // namespace

class LogTests : public QObject {
    Q_OBJECT
private slots:
    void formatsLikeTheSystemLog_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("public text") << "Sync failed: %{public}s" << QVariantList{"offline"} << "Sync failed: offline";
        QTest::newRow("private text") << "Signed in as %{private}s" << QVariantList{"user-42"} << "Signed in as <private>";
        // A plain %s is treated like %{private}s: text shows only when the format marks it public.
        QTest::newRow("unmarked text is private") << "token %s" << QVariantList{"abc"} << "token <private>";
        // Numbers need no marker: %ld prints 20 and 300 as they are, while the text beside them
        // has to be marked public.
        QTest::newRow("numbers") << "Full sync from history %{public}s, %ld/%ld" << QVariantList{"?", 20, 300}
                                 << "Full sync from history ?, 20/300";
        QTest::newRow("percent") << "100%% done %d" << QVariantList{1} << "100% done 1";
        // A placeholder with no argument becomes empty text, so the spaces on both sides remain
        // and the result holds two in a row.
        QTest::newRow("missing argument") << "a %{public}s b" << QVariantList{} << "a  b";
    }

    void formatsLikeTheSystemLog()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(Log::format(format.toUtf8().constData(), arguments), expected);
    }

    void privateValueNeverReachesTheLogText()
    {
        captured.clear();
        capturedCategories.clear();
        auto previous = qInstallMessageHandler(capture);
        Log::info(Log::auth(), "Signed in as %{private}s", QStringLiteral("secret-user-id"));
        Log::error(Log::sync(), "Sync failed: %{public}s", QStringLiteral("boom"));
        // The old handler goes back before any check, because a failing QCOMPARE returns from the
        // function at once and would leave capture installed for later tests.
        qInstallMessageHandler(previous);
        QCOMPARE(captured.size(), 2);
        // All captured lines are searched together, so the value may not turn up in the public
        // message either.
        QVERIFY(!captured.join(u'\n').contains(QStringLiteral("secret-user-id")));
        QCOMPARE(captured[0], QStringLiteral("Signed in as <private>"));
        QCOMPARE(captured[1], QStringLiteral("Sync failed: boom"));
        QCOMPARE(capturedCategories, (QStringList{"auth", "sync"}));
    }

    void levelsAreDistinctAndLinesNameSubsystemCategoryAndLevel()
    {
        captured.clear();
        capturedTypes.clear();
        auto previous = qInstallMessageHandler(capture);
        Log::debug(Log::sync(), "not shown by default");
        Log::info(Log::sync(), "Full sync finished: %ld messages", 3);
        Log::notice(Log::sync(), "History expired; starting full sync");
        Log::error(Log::sync(), "Sync failed: %{public}s", QStringLiteral("boom"));
        qInstallMessageHandler(previous);
        // Four calls give three entries because the debug line is filtered out. That puts the
        // notice at index 1, which the captured[1] check below relies on.
        QCOMPARE(capturedTypes, (QList<QtMsgType>{QtInfoMsg, QtWarningMsg, QtCriticalMsg}));
        QCOMPARE(Log::levelName(QtInfoMsg), QStringLiteral("info"));
        // A notice travels as QtWarningMsg but is named "default" in the written line, not
        // "warning".
        QCOMPARE(Log::levelName(QtWarningMsg), QStringLiteral("default"));
        QCOMPARE(Log::levelName(QtCriticalMsg), QStringLiteral("error"));
        QCOMPARE(Log::line(QtWarningMsg, Log::sync().categoryName(), captured[1]),
                 QStringLiteral("app.quernhold.Quernhold sync default: History expired; starting full sync"));
        QCOMPARE(Log::line(QtInfoMsg, Log::autoDraft().categoryName(), QStringLiteral("x")),
                 QStringLiteral("app.quernhold.Quernhold autodraft info: x"));
    }

    void categoriesAreNamedExactly()
    {
        QCOMPARE(QString::fromLatin1(Log::auth().categoryName()), QStringLiteral("auth"));
        QCOMPARE(QString::fromLatin1(Log::cloud().categoryName()), QStringLiteral("cloud"));
        QCOMPARE(QString::fromLatin1(Log::sync().categoryName()), QStringLiteral("sync"));
        QCOMPARE(QString::fromLatin1(Log::push().categoryName()), QStringLiteral("push"));
        QCOMPARE(QString::fromLatin1(Log::outbox().categoryName()), QStringLiteral("outbox"));
        QCOMPARE(QString::fromLatin1(Log::database().categoryName()), QStringLiteral("database"));
        QCOMPARE(QString::fromLatin1(Log::classify().categoryName()), QStringLiteral("classify"));
        QCOMPARE(QString::fromLatin1(Log::autoDraft().categoryName()), QStringLiteral("autodraft"));
    }

    void mutexSerialisesConcurrentUpdates()
    {
        // Four threads add 100000 each, so the total is 400000 only if no read-modify-write
        // overlaps another; a lost update would leave it lower.
        Mutex<qint64> counter(0);
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([&counter] {
                for (int i = 0; i < 100000; ++i)
                    counter.withLock([](qint64 &v) { ++v; });
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            // Waiting comes first because destroying a running QThread aborts the program, and
            // because the threads hold a reference to the local counter.
            thread->wait();
            delete thread;
        }
        QCOMPARE(counter.withLock([](qint64 &v) { return v; }), qint64(400000));
    }
};

QH_TEST(LogTests)
#include "LogTests.moc"
