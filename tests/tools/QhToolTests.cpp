/*
 * Runs the built qhtool and msggen as child processes and checks their exit status, their output
 * and what they leave in a SQLite database or in a FakeCloud. The free helpers start a program and
 * wait for it, or open a database just long enough for one query, so that test and tool take turns
 * on the file. QhToolTests gives its tests database files of their own inside one temporary
 * folder. The other three classes sync one mailbox in initTestCase and share it between their
 * tests, so what an earlier test leaves behind is there for the later ones, which Qt Test runs in
 * order of declaration.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeCloud.h"
#include "FakeMailbox.h"
#include "database/MailDatabase.h"
#include "sqlite/Database.h"
#include "database/Records.h"
#include "database/ThreadIndexer.h"
#include "outgoing/DraftRecord.h"
#include "sqlite/Record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QTest>
#include <QUuid>

#include <unistd.h>

namespace {

// The programs are built beside this test: build/tests/tst_tools and
// build/tools/<name>/<name>.
QString program(const QString &name)
{
    // The path starts from the test binary and not from the working directory, so the tests can be
    // started from anywhere. For "qhtool" it is build/tests/../tools/qhtool/qhtool.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/") + name + u'/' + name;
}

// What a finished program left. A status of -1 stands for a program that did not start, did not
// end in time or crashed, so it never equals the 0, 1 or 2 the tests expect.
struct Result {
    int status = -1;
    QString out;
    QString err;
};

// Blocks the calling thread until the program ends, for two minutes at most. A fake cloud that the
// program talks to must therefore answer without this thread's event loop.
Result runPath(const QString &path, const QStringList &arguments)
{
    // When the wait below gives up, the destructor of this local kills a program that still runs,
    // so none outlives its test.
    QProcess process;
    process.start(path, arguments);
    // The wait also fails when the program could not be started at all. Both cases return the
    // default Result, with empty output.
    if (!process.waitForFinished(120000))
        return {};
    // The exit code means nothing after a crash, so it is replaced by -1. The output is still
    // passed on, as it may show how far the program came.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// The arguments reach the program as a list, without a shell, so spaces, quotes and empty strings
// arrive as written.
Result run(const QString &name, const QStringList &arguments)
{
    return runPath(program(name), arguments);
}

// Writes `count` generated messages as JSON lines and returns their lines.
QList<QByteArray> generate(const QString &path, int count)
{
    // The seed is the same for every call, so two calls differ only in the number of messages and
    // the path.
    const Result r = run(QStringLiteral("msggen"), {"--seed", "11", "--messages", QString::number(count), "--out", path});
    // An empty list tells the caller that generating or reading failed. Callers check the size or
    // isEmpty() before they go on.
    if (r.status != 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    // A file that ends in a newline splits into one empty piece more than it has lines. Blank
    // pieces are dropped so that the size of the list is the number of messages.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

// Opens the database for one read and closes it again on return, so that the next program started
// finds no connection of the test in its way. T has to be named by the caller, because it can't be
// deduced from a lambda passed as a std::function. The result must own its data, since the
// connection is gone when the caller sees it.
template<typename T>
T readDatabase(const QString &path, const std::function<T(Database &)> &fn)
{
    MailDatabase db(path);
    return db.pool().readBlocking(fn);
}

// The statement has to yield a row, as the result is dereferenced unchecked. A COUNT without GROUP
// BY does so on an empty table too, where it gives 0. The text is run as it stands, so values put
// into it must already be quoted.
qint64 countOf(const QString &path, const QString &sql)
{
    return readDatabase<qint64>(path, [&](Database &tx) { return *tx.fetchOne<qint64>(sql); });
}

// The stand-in's address and token as qhtool's commands take them.
QStringList cloudArguments(const FakeCloud &fake)
{
    return {"--cloud", fake.baseUrl().toString(), "--token", fake.token()};
}

// Starts a stand-in with a generated mailbox and syncs it into `db` with
// qhtool: nothing when both went well, else what failed.
QString startSynced(std::unique_ptr<FakeCloud> &fake, quint64 seed, int messages, const QString &db)
{
    // The seed decides which mailbox the class works on. Tests that pick a thread or a word from
    // it query the database for it instead of relying on fixed ids.
    FakeCloud::Options options;
    options.seed = seed;
    options.messages = messages;
    // The caller owns the fake cloud and has to keep it as long as it runs commands against it.
    // Assigning here destroys one that was held before.
    fake = std::make_unique<FakeCloud>(options);
    if (!fake->start())
        return QStringLiteral("the stand-in did not start");
    // The database file need not exist, as the sync creates it. The error text of the tool is
    // handed back so that the failing check can print it.
    const Result r = run(QStringLiteral("qhtool"), QStringList{"sync"} + cloudArguments(*fake) + QStringList{db});
    return r.status == 0 ? QString() : QStringLiteral("qhtool sync: ") + r.err;
}

} // namespace

// Tests of the commands that need no prepared mailbox, and of how qhtool deals with locked, newer,
// outdated or read-only databases. The folder is shared by all tests of the class, so a new test
// needs file names no other test uses.
class QhToolTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Only builds the path. Nothing is created, so tests can pass names of files that are meant to
    // be absent.
    QString file(const QString &name) const { return dir_.filePath(name); }

private slots:
    // When a check fails here, Qt Test skips the tests of the class. Programs that were not built
    // are thus reported once with their path, and not as a status of -1 in test after test.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY2(QFile::exists(program("qhtool")), qPrintable(program("qhtool")));
        QVERIFY2(QFile::exists(program("msggen")), qPrintable(program("msggen")));
    }

    // The number printed counts all migrations the database has, not those this run added, so the
    // second pass prints 17 as well. It has to be raised here with each migration added to the
    // program.
    void migrateCreatesThenLeavesAlone()
    {
        const QString db = file("migrate.sqlite");
        for (int pass = 0; pass < 2; ++pass) {
            const Result r = run("qhtool", {"migrate", db});
            QCOMPARE(r.status, 0);
            QCOMPARE(r.out, db + QStringLiteral(": 17 migrations applied\n"));
        }
        // The query would fail without a messages table, so this also shows that the layout was
        // really created.
        QCOMPARE(countOf(db, "SELECT COUNT(*) FROM messages"), 0);
    }

    // Generated mail goes in whole: every message, its labels and
    // attachments, one thread row per thread id of the file, the search
    // index; importing the same file again changes nothing.
    void importStoresGeneratedMailbox()
    {
        // The expected numbers are worked out from the file itself and not from the tool's output,
        // so a message the import lost can't go unnoticed.
        const QList<QByteArray> lines = generate(file("mail.jsonl"), 350);
        QCOMPARE(lines.size(), 350);
        QSet<QString> threadIds;
        qint64 labelRows = 0;
        for (const QByteArray &line : lines) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            threadIds.insert(object.value("threadId").toString());
            // A label named twice on one message makes one row, so labels are gathered in a set
            // for each message before they are counted. A message with INBOX, UNREAD and INBOX
            // adds 2.
            QSet<QString> labels;
            for (const auto &label : object.value("labelIds").toArray())
                labels.insert(label.toString());
            labelRows += labels.size();
        }
        const QString db = file("import.sqlite");
        // The second pass has to print the same line as the first, since the numbers tell what the
        // file holds and not how many rows are new. The row counts below show that nothing was
        // stored twice.
        for (int pass = 0; pass < 2; ++pass) {
            const Result r = run("qhtool", {"import", db, file("mail.jsonl")});
            QCOMPARE(r.status, 0);
            QCOMPARE(r.out, QStringLiteral("imported 350 messages in %1 threads\n").arg(threadIds.size()));
            QCOMPARE(countOf(db, "SELECT COUNT(*) FROM messages"), 350);
            QCOMPARE(countOf(db, "SELECT COUNT(*) FROM threads"), threadIds.size());
            QCOMPARE(countOf(db, "SELECT COUNT(*) FROM message_labels"), labelRows);
            // Together with the count of thread rows above, this shows that messages and threads
            // agree on how many conversations there are.
            QCOMPARE(countOf(db, "SELECT COUNT(DISTINCT thread_id) FROM messages"), threadIds.size());
        }
        // Every thread row is what its messages give: rebuilding them all
        // changes nothing.
        {
            // The block closes this connection before the queries below open their own.
            MailDatabase mail(db);
            // Both lists are compared element by element, so they need a fixed order.
            const QString all = QStringLiteral("SELECT * FROM threads ORDER BY id");
            const auto before = mail.pool().readBlocking([&](Database &tx) { return tx.fetchAll<ThreadRecord>(all); });
            const auto after = mail.pool().writeBlocking([&](Database &tx) {
                // The ids come from the messages and not from the thread rows, so a conversation
                // whose row was missing would be rebuilt and show up as a difference.
                const QList<QString> ids = tx.fetchAll<QString>(QStringLiteral("SELECT DISTINCT thread_id FROM messages"));
                ThreadIndexer::refresh(tx, QSet<QString>(ids.begin(), ids.end()));
                return tx.fetchAll<ThreadRecord>(all);
            });
            QCOMPARE(after, before);
        }
        // Only a lower bound is checked: the generated mailbox must hold at least one attachment
        // for this to pass.
        QVERIFY(countOf(db, "SELECT COUNT(*) FROM attachments") > 0);
        const QString subject = readDatabase<QString>(db, [](Database &tx) {
            return *tx.fetchOne<QString>(QStringLiteral("SELECT subject FROM messages WHERE subject <> '' LIMIT 1"));
        });
        // Takes the last word of the subject and strips what is not a word character, so "Lunch
        // tomorrow?" gives "tomorrow". A quote left in the word would end the quoted search phrase
        // built from it below.
        const QString word = subject.split(u' ', Qt::SkipEmptyParts).last().remove(QRegularExpression("[^\\w]"));
        QVERIFY(countOf(db, QStringLiteral("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH '\"%1\"'").arg(word)) > 0);
    }

    void importSkipsBadLinesAndSaysWhere()
    {
        // Twenty good lines are mixed with two bad ones and a blank one. The import must store all
        // good ones, those after a bad line included.
        QList<QByteArray> lines = generate(file("some.jsonl"), 20);
        QCOMPARE(lines.size(), 20);
        lines.insert(3, R"({"id":"broken-1"})");
        lines.insert(8, "not json at all");
        // A blank line is passed over silently, which is why the summary speaks of 2 skipped lines
        // and not 3.
        lines.insert(10, "");
        QFile out(file("mixed.jsonl"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Joining puts no newline after the last message, so the test also covers a file whose
        // last line is not terminated.
        out.write(lines.join('\n'));
        out.close();

        const Result r = run("qhtool", {"import", file("mixed.sqlite"), file("mixed.jsonl")});
        // The exit status is 1 although the good lines were stored, so a script can tell a partial
        // import from a complete one.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(file("mixed.jsonl") + QStringLiteral(":4: skipped: GmailMessage: key \"threadId\"")), qPrintable(r.err));
        QVERIFY2(r.err.contains(file("mixed.jsonl") + QStringLiteral(":9: skipped: GmailMessage: invalid JSON")), qPrintable(r.err));
        // The number of threads depends on the generated mail, so only the text before and after
        // it is compared.
        QVERIFY2(r.out.startsWith(QStringLiteral("imported 20 messages in ")), qPrintable(r.out));
        QVERIFY(r.out.endsWith(QStringLiteral(", skipped 2 lines\n")));
        QCOMPARE(countOf(file("mixed.sqlite"), "SELECT COUNT(*) FROM messages"), 20);
    }

    void threadsListsAMailboxInListOrder_data()
    {
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<QString>("listed");
        // The date of a thread in the inbox is that of its newest message there: t1 has messages
        // at 1000 and 3000 and comes before t2 at 2000, though its first message is older.
        QTest::newRow("inbox, newest first") << "inbox" << "t1\nt2\n";
        QTest::newRow("trash") << "trash" << "t3\n";
        QTest::newRow("sent") << "sent" << "t4\n";
        // The thread t4 carries SENT alone and is listed under archive as well as sent. The
        // trashed t3 is not in the archive.
        QTest::newRow("archive") << "archive" << "t4\n";
        // A mailbox without threads prints nothing and still exits with 0.
        QTest::newRow("empty mailbox") << "starred" << "";
    }

    void threadsListsAMailboxInListOrder()
    {
        QFETCH(QString, mailbox);
        QFETCH(QString, listed);
        const QString db = file("threads.sqlite");
        // The data rows share one database. The first row to run builds it, and the rows after it
        // only read, so any row can also be run alone.
        if (!QFile::exists(db)) {
            const char *messages[] = {
                R"({"id":"m1","threadId":"t1","labelIds":["INBOX"],"internalDate":"1000"})",
                R"({"id":"m2","threadId":"t1","labelIds":["INBOX","UNREAD"],"internalDate":"3000"})",
                R"({"id":"m3","threadId":"t2","labelIds":["INBOX"],"internalDate":"2000"})",
                R"({"id":"m4","threadId":"t3","labelIds":["TRASH"],"internalDate":"4000"})",
                R"({"id":"m5","threadId":"t4","labelIds":["SENT"],"internalDate":"500"})",
            };
            QFile out(file("threads.jsonl"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            for (const char *m : messages)
                out.write(QByteArray(m) + '\n');
            out.close();
            QCOMPARE(run("qhtool", {"import", db, file("threads.jsonl")}).status, 0);
        }
        const Result r = run("qhtool", {"threads", db, mailbox});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, listed);
    }

    // Typed times and presets come out in the zone given, whatever the
    // machine's own zone; a --now without an offset is a wall time there.
    void whenAndPresets_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        // The time carries no offset and is read in the zone that follows, so it means
        // 10:00+01:00. That day is a Monday.
        const QStringList berlin{"--now", "2026-02-02T10:00:00", "--tz", "Europe/Berlin"};
        // An amount in days lands at 08:00 of the day reached and doesn't keep the 10:00 of the
        // current time.
        QTest::newRow("amount") << QStringList{"when", "in 2 days"} + berlin << "2026-02-04T08:00:00+01:00\n";
        // On that night Berlin's clocks jump from 02:00 to 03:00, so 02:30 doesn't exist. The
        // result is the first moment after the gap, already with the summer offset.
        QTest::newRow("detected") << QStringList{"when", "march 29 2:30am"} + berlin << "2026-03-29T03:00:00+02:00\n";
        // 10:00Z plus 3 hours is 13:00Z, which is 22:00 in Tokyo. An amount in hours keeps the
        // time of day, unlike one in days.
        QTest::newRow("offset given") << QStringList{"when", "3h", "--now", "2026-02-02T10:00:00Z", "--tz", "Asia/Tokyo"}
                                      << "2026-02-02T22:00:00+09:00\n";
        // The locale decides which number is the day: 3/4 is the 3rd of April in en_GB. Summer
        // time holds by then, hence +02:00.
        QTest::newRow("locale") << QStringList{"when", "3/4", "--locale", "en_GB"} + berlin << "2026-04-03T08:00:00+02:00\n";
        // Text without a time in it is a regular answer and no error, so the exit status checked
        // for this row is 0 too.
        QTest::newRow("none") << QStringList{"when", "asdf"} + berlin << "none\n";
        // The current time is a Sunday evening. Tomorrow is therefore the Monday, and the next
        // weekend starts on Saturday the 14th. Each line holds four fields parted by tabs: key,
        // title, icon name and time.
        QTest::newRow("presets") << QStringList{"presets", "--now", "2026-02-08T20:00:00", "--tz", "Europe/Berlin"}
                                 << "tomorrow\tTomorrow\tsunrise\t2026-02-09T08:00:00+01:00\n"
                                    "weekend\tNext weekend\tsofa\t2026-02-14T09:00:00+01:00\n"
                                    "month\tIn a month\tcalendar\t2026-03-08T08:00:00+01:00\n";
    }

    void whenAndPresets()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        const Result r = run("qhtool", arguments);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, out);
    }

    // Synthesised speech: one phrase after 0.5 s of silence, then 4 s of
    // silence. Without the end-of-turn model (none is installed for tests)
    // the turn ends 94 windows (3.008 s) after the speech stops.
    void voiceDetectPrintsWhenSpeechStartsAndStops()
    {
        // The sound file goes into a folder of its own, which is removed when the test ends.
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("speech.wav"));
        QProcess python;
        // The fixture takes the file to write, the silence before the phrase, the phrase and the
        // silence after it. The 4 s at the end have to be longer than the 3.008 s the tool waits,
        // or the file would be over before the turn is.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(QH_TEST_DATA_DIR "/../voice/speech_fixture.py"), wav, "0.5",
                      "please archive the newsletter from yesterday", "4.0"});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), 0);
        const Result r = run("qhtool", {"voice-detect", wav});
        QCOMPARE(r.status, 0);
        // The captures are the start, the stop, the probability and the end of the turn. The
        // pattern is anchored at both ends, so a second start or stop in the output makes the test
        // fail.
        const QRegularExpression shape(QStringLiteral(
            "^speech started at (\\d+\\.\\d{3}) s\n"
            "speech stopped at (\\d+\\.\\d{3}) s \\(end-of-turn probability (\\d\\.\\d{3})\\)\n"
            "turn ended at (\\d+\\.\\d{3}) s\n$"));
        QString out = r.out;
        // Without a model the tool prints a notice first. That line is cut off before matching,
        // and the flag kept for the checks that hold only in this case.
        const bool withoutModel = out.startsWith(QStringLiteral("no end-of-turn model"));
        if (withoutModel)
            out = out.section(u'\n', 1);
        const QRegularExpressionMatch m = shape.match(out);
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        const double started = m.captured(1).toDouble(), stopped = m.captured(2).toDouble();
        // The detector can't report speech before the 0.5 s of silence are over, and gets half a
        // second to notice it. The exact moment depends on the synthesised voice.
        QVERIFY(started > 0.5 && started < 1.0);
        QVERIFY(stopped > started + 1.0);
        // The fixed delay applies only without a model. With one installed, the probability and
        // the end of the turn are checked for their form alone.
        if (withoutModel) {
            QCOMPARE(m.captured(3), QStringLiteral("0.000"));
            // One window is 32 ms, and 94 of them make 3008 ms. The times are read from text with
            // three decimals, so the difference is rounded to whole milliseconds before it is
            // compared.
            QCOMPARE(qRound((m.captured(4).toDouble() - stopped) * 1000), 3008);
        }
    }

    // A failed sync exits non-zero with its error, also when the disk is too
    // full to record the error in the database (here every write of the
    // sync state is refused).
    void syncFailureIsReportedWhenItCannotBeRecorded()
    {
        std::unique_ptr<FakeCloud> fake;
        const QString db = file("unrecorded.sqlite");
        // The first sync has to succeed, so that the table the triggers are put on exists and the
        // next sync has a state to continue from.
        const QString failure = startSynced(fake, 7, 20, db);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        {
            MailDatabase database(db);
            // Triggers are stored in the database file, so they also stop the writes of the tool,
            // which runs in another process. Each one aborts the statement with the text SQLite
            // uses for a full disk.
            database.pool().writeBlocking([](Database &tx) {
                tx.executeScript(QStringLiteral("CREATE TRIGGER full_insert BEFORE INSERT ON sync_state BEGIN SELECT "
                                                "RAISE(ABORT, 'database or disk "
                                                "is full'); END;\n"
                                                "CREATE TRIGGER full_update BEFORE UPDATE ON sync_state BEGIN SELECT "
                                                "RAISE(ABORT, 'database or disk "
                                                "is full'); END;"));
            });
        }
        // The request for changes since the last sync is answered with 400, so the sync fails for
        // a reason of its own before it tries to note that failure.
        fake->addFault({.route = QStringLiteral("api/gmail/sync/history"),
                        .status = 400,
                        .body = QByteArrayLiteral("{\"error\":\"invalid_request\",\"message\":\"Refused.\"}"),
                        .times = -1});
        const Result r = run(QStringLiteral("qhtool"), QStringList{"sync"} + cloudArguments(*fake) + QStringList{db});
        QCOMPARE(r.status, 1);
        // With the multiline option, ^ and $ match at each line, so the error may stand among
        // other lines. The .+ demands a text after the prefix.
        QVERIFY2(QRegularExpression(QStringLiteral("^qhtool sync: .+$"), QRegularExpression::MultilineOption)
                     .match(r.err)
                     .hasMatch(),
                 qPrintable(r.err));
        QVERIFY2(!r.out.contains(QStringLiteral("Synced in")), qPrintable(r.out));
    }

    // One process at a time writes an account's database. While a sync runs
    // (its first list request held by the stand-in), a second sync or an
    // import of the same database fails at once with an error naming the
    // file, and a reader still reads it; the first sync then stores the whole
    // mailbox. The lock dies with its process: after a sync is killed, the
    // next one runs.
    void secondWriterProcessIsRefused()
    {
        // The fake cloud is set up by hand and not by startSynced, because the first sync must be
        // caught while it runs.
        FakeCloud::Options options;
        options.seed = 5;
        options.messages = 300;
        FakeCloud cloud(options);
        QVERIFY(cloud.start());
        const QString listRoute = QStringLiteral("api/gmail/sync/messages/list");
        const auto syncArguments = [&](const QString &db) {
            return QStringList{"sync", "--cloud", cloud.baseUrl().toString(), "--token", cloud.token(), db};
        };
        QVERIFY(QDir().mkpath(file("busy")));
        const QString db = file("busy/mail.sqlite");
        // The file for the import is made beforehand, so that only the refused command itself runs
        // while the first sync is held.
        QVERIFY(!generate(file("few.jsonl"), 5).isEmpty());

        // Only one list request is held. A second sync that got past the lock would not be stopped
        // here too, and would show up by its exit status.
        cloud.addFault({.route = listRoute, .hold = true, .times = 1});
        QProcess first;
        // Started without waiting, unlike run(), as the test has to act while this process is
        // alive.
        first.start(program("qhtool"), syncArguments(db));
        // A held request proves that the sync has opened its database and waits for the answer.
        // Starting the others sooner would leave it open which process took the lock first.
        QVERIFY(spinUntil([&] { return cloud.heldCount() == 1; }, 60000));
        for (const QStringList &arguments : {syncArguments(db), QStringList{"import", db, file("few.jsonl")}}) {
            const Result r = run("qhtool", arguments);
            QCOMPARE(r.status, 1);
            // The message names the absolute path, whatever form the path had on the command line.
            QVERIFY2(r.err.contains(QStringLiteral("The database at %1 is in use").arg(QFileInfo(db).absoluteFilePath())),
                     qPrintable(r.err));
        }
        DatabaseOptions readOnly;
        readOnly.readOnly = true;
        // The sync has created the tables but stored no mail yet, as it still waits for its list.
        // The count is therefore 0 and not an error.
        QCOMPARE(*Database::open(db, readOnly)->fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")), 0);
        // The release has to come before the wait, or the first sync would hang on its held
        // request until the wait gives up.
        cloud.releaseHeld();
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        // The sync leaves out spam and trash, so the expected number is counted without them. Each
        // comparison adds 1 or 0: a message with INBOX alone adds 1, one with TRASH adds 0.
        const qint64 listed = cloud.withMailbox([](FakeMailbox &m) {
            qint64 n = 0;
            for (const QString &id : m.messageIds()) {
                const QStringList &labels = m.message(id)->labels;
                n += !labels.contains(QStringLiteral("SPAM")) && !labels.contains(QStringLiteral("TRASH"));
            }
            return n;
        });
        QCOMPARE(countOf(db, "SELECT COUNT(*) FROM messages"), listed);

        // A fresh file makes this sync begin with the list request again, where it can be held.
        const QString killed = file("killed.sqlite");
        cloud.addFault({.route = listRoute, .hold = true, .times = 1});
        QProcess doomed;
        doomed.start(program("qhtool"), syncArguments(killed));
        QVERIFY(spinUntil([&] { return cloud.heldCount() == 1; }, 60000));
        // On Unix this sends SIGKILL, which the process can't catch. It has no chance to give up
        // the lock itself, so the system has to do it.
        doomed.kill();
        QVERIFY(doomed.waitForFinished(30000));
        // The request of the dead process is let go, so that nothing stays held when the next sync
        // asks for its list. The hold was for one request and is used up.
        cloud.releaseHeld();
        const Result again = run("qhtool", syncArguments(killed));
        QVERIFY2(again.status == 0, qPrintable(again.err));
        // The database the killed sync left behind is carried on with, and ends with the same
        // number of messages as an undisturbed sync.
        QCOMPARE(countOf(killed, "SELECT COUNT(*) FROM messages"), listed);
    }

    // A database that a newer version migrated further is refused and left
    // byte for byte as it was.
    void importRefusesDatabaseOfNewerVersion()
    {
        const QString db = file("newer.sqlite");
        QCOMPARE(run("qhtool", {"migrate", db}).status, 0);
        {
            DatabaseOptions plain;
            // The bytes compared below are those of the main file only. In WAL mode a change can
            // stay in a second file beside it for a while, so the row is written without that
            // mode.
            plain.walMode = false;
            // The connection is a temporary and is closed at the end of this statement, before the
            // file is read.
            Database::open(db, plain)->execute(
                QStringLiteral("INSERT INTO schema_migrations (identifier) VALUES ('v99-later')"));
        }
        // The same object is opened twice, before and after the import, and reads from the start
        // each time.
        QFile bytes(db);
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        const QByteArray before = bytes.readAll();
        bytes.close();
        QVERIFY(!generate(file("newer.jsonl"), 5).isEmpty());

        const Result r = run("qhtool", {"import", db, file("newer.jsonl")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("The database at %1 was written by a newer version").arg(QFileInfo(db).absoluteFilePath())),
                 qPrintable(r.err));
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        QVERIFY(bytes.readAll() == before);
    }

    // The reading commands open the file for reading only: they never
    // migrate or write, they read a file in a folder nobody may write, and a
    // file whose layout is behind sends the user to `qhtool migrate`.
    void readingCommandsNeverWrite()
    {
        // Two messages in two threads are enough: the search and the list for sent must give t2
        // and leave out t1.
        QFile messages(file("reading.jsonl"));
        QVERIFY(messages.open(QIODevice::WriteOnly));
        messages.write(R"({"id":"m1","threadId":"t1","labelIds":["INBOX"],"internalDate":"1000"})" "\n"
                       R"({"id":"m2","threadId":"t2","labelIds":["SENT"],"internalDate":"2000"})" "\n");
        messages.close();
        const QString source = file("reading.sqlite");
        QCOMPARE(run("qhtool", {"import", source, file("reading.jsonl")}).status, 0);

        // The folder whose permissions change is separate from the one the class shares, so that
        // other tests can go on writing there.
        QTemporaryDir folder;
        // A temporary folder is open to its owner only. Others get the right to enter and read,
        // which the reader needs when it runs as another user. The owner keeps the right to write
        // until the copies are made.
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                                                         | QFile::ReadGroup | QFile::ExeGroup | QFile::WriteOwner));
        const QString stale = folder.filePath(QStringLiteral("stale.sqlite"));
        const QString current = folder.filePath(QStringLiteral("current.sqlite"));
        QVERIFY(QFile::copy(source, stale));
        QVERIFY(QFile::copy(source, current));
        {
            auto db = Database::open(stale);
            // Only the record of one migration is removed, while the tables stay as they are. The
            // tool goes by the recorded migrations, so this is enough to make the file count as
            // behind.
            db->execute(QStringLiteral("DELETE FROM schema_migrations WHERE identifier = 'v13-thread-counts'"));
        }
        for (const QString &name : {stale, current})
            QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // No one writes in the folder from here on (root excepted, so the
        // programs run as another user when the tests run as root).
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                         | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
        auto readFile = [](const QString &name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // Read after the change above and before any command runs, so a later difference can only
        // come from the commands.
        const QByteArray staleBytes = readFile(stale);
        // File permissions don't hold back root, so as root the command is started through setpriv
        // with user and group 65534 and no further groups. That user must also be able to reach
        // the built program and its libraries.
        auto runAsReader = [](const QStringList &arguments) {
            if (geteuid() != 0)
                return run("qhtool", arguments);
            return runPath(QStringLiteral("/usr/bin/setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program("qhtool")}
                                      + arguments);
        };

        // The file with the current layout has to be readable under the same permissions.
        // Otherwise the refusals below might stem from the folder and not from the layout.
        const Result found = runAsReader({"search", current, "in:sent"});
        QCOMPARE(found.status, 0);
        QCOMPARE(found.out, QStringLiteral("t2\ntotal 1\n"));
        QCOMPARE(runAsReader({"threads", current, "sent"}).out, QStringLiteral("t2\n"));

        // Every one of these commands must refuse the outdated file itself, whatever its other
        // arguments are.
        for (const QStringList &arguments : QList<QStringList>{{"search", stale, "hello"},
                                                               {"counts", stale},
                                                               {"threads", stale, "inbox"},
                                                               {"thread", stale, "t1"}}) {
            const Result r = runAsReader(arguments);
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(QStringLiteral("run `qhtool migrate ") + stale + QStringLiteral("` first")),
                     qPrintable(r.err));
        }
        QCOMPARE(readFile(stale), staleBytes);
        // Opening a database in WAL mode for writing can leave such a file beside it, so its
        // absence is checked apart from the bytes.
        QVERIFY(!QFile::exists(stale + QStringLiteral("-wal")));
        // Files can be deleted only from a folder one may write to, so the right is given back
        // before the temporary folder cleans up after itself.
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // The program users call loads no library of the voice, sound, account
    // or network code: those cost a reading command many times its own work
    // at every start. (The loader lists what it would load and stops.)
    void readingCommandsLoadNoHeavyLibraries()
    {
        // The variable makes the dynamic loader print the libraries and end before main runs, so
        // the database named here need not exist. Libraries opened later at run time, such as
        // plugins, don't appear in this list.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(program("qhtool"), {"search", file("none.sqlite"), "hello"});
        QVERIFY(process.waitForFinished(60000));
        const QString loaded = QString::fromUtf8(process.readAllStandardOutput());
        // Two libraries that must be there are looked for first. If the list were empty for some
        // reason, the checks below would all pass without having tested anything.
        QVERIFY2(loaded.contains(QStringLiteral("libQt6Core.so")) && loaded.contains(QStringLiteral("libsqlite3.so")),
                 qPrintable(loaded));
        // The names are searched for as parts of the output, without a version, so they match
        // whichever version is linked.
        for (const char *heavy : {"libQt6Multimedia", "libQt6Network", "libQt6WebSockets", "libQt6DBus", "libqt6keychain",
                                  "libopenblas", "libespeak-ng", "libpulse", "libspeexdsp", "libwebrtc_audio_processing"})
            QVERIFY2(!loaded.contains(QLatin1String(heavy)), heavy);
    }

    // The other commands live in a second program beside qhtool; without it,
    // qhtool says so and still runs its own commands.
    void otherCommandsProgramMissing()
    {
        // The new folder receives qhtool and nothing else, so the second program can't be found
        // beside it.
        QTemporaryDir alone;
        QVERIFY(alone.isValid());
        const QString copy = alone.filePath(QStringLiteral("qhtool"));
        QVERIFY(QFile::copy(program("qhtool"), copy));
        const Result other = runPath(copy, {"voice-detect", file("none.wav")});
        // The status is the same 2 as for any unknown command. The message says both that the
        // second program didn't start and that qhtool itself doesn't know the command.
        QCOMPARE(other.status, 2);
        QVERIFY2(other.err.contains(QStringLiteral("cannot start ") + alone.filePath(QStringLiteral("qhtool-all"))),
                 qPrintable(other.err));
        QVERIFY2(other.err.contains(QStringLiteral("unknown command \"voice-detect\"")), qPrintable(other.err));

        const QString db = file("alone.sqlite");
        // The database is made by the copy as well, so two of its own commands are shown to work
        // on their own. A search in the empty database still prints its total.
        QCOMPARE(runPath(copy, {"migrate", db}).status, 0);
        const Result own = runPath(copy, {"search", db, "hello"});
        QCOMPARE(own.status, 0);
        QCOMPARE(own.out, QStringLiteral("total 0\n"));
    }

    void wrongUse_data()
    {
        // Status 2 means the command line was wrong, and 1 that a correct command failed in its
        // work, for example because a file was missing. The message is what the error output must
        // contain.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << 2 << "usage: qhtool COMMAND";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command \"frobnicate\"";
        QTest::newRow("missing argument") << QStringList{"import", "x.sqlite"} << 2 << "usage: qhtool import DB FILE";
        // Mailbox names are compared with their case: "inbox" is known and "Inbox" is not.
        QTest::newRow("unknown mailbox") << QStringList{"threads", "x.sqlite", "Inbox"} << 2 << "unknown mailbox \"Inbox\"";
        QTest::newRow("threads of no database") << QStringList{"threads", "/nonexistent/x.sqlite", "inbox"} << 1
                                                << "no database at /nonexistent/x.sqlite";
        QTest::newRow("unreadable file") << QStringList{"import", "x.sqlite", "/nonexistent/file.jsonl"} << 1
                                         << "cannot read /nonexistent/file.jsonl";
        QTest::newRow("when without a zone") << QStringList{"when", "fri", "--now", "2026-02-02T10:00:00Z"} << 2
                                             << "--now and --tz are required";
        QTest::newRow("unknown zone") << QStringList{"presets", "--now", "2026-02-02T10:00:00Z", "--tz", "Mars/Base"} << 2
                                      << "unknown time zone \"Mars/Base\"";
        QTest::newRow("bad now") << QStringList{"when", "fri", "--now", "monday", "--tz", "UTC"} << 2
                                 << "--now is no ISO 8601 time";
        QTest::newRow("voice of no file") << QStringList{"voice-detect", "/nonexistent/a.wav"} << 1
                                          << "Cannot open /nonexistent/a.wav";
        // This source file serves as the input, as it surely exists and is readable, so the error
        // can only be about its format.
        QTest::newRow("voice of a file that is not WAV")
            << QStringList{"voice-detect", QStringLiteral(QH_TEST_DATA_DIR "/QhToolTests.cpp")} << 1 << "is not a WAV file.";
    }

    void wrongUse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Result r = run("qhtool", arguments);
        QCOMPARE(r.status, status);
        // Only a part of the output is compared, since the usage text may follow or precede the
        // message.
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
};

QH_TEST(QhToolTests)

// qhtool act and remind against the stand-in: a synced database, one action
// through the outbox, and a snooze.
class QhToolOutboxTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Created by initTestCase and kept until the class is done, so labels, drafts and sent mail
    // pile up in it from test to test, as they do in the database.
    std::unique_ptr<FakeCloud> fake_;
    QString db_;

    // The leading :: is needed, as the member hides the free function of the same name.
    QStringList cloudArguments() const { return ::cloudArguments(*fake_); }
    // Gathers the labels of all messages in the thread, as the fake cloud holds labels by message
    // while the local table holds them by thread. The set removes repeats, and sorting makes the
    // list comparable with localLabels. The lambdas return copies, which stay valid after the
    // access to the mailbox has ended.
    QStringList remoteLabels(const QString &thread)
    {
        QSet<QString> labels;
        for (const QString &id : fake_->withMailbox([&](FakeMailbox &m) { return m.threadMessageIds(thread); }))
            for (const QString &l : fake_->withMailbox([&](FakeMailbox &m) { return m.message(id)->labels; }))
                labels.insert(l);
        QStringList out(labels.begin(), labels.end());
        out.sort();
        return out;
    }
    // SQLite promises no order here, so the list is sorted like the one from remoteLabels.
    QStringList localLabels(const QString &thread)
    {
        QStringList out = readDatabase<QStringList>(db_, [&](Database &tx) {
            return tx.fetchAll<QString>(QStringLiteral("SELECT label_id FROM thread_labels WHERE thread_id = ?"), thread);
        });
        out.sort();
        return out;
    }

private slots:
    void initTestCase()
    {
        db_ = dir_.filePath(QStringLiteral("mail.sqlite"));
        const QString failure = startSynced(fake_, 4, 60, db_);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void actSendsOneActionThroughTheOutbox_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("present");
        // The last column tells whether the thread must carry the label afterwards: archiving
        // takes INBOX away, starring adds STARRED.
        QTest::newRow("archive") << "archive" << "INBOX" << false;
        QTest::newRow("star") << "star" << "STARRED" << true;
        QTest::newRow("trash") << "trash" << "TRASH" << true;
        QTest::newRow("untrash") << "untrash" << "TRASH" << false;
        // The ids and names of the generated labels are known only once the mailbox exists, so the
        // test fills in both for this row.
        QTest::newRow("label by name") << "label:NAME" << "LABEL" << true;
    }
    void actSendsOneActionThroughTheOutbox()
    {
        QFETCH(QString, action);
        QFETCH(QString, label);
        QFETCH(bool, present);
        if (label == QLatin1String("LABEL")) {
            // The id is taken from the fake cloud and the name from the local database, so the
            // label must have come over with the sync. The tool is given the name only and has to
            // find the id itself.
            label = fake_->withMailbox([](FakeMailbox &m) { return m.userLabelIds().first(); });
            const QString name = readDatabase<QString>(db_, [&](Database &tx) {
                return *tx.fetchOne<QString>(QStringLiteral("SELECT name FROM labels WHERE id = ?"), label);
            });
            action = QStringLiteral("label:") + name;
        }
        // Each row takes the first thread that is in the inbox at that moment. The archive row
        // removes its thread from there, so the row after it works on another one.
        const QString thread = readDatabase<QString>(db_, [](Database &tx) {
            return *tx.fetchOne<QString>(QStringLiteral("SELECT thread_id FROM thread_labels WHERE label_id = 'INBOX' "
                                                        "ORDER BY thread_id LIMIT 1"));
        });
        const Result r = run(QStringLiteral("qhtool"), QStringList{"act"} + cloudArguments() + QStringList{db_, thread, action});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("Outbox drained")));
        QCOMPARE(localLabels(thread).contains(label), present);
        // Comparing both sides shows that the action was sent and not just applied locally, and
        // that it changed no other label on one side alone.
        QCOMPARE(remoteLabels(thread), localLabels(thread));
        // An action must leave the queue once it is sent. remindSnoozesAThread further down counts
        // on finding the queue empty.
        QCOMPARE(countOf(db_, QStringLiteral("SELECT COUNT(*) FROM outbox")), 0);
    }

    void actAndRemindRefuseBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // These commands must be refused because of their arguments, before the cloud they name
        // matters: a failed connection would not give status 2 with the usage text.
        QTest::newRow("unknown action") << QStringList{"act", "--cloud", "http://127.0.0.1:9/", "--token", "t", "DB", "t1", "explode"};
        QTest::newRow("unknown label") << QStringList{"act", "--cloud", "http://127.0.0.1:9/", "--token", "t", "DB", "t1", "label:Nope"};
        QTest::newRow("no token") << QStringList{"act", "--cloud", "http://127.0.0.1:9/", "DB", "t1", "star"};
        QTest::newRow("not a time") << QStringList{"remind", "DB", "t1", "tomorrow"};
    }
    void actAndRemindRefuseBadArguments()
    {
        QFETCH(QStringList, arguments);
        // This replaces the two letters wherever they occur inside an argument, so no other
        // argument in the table may contain them.
        arguments.replaceInStrings(QStringLiteral("DB"), db_);
        const Result r = run(QStringLiteral("qhtool"), arguments);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("usage: qhtool ") + arguments.first()), qPrintable(r.err));
    }

    // Picks the last inbox thread by id, while the action test picks the first ones.
    void remindSnoozesAThread()
    {
        const QString thread = readDatabase<QString>(db_, [](Database &tx) {
            return *tx.fetchOne<QString>(QStringLiteral("SELECT thread_id FROM thread_labels WHERE label_id = 'INBOX' "
                                                        "ORDER BY thread_id DESC LIMIT 1"));
        });
        // 04:05:06.789 at +01:00 is 03:05:06.789Z, which the output must show. The milliseconds
        // have to survive both the parsing and the database.
        const Result r = run(QStringLiteral("qhtool"), {"remind", db_, thread, "2031-02-03T04:05:06.789+01:00"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("until 2031-02-03T03:05:06.789Z")));
        const ReminderRecord row = readDatabase<ReminderRecord>(db_, [&](Database &tx) {
            return *tx.fetchOne<ReminderRecord>(QStringLiteral("SELECT * FROM reminders WHERE thread_id = ?"), thread);
        });
        QCOMPARE(row.kind, QStringLiteral("snooze"));
        // The column holds seconds since 1970 with a fraction, so this is
        // 2031-02-03T03:05:06.789Z.
        QCOMPARE(row.remindAt, 1927854306.789);
        QVERIFY(!localLabels(thread).contains(QStringLiteral("INBOX")));
        // The command takes no cloud address, so the label change can only be queued. The thread
        // leaves the inbox locally at once, and exactly one entry waits to be sent.
        QCOMPARE(countOf(db_, QStringLiteral("SELECT COUNT(*) FROM outbox")), 1);
    }

    // One mail with an attachment sent through the stand-in; the sync the
    // send asks for brings it home into SENT. One scheduled instead is
    // registered with the cloud.
    void draftSendsOrSchedulesAMessage()
    {
        QTemporaryDir files;
        const QString attachment = files.filePath(QStringLiteral("report.txt"));
        QFile file(attachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("quarterly figures\n");
        file.close();
        // The letter outside ASCII checks that the subject keeps its characters on the way through
        // the mail headers and back.
        const QString subject = QStringLiteral("Report für Bob");
        Result r = run(QStringLiteral("qhtool"), QStringList{"draft"} + cloudArguments()
                                                     + QStringList{db_, "--to", "Bob <bob@example.com>", "--subject", subject,
                                                                   "--body", "See attached.", "--attach", attachment});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("Sent ")), qPrintable(r.out));
        // A draft that was sent leaves no row behind.
        QCOMPARE(countOf(db_, QStringLiteral("SELECT COUNT(*) FROM drafts")), 0);
        const QString sentSubjects = readDatabase<QString>(db_, [](Database &tx) {
            return tx.fetchAll<QString>(QStringLiteral("SELECT m.subject FROM messages m JOIN message_labels l ON "
                                                       "l.message_id = m.id AND l.label_id = 'SENT'"))
                .join(u'|');
        });
        QVERIFY2(sentSubjects.contains(subject), qPrintable(sentSubjects));
        // The folder beside the database must hold nothing after sending. A folder that was never
        // created counts as empty too.
        QVERIFY(QDir(dir_.filePath(QStringLiteral("outbox"))).isEmpty());

        // The second mail differs by its --at, and the command ends once the cloud has accepted
        // the time and doesn't wait for it to come.
        r = run(QStringLiteral("qhtool"), QStringList{"draft"} + cloudArguments()
                                              + QStringList{db_, "--to", "bob@example.com", "--subject", "Later", "--body",
                                                            "Tomorrow.", "--at", "2031-02-03T04:05:06Z"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("Scheduled ")), qPrintable(r.out));
        const QList<QJsonObject> scheduled = fake_->scheduledSends();
        QCOMPARE(scheduled.size(), 1);
        // The cloud is told the time in milliseconds since 1970, unlike remindAt above, which is
        // in seconds. The value is 2031-02-03T04:05:06Z.
        QCOMPARE(scheduled.first().value(QStringLiteral("sendAt")).toDouble(), 1927857906000.0);
    }

    // A run that finds a draft an earlier run left in the queue sends it
    // too, but ends on its own draft's outcome, not on the first one.
    void draftWaitsForItsOwnOutcome()
    {
        const QString earlier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        {
            // The block closes the database again before the tool opens it.
            MailDatabase database(db_);
            DraftRecord left =
                DraftRecord::make(earlier, std::nullopt, std::nullopt, QStringLiteral("bob@example.com"), QString(),
                                  QString(), QStringLiteral("Left behind"), QStringLiteral("From an earlier run"),
                                  false, {}, std::nullopt, std::nullopt);
            left.status = DraftRecord::Status::queued;
            // The time lies far in the past, so the draft is due as soon as the tool looks at the
            // queue.
            left.nextAttemptAt = 1;
            database.pool().writeBlocking([&](Database &tx) { Record::upsert(tx, left); });
        }
        // The earlier draft goes first; the answer to this run's own send is
        // slow.
        fake_->addFault({.route = QStringLiteral("api/gmail/drafts/{id}/send"), .delayMs = 3000, .after = 1});
        const Result r = run(QStringLiteral("qhtool"), QStringList{"draft"} + cloudArguments()
                                                           + QStringList{db_, "--to", "bob@example.com", "--subject",
                                                                         "Own outcome", "--body", "Mine."});
        fake_->clearFaults();
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("Sent ")), qPrintable(r.out));
        QCOMPARE(
            countOf(db_, QStringLiteral("SELECT COUNT(*) FROM drafts WHERE subject IN ('Left behind', 'Own outcome')")),
            0);
        // Walks through the Gmail form of each sent message and collects the Subject headers. The
        // fake cloud is asked and not the database, as it alone shows how often a mail really went
        // out.
        const QStringList sent = fake_->withMailbox([](FakeMailbox &m) {
            QStringList subjects;
            for (const QString &id : m.sentIds())
                for (const QJsonValue h : m.messageJson(id)
                                              .value(QStringLiteral("payload"))
                                              .toObject()
                                              .value(QStringLiteral("headers"))
                                              .toArray())
                    if (h.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Subject"))
                        subjects << h.toObject().value(QStringLiteral("value")).toString();
            return subjects;
        });
        // Exactly one of each: neither draft may be lost, nor sent again while the tool waits.
        QCOMPARE(sent.count(QStringLiteral("Left behind")), 1);
        QCOMPARE(sent.count(QStringLiteral("Own outcome")), 1);
    }
};

QH_TEST(QhToolOutboxTests)

// qhtool labels against the stand-in: a smart label made in Gmail, tried on
// the inbox, and the inbox sorted into it with the labels sent to Gmail.
class QhToolLabelsTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Shared by the tests of the class, so the smart label the first test creates is still there
    // when the bad arguments are tried.
    std::unique_ptr<FakeCloud> fake_;
    QString db_;

    // The extra arguments come after the database, so each test states only the part that differs.
    QStringList labels(const QStringList &more) const
    {
        return QStringList{"labels"} + cloudArguments(*fake_) + QStringList{db_} + more;
    }

private slots:
    void initTestCase()
    {
        db_ = dir_.filePath(QStringLiteral("mail.sqlite"));
        const QString failure = startSynced(fake_, 5, 60, db_);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void createTestAndBackfill()
    {
        // A word of the newest inbox message's subject names the label, so
        // the stand-in's classifier finds it in that conversation.
        const auto [thread, subject] = readDatabase<std::pair<QString, QString>>(db_, [](Database &tx) {
            // The query needs two columns of one row, so it is read through a cursor. The row
            // exists only after next(), and both texts are put into the pair before the cursor
            // goes out of scope.
            Cursor c = tx.query(QStringLiteral(
                "SELECT thread_id, subject FROM messages m WHERE EXISTS (SELECT 1 FROM message_labels i WHERE "
                "i.message_id = m.id AND i.label_id = 'INBOX') AND NOT EXISTS (SELECT 1 FROM message_labels o WHERE "
                "o.message_id = m.id AND o.label_id IN ('SENT', 'DRAFT', 'SPAM', 'TRASH')) ORDER BY internal_date DESC "
                "LIMIT 1"));
            c.next();
            return std::pair{c.row().text(0), c.row().text(1)};
        });
        // Takes the longest run of letters, and the first one when several are equally long:
        // "Lunch on Friday?" gives "Friday", with 6 letters against 5. A long word is less likely
        // to occur in all other mail.
        QString word;
        for (const QString &w : subject.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts))
            if (w.size() > word.size())
                word = w;
        QVERIFY2(word.size() >= 3, qPrintable(subject));

        // Creating the label must not sort any mail yet, hence the 0 in the expected line.
        Result r = run(QStringLiteral("qhtool"), labels({"--create", word, "--description", "Mail about " + word}));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral(": on, 0 message(s) labelled; Mail about ") + word), qPrintable(r.out));
        const QString label = readDatabase<QString>(db_, [&](Database &tx) {
            return *tx.fetchOne<QString>(QStringLiteral("SELECT label_id FROM smart_labels"));
        });
        // The smart label is stored under the id of the real label, so the label must have been
        // created in the mailbox as well and not only in the database.
        QVERIFY(fake_->withMailbox([](FakeMailbox &m) { return m.userLabelIds(); }).contains(label));

        // A trial run on the inbox. It has to find at least the conversation the word came from
        // and print its subject.
        r = run(QStringLiteral("qhtool"), labels({"--test", word}));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QRegularExpressionMatch checked =
            QRegularExpression(QStringLiteral("Checked (\\d+) conversation\\(s\\): (\\d+) match")).match(r.out);
        QVERIFY2(checked.hasMatch(), qPrintable(r.out));
        QVERIFY(checked.captured(1).toInt() > 0);
        QVERIFY(checked.captured(2).toInt() >= 1);
        QVERIFY2(r.out.contains(subject), qPrintable(r.out));
        // The trial stores no verdict. Otherwise the backfill below would find conversations
        // already judged and its total would no longer match the rows.
        QCOMPARE(countOf(db_, QStringLiteral("SELECT COUNT(*) FROM classifications")), 0);

        r = run(QStringLiteral("qhtool"), labels({"--backfill", word}));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The first progress line gives the number of conversations to be judged, which the checks
        // below use as the expected total.
        const QRegularExpressionMatch first =
            QRegularExpression(QStringLiteral("Backfill: 0/(\\d+) conversations")).match(r.out);
        QVERIFY2(first.hasMatch(), qPrintable(r.out));
        const qint64 total = first.captured(1).toLongLong();
        QVERIFY(total > 1);
        // Both markers are replaced by the same number, so the last line must read for example
        // 12/12.
        QVERIFY2(r.out.contains(QStringLiteral("Backfill: %1/%1 conversations").arg(total)), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("Outbox drained")));
        const QStringList local = readDatabase<QStringList>(db_, [&](Database &tx) {
            return tx.fetchAll<QString>(QStringLiteral("SELECT thread_id FROM thread_labels WHERE label_id = ?"), label);
        });
        QVERIFY(local.contains(thread));
        // Every message of each labelled conversation has to carry the label in the cloud, as
        // Gmail keeps labels by message.
        for (const QString &t : local)
            for (const QString &id : fake_->withMailbox([&](FakeMailbox &m) { return m.threadMessageIds(t); }))
                QVERIFY(fake_->withMailbox([&](FakeMailbox &m) { return m.message(id)->labels; }).contains(label));
        QCOMPARE(countOf(db_, QStringLiteral("SELECT COUNT(*) FROM outbox")), 0);
        // One message is judged for each conversation, so the number of judged messages equals the
        // total from the progress line.
        QCOMPARE(countOf(db_, QStringLiteral("SELECT COUNT(DISTINCT message_id) FROM classifications")), total);
    }

    void labelsRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The three rows stand for options that exclude each other, an option that needs another
        // one, and a well-formed request for a label that doesn't exist. All of them count as
        // wrong use, with status 2.
        QTest::newRow("two actions") << QStringList{"--test", "a", "--backfill", "a"};
        QTest::newRow("description alone") << QStringList{"--description", "x"};
        QTest::newRow("not a smart label") << QStringList{"--backfill", "Nope"};
    }
    void labelsRefusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        const Result r = run(QStringLiteral("qhtool"), labels(arguments));
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("usage: qhtool labels")), qPrintable(r.err));
    }
};

QH_TEST(QhToolLabelsTests)

// qhtool autodraft against the stand-in: the switch turned on, then a reply
// draft saved to Gmail for mail that came afterwards, and nothing sent.
class QhToolAutoDraftTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The switch turned on in the first test stays on in the database, and the second test relies
    // on that.
    std::unique_ptr<FakeCloud> fake_;
    QString db_;

    // Without extra arguments the tool runs with the settings it stored before.
    QStringList autodraft(const QStringList &more = {}) const
    {
        return QStringList{"autodraft"} + cloudArguments(*fake_) + QStringList{db_} + more;
    }

private slots:
    void initTestCase()
    {
        db_ = dir_.filePath(QStringLiteral("mail.sqlite"));
        const QString failure = startSynced(fake_, 7, 20, db_);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void repliesToMailAfterTheSwitchAsGmailDrafts()
    {
        // This run turns the feature on and stores the text about the user. The synced mail was
        // there before, so nothing may be decided.
        Result r = run(QStringLiteral("qhtool"), autodraft({"--about", "I run a bakery."}));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("Auto drafts turned on")), qPrintable(r.out));
        // Mail older than the switch is never answered.
        QVERIFY2(r.out.contains(QStringLiteral("0 message(s) decided, 0 reply draft(s) written")), qPrintable(r.out));
        // The generated mailbox may hold drafts of its own, so only the difference is checked
        // later.
        const QStringList draftsBefore = fake_->withMailbox([](FakeMailbox &m) { return m.draftIds(); });

        // The classifier says every new message needs an answer.
        FakeCloud::Fault yes;
        // The fault is used here to give a fixed successful answer. It must be in place before the
        // tool runs, or the fake cloud's own classifier would decide.
        yes.route = QStringLiteral("api/kestrova/v1/systemone");
        yes.status = 200;
        yes.body = R"({"model":"m-1","answers":{"needs_reply":{"type":"noul","noul":0.9}}})";
        yes.times = -1;
        fake_->addFault(yes);
        const QString arrived = fake_->addIncoming(1).first();

        // The new message is in the fake cloud only, so this run has to fetch it before it can
        // answer it.
        r = run(QStringLiteral("qhtool"), autodraft());
        // Removed at once, so that the next test gets the fake cloud's usual answers.
        fake_->clearFaults();
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The tool has stored the new message by now. If it hadn't, the subject would be empty and
        // the comparison with the output would decide.
        const QString subject = readDatabase<QString>(db_, [&](Database &tx) {
            return tx.fetchOne<QString>(QStringLiteral("SELECT subject FROM messages WHERE id = ?"), arrived).value_or(QString());
        });
        QVERIFY2(r.out.contains(QStringLiteral("Auto drafts are on")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("1 message(s) decided, 1 reply draft(s) written")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("drafted: ") + subject + QStringLiteral(" (Gmail draft ")), qPrintable(r.out));
        const QStringList draftsAfter = fake_->withMailbox([](FakeMailbox &m) { return m.draftIds(); });
        QCOMPARE(draftsAfter.size(), draftsBefore.size() + 1);
        // The second run was started without --about, so this text can only come from the settings
        // the first run saved.
        const QString about = QJsonDocument::fromJson(fake_->requests(QStringLiteral("api/auto-drafts/reply")).last().body)
                                  .object()
                                  .value(QStringLiteral("about"))
                                  .toString();
        QCOMPARE(about, QStringLiteral("I run a bakery."));
        // Looks through every request made so far, the first run's included: a reply may be saved
        // as a draft but never sent.
        for (const auto &request : fake_->requests())
            QVERIFY2(!request.route.endsWith(QLatin1String("/send")), qPrintable(request.route));
        // The local copy stays open for editing and is tied to the draft in Gmail by its id.
        QCOMPARE(countOf(db_, QStringLiteral("SELECT COUNT(*) FROM drafts WHERE status = 'editing' AND "
                                             "gmail_draft_id IS NOT NULL")),
                 1);
    }

    // Auto drafts answer only mail every enabled smart label has judged: with
    // a smart label on, the tool has the new mail classified first, as the
    // account does, instead of never answering it.
    void newMailIsJudgedBySmartLabelsFirst()
    {
        // The switch is still on from the test before. The label is created before the new mail
        // arrives, so both messages fall under it.
        Result r = run(QStringLiteral("qhtool"), QStringList{"labels"} + cloudArguments(*fake_) + QStringList{db_} +
                                                     QStringList{"--create", "Invoice", "--description", "Bills to pay"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList arrived = fake_->addIncoming(2);
        r = run(QStringLiteral("qhtool"), autodraft());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Exactly 2: the message answered in the test before has been decided already and isn't
        // counted again.
        QVERIFY2(r.out.contains(QStringLiteral("2 message(s) decided")), qPrintable(r.out));
        // One verdict for each new message shows that it was classified, and that it wasn't
        // classified twice.
        for (const QString &id : arrived)
            QCOMPARE(countOf(db_, QStringLiteral("SELECT COUNT(*) FROM classifications WHERE message_id = '%1'").arg(id)), 1);
    }
};

QH_TEST(QhToolAutoDraftTests)
#include "QhToolTests.moc"
