/*
 * Damages one stored value under a running store and follows its recovery, for three live reads in
 * turn. A data row says which table, column and row to overwrite, and shown() reads the matching
 * text back from the store. The order of steps is what proves the point: the good value must be on
 * show before the damage, and the failure must be in the log before the mending, or the test could
 * pass without a read ever having failed.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "LogCapture.h"

namespace {

// Tells which display a data row watches, so that one test body can serve all three.
enum class Shown { listSubject, labelNames, openMessageSubject };

// Gives an empty text while there is nothing to show, which lets a caller poll it before the rows
// have loaded.
QString shown(const MailStore &s, Shown what)
{
    switch (what) {
    case Shown::listSubject:
        return s.threads().isEmpty() ? QString() : s.threads().first().record.subject;
    case Shown::labelNames: {
        QStringList names;
        for (const LabelRecord &label : s.userLabels())
            names << label.name;
        return names.join(u',');
    }
    case Shown::openMessageSubject:
        return s.openThread() && !s.openThread()->messages.isEmpty()
                   ? s.openThread()->messages.first().message.subject.value_or(QString())
                   : QString();
    }
    return {};
}

} // namespace

// A row that cannot be read (here a text column holding a blob, as a damaged
// file or a faulty writer leaves it) fails the store's live reads. The window
// must not stop updating for good: once the row reads again, what the store
// shows catches up, and later changes reach it as before.
class MailStoreRecoveryTests : public QObject {
    Q_OBJECT

private slots:
    void aFailedReadRecovers_data()
    {
        QTest::addColumn<Shown>("what");
        QTest::addColumn<QString>("observation");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("before");
        // The observation text is part of the expected log lines and has to match their wording
        // exactly. The row ids must exist too: Label_1 is inserted by the test, and t1-m1 is the
        // message that comes with thread t1.
        QTest::newRow("list") << Shown::listSubject << "the conversation list"
                              << "threads"
                              << "subject"
                              << "t1"
                              << "Hello";
        QTest::newRow("labels") << Shown::labelNames << "the labels"
                                << "labels"
                                << "name"
                                << "Label_1"
                                << "Work";
        QTest::newRow("open conversation") << Shown::openMessageSubject << "the open conversation"
                                           << "messages"
                                           << "subject"
                                           << "t1-m1"
                                           << "Hello";
    }
    void aFailedReadRecovers()
    {
        QFETCH(Shown, what);
        QFETCH(QString, observation);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, row);
        QFETCH(QString, before);

        StoreFixture f;
        f.addThread("t1", {SystemLabel::inbox}, 1, "Hello");
        f.sql(QStringLiteral("INSERT INTO labels (id, name, type) VALUES ('Label_1', 'Work', 'user')"));
        MailStore &s = f.launched();
        s.setPath({"t1"});
        QVERIFY(spinUntil([&] { return shown(s, what) == before; }));

        LogCapture log("database");
        // SQL cannot bind table or column names, so those are put into the text, while the value
        // and the id stay bound.
        const QString update = QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(table, column);
        // A QByteArray is bound as a blob, and SQLite keeps a blob as it is even in a text column.
        f.sql(update, QByteArray("\x01\x02", 2), row);
        const QString failed = QStringLiteral("Reading ") + observation + QStringLiteral(" failed (attempt ");
        // The prefix ends before the attempt's number, so whichever attempt is logged first will
        // do.
        QVERIFY(spinUntil([&] { return !log.linesStartingWith(failed).isEmpty(); }));
        // While the read fails, the last good value stays on show and is not blanked.
        QCOMPARE(shown(s, what), before);

        f.sql(update, QStringLiteral("Mended"), row);
        // If the wait runs out, the captured log is printed, which shows how far the retries came.
        QVERIFY2(spinUntil([&] { return shown(s, what) == QStringLiteral("Mended"); }),
                 qPrintable(log.lines().join(u'\n')));
        // Recovery is logged once, however many attempts had failed before it.
        QCOMPARE(
            log.linesStartingWith(QStringLiteral("Reading ") + observation + QStringLiteral(" works again")).size(), 1);

        // It follows commits again, not only the one read that recovered.
        f.sql(update, QStringLiteral("Later"), row);
        QVERIFY(spinUntil([&] { return shown(s, what) == QStringLiteral("Later"); }));
    }
};

QH_TEST(MailStoreRecoveryTests)
#include "MailStoreRecoveryTests.moc"
