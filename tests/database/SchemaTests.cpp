/*
 * Tests how the mail database's schema is created, upgraded and protected. Opening a MailDatabase
 * runs the quick migrations up to the first slow one, and finishMigrations runs the rest in the
 * background; the tests look at the list of applied migrations, the layout from dumpSchema and the
 * log after either step. Old files come from fixtures copied into a temporary directory, and some
 * tests change such a copy through a plain Database first. That raw connection must be closed
 * before the file is opened as a MailDatabase.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "DatabaseTestSupport.h"
#include "SchemaDump.h"

#include "database/MailDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Listed in the order they are applied, which is not the order of their numbers: v15 comes before
// v13. Tests refer to positions, so "the first 13" ends with v15 and v13 is the 14th. A new
// migration belongs at the place where it runs.
const QStringList allMigrations{"v1",
                                "v2-reminders",
                                "v3-smart-labels",
                                "v4-quotes",
                                "v5-embedded-images",
                                "v6-search-index",
                                "v7-drafts",
                                "v8-thread-files-index",
                                "v9-thread-list-index",
                                "v10-draft-synced-at",
                                "v11-auto-drafts",
                                "v12-reminders-cloud",
                                "v15-draft-unconfirmed-send",
                                "v13-thread-counts",
                                "v14-search-keys",
                                "v16-header-index",
                                "v17-header-values"};

// Gives the state of a file on which the first count migrations have run. The list is kept in a
// variable because begin and end must come from the same object.
QSet<QString> firstMigrations(int count)
{
    const QStringList ids = allMigrations.mid(0, count);
    return QSet<QString>(ids.begin(), ids.end());
}

} // namespace

class SchemaTests : public QObject {
    Q_OBJECT
private slots:
    // The stored dump pins the complete layout, so a deliberate schema change has to update
    // schema.golden as well. On a new file everything runs at open, including the steps that count
    // as slow on a file with data.
    void newDatabaseHasTheCurrentLayout()
    {
        QTemporaryDir dir;
        // Starts before the database is opened; otherwise the line about opening would be missed.
        LogCapture log("database");
        MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
        QVERIFY(!db.hasSlowMigrations());
        const QStringList dump = db.pool().readBlocking([](Database &tx) { return dumpSchema(tx); });
        QFile golden(QStringLiteral(QH_TEST_DATA_DIR "/fixtures/schema.golden"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        // The final line break is trimmed, as split would turn it into an extra empty line.
        const QStringList expected = QString::fromUtf8(golden.readAll()).trimmed().split(u'\n');
        QCOMPARE(dump, expected);
        QCOMPARE(db.pool().readBlocking([](Database &tx) { return appliedInOrder(tx); }), allMigrations);
        QCOMPARE(log.lines(), QStringList{"Opened database at " + db.path()});

        // Nothing is left for the background run, and it says nothing.
        await(db.finishMigrations());
        QCOMPARE(log.lines().size(), 1);
    }

    // foreign_keys and synchronous belong to a connection and not to the file, so a reader and the
    // writer are both asked. A synchronous value of 1 is SQLite's NORMAL.
    void connectionsUseWalAndForeignKeys()
    {
        QTemporaryDir dir;
        MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
        auto settings = [](Database &tx) {
            return QStringList{tx.fetchOne<QString>(QStringLiteral("PRAGMA journal_mode")).value_or(QString()),
                               QString::number(*tx.fetchOne<qint64>(QStringLiteral("PRAGMA foreign_keys"))),
                               QString::number(*tx.fetchOne<qint64>(QStringLiteral("PRAGMA synchronous")))};
        };
        const QStringList expected{"wal", "1", "1"};
        QCOMPARE(db.pool().readBlocking(settings), expected);
        QCOMPARE(db.pool().writeBlocking(settings), expected);
    }

    // The answer is the last migration before the first slow one still to be run. When the next
    // one is slow already, it is the last one applied, as with v5, v7 and v8.
    void lastMigrationAtOpen_data()
    {
        QTest::addColumn<int>("applied");
        QTest::addColumn<QString>("expected"); // empty: nothing
        QTest::newRow("through v5") << 5 << "v5-embedded-images";
        QTest::newRow("through v4") << 4 << "v5-embedded-images";
        QTest::newRow("through v7") << 7 << "v7-drafts";
        QTest::newRow("through v8") << 8 << "v8-thread-files-index";
        // v10, v11, v12 and v15 are quick and follow one another in the list. The next entry, v13,
        // is slow and ends the run.
        QTest::newRow("through v9") << 9 << "v15-draft-unconfirmed-send";
        QTest::newRow("through v12") << 12 << "v15-draft-unconfirmed-send";
        QTest::newRow("through v15") << 13 << "v15-draft-unconfirmed-send";
        QTest::newRow("through v13") << 14 << "v13-thread-counts";
        // "v16-header-index" builds nothing any more: it runs at open.
        QTest::newRow("through v14") << 15 << "v16-header-index";
        QTest::newRow("through v16") << 16 << "v16-header-index";
        // Nothing is pending, so there is no target at all.
        QTest::newRow("everything") << 17 << "";
    }

    void lastMigrationAtOpen()
    {
        QFETCH(int, applied);
        QFETCH(QString, expected);
        const auto target = Schema::lastMigrationAtOpen(firstMigrations(applied));
        QCOMPARE(target.value_or(QString()), expected);
    }

    // The number is a position in allMigrations: a v4 file has 5 applied after opening because v5
    // is quick, and a v9 file has 13, up to v15.
    void olderFilesOpenInTwoSteps_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("appliedAtOpen");
        QTest::addColumn<bool>("slowPending");
        QTest::newRow("v4: v5 runs at open") << "mail-v4" << 5 << true;
        QTest::newRow("v5: nothing at open") << "mail-v5" << 5 << true;
        QTest::newRow("v7: nothing at open") << "mail-v7" << 7 << true;
        QTest::newRow("v9: fast ones at open") << "mail-v9" << 13 << true;
    }

    // Checks the state between the two steps and again after the second, then compares the layout
    // with that of a new database, so both routes must lead to the same schema.
    void olderFilesOpenInTwoSteps()
    {
        QFETCH(QString, fixture);
        QFETCH(int, appliedAtOpen);
        QFETCH(bool, slowPending);
        QTemporaryDir dir;
        const QString path = fixtureDatabase(dir, fixture);
        // Created after the fixture is in place, so only messages from the database under test are
        // counted.
        LogCapture log("database");
        MailDatabase db(path);
        QCOMPARE(db.hasSlowMigrations(), slowPending);
        QCOMPARE(db.pool().readBlocking([](Database &tx) { return appliedInOrder(tx); }),
                 allMigrations.mid(0, appliedAtOpen));

        await(db.finishMigrations());
        QCOMPARE(db.pool().readBlocking([](Database &tx) { return appliedInOrder(tx); }), allMigrations);
        const QStringList lines = log.lines();
        if (slowPending) {
            QCOMPARE(lines.size(), 2);
            // The duration differs from run to run, so only its form is checked.
            QVERIFY2(QRegularExpression(QStringLiteral("^Finished migrations in \\d+ ms$")).match(lines.at(1)).hasMatch(),
                     qPrintable(lines.at(1)));
        } else {
            QCOMPARE(lines.size(), 1);
        }
        // The file now has the layout of a new one.
        QTemporaryDir fresh;
        MailDatabase reference(fresh.filePath(QStringLiteral("mail.sqlite")));
        QCOMPARE(db.pool().readBlocking([](Database &tx) { return dumpSchema(tx); }),
                 reference.pool().readBlocking([](Database &tx) { return dumpSchema(tx); }));
    }

    // The repair belongs to v5, which runs at open on a v4 file; the results can be read without
    // waiting for the background run.
    void embeddedImagesBecomeInline()
    {
        QTemporaryDir dir;
        MailDatabase db(fixtureDatabase(dir, QStringLiteral("mail-v4")));
        auto inlineFlags = [](Database &tx) {
            QStringList out;
            Cursor c = tx.query(QStringLiteral("SELECT attachment_id, is_inline FROM attachments ORDER BY attachment_id"));
            while (c.next())
                out << c.row().text(0) + u'=' + QString::number(c.row().int64(1));
            return out;
        };
        // a1: its encoded content id ("img%40one") is in the HTML; a2: plain
        // id in the HTML; a3: the only image of m2; a4 is no image; a5 has an
        // empty content id; a6's message has no HTML body.
        QCOMPARE(db.pool().readBlocking(inlineFlags),
                 (QStringList{"a1=1", "a2=1", "a3=1", "a4=0", "a5=0", "a6=0"}));
        // Message and thread flags are read in one list. Sorting by the text puts the m ids before
        // the t ids.
        auto flags = [](Database &tx) {
            return tx.fetchAll<QString>(QStringLiteral(
                "SELECT id || '=' || has_attachments FROM messages UNION ALL "
                "SELECT id || '=' || has_attachments FROM threads ORDER BY 1"));
        };
        // m1 lost its only file attachments; m2 keeps the PDF (and the empty
        // content-id image); t1 still has m2's; m3 and t2 are untouched.
        QCOMPARE(db.pool().readBlocking(flags), (QStringList{"m1=0", "m2=1", "m3=1", "t1=1", "t2=1"}));
    }

    void embeddedImagesFixBindsAtMost500IdsPerStatement()
    {
        // SQLite refuses statements with more variables than its limit; the
        // fix must cope with any number of messages.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mail.sqlite"));
        // A plain Database is used so that the migrations can be halted at v4, filled with data
        // and then continued on the same connection.
        auto db = Database::open(path);
        DatabaseMigrator migrator = Schema::migrator();
        migrator.migrate(*db, QStringLiteral("v4-quotes"));
        // The limit applies to this connection only. With 1200 messages below, a statement binding
        // all their ids at once would exceed 999 and fail.
        sqlite3_limit(db->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 999);
        // One transaction around the 3600 inserts avoids a commit for every statement.
        db->executeScript(QStringLiteral("BEGIN"));
        for (int i = 0; i < 1200; ++i) {
            const QString id = QStringLiteral("m%1").arg(i);
            // Three messages share a thread: m3, m4 and m5 go to t1. The thread is offered three
            // times, and OR IGNORE drops the repeats, which leaves 400 threads.
            const QString thread = QStringLiteral("t%1").arg(i / 3);
            db->execute(QStringLiteral("INSERT OR IGNORE INTO threads (id, subject, snippet, last_message_at, "
                                       "message_count, unread_count, is_starred, has_attachments, has_draft, "
                                       "is_trashed, is_spam, participants, category) "
                                       "VALUES (?, '', '', 0, 3, 0, 0, 1, 0, 0, 0, '[]', 'primary')"),
                        thread);
            db->execute(QStringLiteral("INSERT INTO messages (id, thread_id, internal_date, body_html, "
                                       "has_attachments) VALUES (?, ?, 0, ?, 1)"),
                        id, thread, QStringLiteral("<img src=\"quernhold-cid://%1/c\">").arg(id));
            db->execute(QStringLiteral("INSERT INTO attachments (message_id, attachment_id, filename, mime_type, "
                                       "content_id) VALUES (?, 'a', 'c.png', 'image/png', 'c')"),
                        id);
        }
        db->executeScript(QStringLiteral("COMMIT"));
        migrator.migrate(*db, QStringLiteral("v5-embedded-images"));
        // All images became inline. As no message had another attachment, the flag has to be
        // cleared on every message and every thread; a batch left out would show in these counts.
        QCOMPARE(db->fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM attachments WHERE is_inline")), 1200);
        QCOMPARE(db->fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages WHERE has_attachments")), 0);
        QCOMPARE(db->fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads WHERE has_attachments")), 0);
    }

    // Two starting points with different outcomes: a file from v5 loses its drafts, while one from
    // v9 keeps them and gains a sync time.
    void oldDraftsAreDiscardedAndSyncedAtIsFilled()
    {
        QTemporaryDir dir;
        MailDatabase fromV5(fixtureDatabase(dir, QStringLiteral("mail-v5")));
        // The drafts are replaced in a step after the slow v6, so the background run has to end
        // before they are counted.
        await(fromV5.finishMigrations());
        QCOMPARE(fromV5.pool().readBlocking([](Database &tx) {
            return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM drafts"));
        }),
                 0);

        MailDatabase fromV9(fixtureDatabase(dir, QStringLiteral("mail-v9")));
        // Read right after opening, since synced_at is added by a quick migration. A NULL is
        // spelled out because joining text with NULL would make the whole entry NULL.
        const auto synced = fromV9.pool().readBlocking([](Database &tx) {
            return tx.fetchAll<QString>(QStringLiteral("SELECT id || '=' || IFNULL(synced_at, 'null') FROM drafts ORDER BY id"));
        });
        QCOMPARE(synced, (QStringList{"d-never=20.5", "d-pending=null", "d-uploaded=10.5"}));
    }

    // Only parents are deleted; the dependent rows have to vanish through foreign keys, and the
    // search index has to follow the messages.
    void deletesCascade()
    {
        QTemporaryDir dir;
        MailDatabase db(fixtureDatabase(dir, QStringLiteral("mail-v9")));
        db.pool().writeBlocking([](Database &tx) {
            // The smart label and the classification are added here so that deleting the label and
            // the message has something to take along.
            tx.execute(QStringLiteral("INSERT INTO smart_labels (label_id, description, is_enabled, created_at) "
                                      "VALUES ('Label_1', 'work mail', 1, 0)"));
            tx.execute(QStringLiteral("INSERT INTO classifications (message_id, label_id, applied, classified_at) "
                                      "VALUES ('m1', 'Label_1', 1, 0)"));
            tx.execute(QStringLiteral("DELETE FROM messages WHERE id = 'm1'"));
            tx.execute(QStringLiteral("DELETE FROM threads WHERE id = 't2'"));
            tx.execute(QStringLiteral("DELETE FROM labels WHERE id = 'Label_1'"));
        });
        const auto left = db.pool().readBlocking([](Database &tx) {
            return QList<qint64>{
                *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM message_labels WHERE message_id = 'm1'")),
                *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM attachments WHERE message_id = 'm1'")),
                *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM classifications")),
                *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'look'")),
                *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM thread_labels WHERE thread_id = 't2'")),
                *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM smart_labels")),
                *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'again'")),
            };
        });
        // Six counts drop to zero. The last one stays at 1: the word "again" is still found, so
        // the deletes did not clear index entries of other messages.
        QCOMPARE(left, (QList<qint64>{0, 0, 0, 0, 0, 0, 1}));
    }

    // Follows one file through three openings: a background run that fails halfway, a repair by
    // hand, and a later open that picks up where the first stopped.
    void failedBackgroundMigrationIsLoggedAndRetriedNextTime()
    {
        QTemporaryDir dir;
        const QString path = fixtureDatabase(dir, QStringLiteral("mail-v5"));
        {
            // A row that the new unique-free index cannot break, but a table in
            // the way of v7's drafts makes v7 fail: rename the old drafts away
            // and put a view of that name in its place.
            auto raw = Database::open(path);
            raw->executeScript(QStringLiteral("ALTER TABLE drafts RENAME TO drafts_old; CREATE VIEW drafts AS SELECT 1"));
        }
        LogCapture log("database");
        {
            // The inner block closes this database before the repair opens the file again.
            MailDatabase db(path);
            QVERIFY(db.hasSlowMigrations());
            await(db.finishMigrations());
            // One line for opening and one for the failure.
            QCOMPARE(log.lines().size(), 2);
            QVERIFY2(log.lines().at(1).startsWith(QLatin1String("Migrations failed: ")), qPrintable(log.lines().at(1)));
            // v6 committed before the failure and stays applied; the handle works.
            QCOMPARE(db.pool().readBlocking([](Database &tx) { return appliedInOrder(tx); }), allMigrations.mid(0, 6));
            QCOMPARE(db.pool().readBlocking([](Database &tx) {
                return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages"));
            }),
                     3);
        }
        {
            // Undoes the preparation, so v7 finds the table it expects.
            auto raw = Database::open(path);
            raw->executeScript(QStringLiteral("DROP VIEW drafts; ALTER TABLE drafts_old RENAME TO drafts"));
        }
        // v7 is fast and v6 is applied: the next open runs v7 at once.
        MailDatabase again(path);
        // Seven are applied without a call to finishMigrations. v8 is slow, so a background run is
        // still due.
        QCOMPARE(again.pool().readBlocking([](Database &tx) { return appliedInOrder(tx); }), allMigrations.mid(0, 7));
        QVERIFY(again.hasSlowMigrations());
    }

    // A file that a newer version migrated further is refused at open and
    // left byte for byte as it was: no migration, no change of journal mode,
    // no file left beside it.
    void newerVersionIsRefusedUntouched_data()
    {
        QTest::addColumn<QString>("journalMode");
        QTest::newRow("write-ahead log") << "wal";
        QTest::newRow("rollback journal") << "delete";
    }

    void newerVersionIsRefusedUntouched()
    {
        QFETCH(QString, journalMode);
        QTemporaryDir dir;
        const QString path = fixtureDatabase(dir, QStringLiteral("mail-v5"));
        {
            // Without this option the plain open could switch the journal mode itself, and the row
            // for the rollback journal would not test what it says.
            DatabaseOptions plain;
            plain.walMode = false;
            auto raw = Database::open(path, plain);
            // The identifier is not among the known ones, although a v13 exists: migrations are
            // told apart by the whole text and not by the number.
            raw->execute(QStringLiteral("INSERT INTO schema_migrations (identifier) VALUES ('v13-from-the-future')"));
            // Setting the mode returns the mode in force, so the comparison proves that the switch
            // took place.
            QCOMPARE(*raw->fetchOne<QString>(QStringLiteral("PRAGMA journal_mode = ") + journalMode), journalMode);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Taken after the raw connection has closed, so its last writes are in the main file.
        const QByteArray before = file.readAll();
        file.close();
        // A refused open that went too far could leave a log or shared-memory file next to the
        // database; comparing the listings would reveal it.
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

        try {
            MailDatabase db(path);
            // Reached only if the constructor returns instead of throwing.
            QFAIL("opened a database of a newer version");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::newerVersion);
            QVERIFY2(e.message().contains(QLatin1String("written by a newer version")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QFileInfo(path).absoluteFilePath()), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QLatin1String("v13-from-the-future")), qPrintable(e.message()));
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);

        // Migrating through a pool of its own (as the background run does)
        // refuses as well, before anything runs.
        DatabasePool pool(path);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, pool.migrateBlocking(Schema::migrator()));
        // Still the first five and the unknown one, so v6 was not run before the refusal.
        QCOMPARE(pool.readBlocking([](Database &tx) { return appliedInOrder(tx); }),
                 allMigrations.mid(0, 5) + QStringList{"v13-from-the-future"});
    }

    // Rows an older version left mid-send, or queued or failed after failed
    // attempts, may have been sent: the migration marks them (with the
    // Message-ID of their synced Gmail message where there is one), and no
    // other row.
    void oldDraftsThatMayHaveBeenSentAreMarked()
    {
        QTemporaryDir dir;
        const QString path = fixtureDatabase(dir, QStringLiteral("mail-v9"));
        {
            auto raw = Database::open(path);
            // The values are given by position and so must match the drafts table as it is in v9,
            // before later migrations add columns. The rows differ in status, attempts and Gmail
            // draft, which are what decides about a mark.
            raw->executeScript(QStringLiteral(
                "UPDATE messages SET rfc_message_id = '<m3@y.org>' WHERE id = 'm3';\n"
                "INSERT INTO drafts VALUES('d-sending','sending','g1','m3',NULL,NULL,'a@x','','','s','b',0,'[]',NULL,"
                "NULL,NULL,0,0,1.0,NULL,1.0,1.0,1,NULL);\n"
                "INSERT INTO drafts VALUES('d-retrying','queued','g2','gone',NULL,NULL,'a@x','','','s','b',0,'[]',NULL,"
                "NULL,NULL,0,2,1.0,NULL,1.0,1.0,1,NULL);\n"
                "INSERT INTO drafts VALUES('d-failed','failed','g3','gone',NULL,NULL,'a@x','','','s','b',0,'[]',NULL,"
                "NULL,NULL,0,8,1.0,'x',1.0,1.0,1,NULL);\n"
                "INSERT INTO drafts VALUES('d-queued','queued','g4','m1',NULL,NULL,'a@x','','','s','b',0,'[]',NULL,"
                "NULL,NULL,0,0,1.0,NULL,1.0,1.0,1,NULL);\n"
                "INSERT INTO drafts VALUES('d-local','queued',NULL,NULL,NULL,NULL,'a@x','','','s','b',0,'[]',NULL,"
                "NULL,NULL,0,3,1.0,NULL,1.0,1.0,0,NULL);"));
        }
        // The marking is among the quick migrations, so it has happened once the constructor
        // returns.
        MailDatabase db(path);
        const QStringList marks = db.pool().readBlocking([](Database &tx) {
            return tx.fetchAll<QString>(
                QStringLiteral("SELECT id || ' ' || IFNULL(unconfirmed_gmail_draft_id, '-') || ' ' || "
                               "IFNULL(unconfirmed_rfc_message_id, '-') FROM drafts ORDER BY id"));
        });
        // d-sending finds m3 and takes its Message-ID. d-retrying and d-failed point to a message
        // that is not there and get the draft id alone. d-queued has 0 attempts, and d-local has 3
        // but no Gmail draft, so both stay unmarked.
        QCOMPARE(marks, (QStringList{"d-failed g3 -", "d-local - -", "d-never - -", "d-pending - -", "d-queued - -",
                                     "d-retrying g2 -", "d-sending g1 <m3@y.org>", "d-uploaded - -"}));
    }

    // Erasing keeps the same pool open, and that pool must then be able to build the schema again.
    void eraseLeavesAnEmptyFileThatMigratesAgain()
    {
        QTemporaryDir dir;
        MailDatabase db(fixtureDatabase(dir, QStringLiteral("mail-v9")));
        await(db.pool().erase());
        // The list of applied migrations is gone too; if it had stayed, the next run would take
        // the work for done and create nothing.
        QCOMPARE(db.pool().readBlocking([](Database &tx) {
            return tx.fetchAll<QString>(QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite%'"));
        }),
                 QStringList{});
        // Going through the pool runs all steps at once, without the split into quick and slow
        // that opening makes.
        await(db.pool().migrate(Schema::migrator()));
        QTemporaryDir fresh;
        MailDatabase reference(fresh.filePath(QStringLiteral("mail.sqlite")));
        QCOMPARE(db.pool().readBlocking([](Database &tx) { return dumpSchema(tx); }),
                 reference.pool().readBlocking([](Database &tx) { return dumpSchema(tx); }));
        // The layout is back but the fixture's mail is not.
        QCOMPARE(db.pool().readBlocking([](Database &tx) {
            return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages"));
        }),
                 0);
    }
};

QH_TEST(SchemaTests)
#include "SchemaTests.moc"
