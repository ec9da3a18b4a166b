/*
 * Runs the tools that file, star, mark, snooze and trash conversations, and checks the JSON
 * answer, the store's toast, the stored labels and what undo gives back. The tests start from the
 * four threads of putFour and check the inbox list before the first call. Labels and reminders are
 * waited for by polling, because they can lag behind the answer. The undo keeps one action: a
 * change replaces it, an error or a no-op leaves it alone, and a successful undo uses it up.
 */
#include "TestMain.h"
#include "VoiceToolsFixture.h"

#include <QTest>

namespace {

QJsonArray idList(const QStringList &ids)
{
    return QJsonArray::fromStringList(ids);
}

// Inbox "a" (unread), "b" (starred) and "c"; "d" is done.
void putFour(VoiceToolsFixture &f)
{
    // The second argument puts the threads in order, the highest number first, which is why the
    // list is expected as c, b, a.
    f.putThread("a", 1, {SystemLabel::inbox, SystemLabel::unread});
    f.putThread("b", 2, {SystemLabel::inbox, SystemLabel::starred});
    f.putThread("c", 3, {SystemLabel::inbox});
    f.putThread("d", 4, {});
}

// Polls until the label's presence equals the wanted value. It can return on the first look when
// the label is already right, so a check after an undo means something only once the opposite
// state has been seen.
bool labelled(VoiceToolsFixture &f, const QString &thread, const QString &label, bool present)
{
    return spinUntil([&] { return f.labelsOf(thread).contains(label) == present; });
}

qint64 reminders(VoiceToolsFixture &f)
{
    return f.backend->database()->pool().readBlocking(
        [](Database &db) { return db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM reminders")).value_or(0); });
}

} // namespace

// The triage tools change conversations through the store's action road,
// with the store's own toasts, and keep one step of undo.
class VoiceToolsTriageTests : public QObject {
    Q_OBJECT

private slots:
    // Which conversations a triage tool acts on.
    void theTargets_data()
    {
        QTest::addColumn<QJsonValue>("threadIds");
        QTest::addColumn<QString>("window"); // "open", "selected" or nothing
        QTest::addColumn<QString>("answer");
        // Given ids win over the window: "b" is open, but the answer counts "a" and "c".
        QTest::newRow("given ids") << QJsonValue(idList({"a", "c"})) << "open"
                                   << "Marked 2 conversations done";
        QTest::newRow("repeated ids merge") << QJsonValue(idList({"a", "a"})) << ""
                                            << "Marked 1 conversation done";
        // A lone string, an empty list or a list of numbers counts as no ids given, and the window
        // decides: the open "b" makes one conversation here, the selected "a" and "b" make two in
        // the next row.
        QTest::newRow("one string is ignored") << QJsonValue("c") << "open"
                                               << "Marked 1 conversation done";
        QTest::newRow("an empty list is ignored") << QJsonValue(QJsonArray{}) << "selected"
                                                  << "Marked 2 conversations done";
        QTest::newRow("a list of numbers is ignored") << QJsonValue(QJsonArray{1, 2}) << "open"
                                                      << "Marked 1 conversation done";
        QTest::newRow("nothing in the window") << QJsonValue() << ""
                                               << "No conversation is open or highlighted. Say which one.";
        // One unknown id refuses the whole call. "a" and "c" stand before and after it and must
        // stay untouched as well.
        QTest::newRow("an unknown id among known ones") << QJsonValue(idList({"a", "zz", "c"})) << ""
                                                        << "No conversation has the id zz.";
        // The limit counts ids before repeats are merged: fifty times "a" passes and becomes one
        // conversation, while fifty-one times "a" is refused although it names just the same one.
        QStringList fifty, fiftyOne;
        for (int i = 0; i < 50; ++i)
            fifty << "a";
        fiftyOne = fifty;
        fiftyOne << "a";
        QTest::newRow("50 ids") << QJsonValue(idList(fifty)) << ""
                                << "Marked 1 conversation done";
        QTest::newRow("51 ids") << QJsonValue(idList(fiftyOne)) << ""
                                << "That's too many conversations at once; at most 50.";
    }
    void theTargets()
    {
        QFETCH(QJsonValue, threadIds);
        QFETCH(QString, window);
        QFETCH(QString, answer);
        VoiceToolsFixture f;
        putFour(f);
        QVERIFY(f.listShows({"c", "b", "a"}));
        if (window == "open")
            f.store->open("b");
        else if (window == "selected")
            f.store->setSelectedThreadIDs({"a", "b"});
        QJsonObject arguments;
        if (!threadIds.isNull())
            arguments.insert("thread_ids", threadIds);
        const QJsonObject result = f.call("mark_done", arguments);
        // The first word of the expected sentence tells a change from a refusal, so a new row for
        // a successful change has to start with "Marked".
        const bool changed = answer.startsWith("Marked");
        QCOMPARE(result.value(changed ? "done" : "error").toString(), answer);
        // A missing can_undo key reads as false, so the comparison works for errors too. The next
        // line checks that the tools' own state agrees with the answer.
        QCOMPARE(result.value("can_undo").toBool(), changed);
        QCOMPARE(f.tools().canUndo(), changed);
        if (!changed) {
            QCOMPARE(f.outboxRows(), qint64(0));
            QVERIFY(!f.store->toast());
        } else {
            QVERIFY(f.store->toast());
        }
    }

    // "mark_done" is the store's done, with its toast; the tool's undo brings
    // the inbox ones back and takes the toast away; a second undo has nothing.
    void markDoneAndUndoTwice()
    {
        VoiceToolsFixture f;
        putFour(f);
        QVERIFY(f.listShows({"c", "b", "a"}));
        f.store->open("b");
        // "d" is already done but still counts, so the answer says 3. The star, read and inbox
        // tools count only what they change.
        QCOMPARE(f.call("mark_done", {{"thread_ids", idList({"b", "c", "d"})}}),
                 (QJsonObject{{"done", "Marked 3 conversations done"}, {"can_undo", true}}));
        QCOMPARE(f.store->toast()->message, "3 conversations marked done");
        QCOMPARE(f.store->path(), QStringList{"a"}); // the reader moved past them
        QVERIFY(f.listShows({"a"}));
        QVERIFY(labelled(f, "b", SystemLabel::inbox, false));

        QCOMPARE(f.call("undo"), (QJsonObject{{"undone", "Marked 3 conversations done"}}));
        QVERIFY(!f.store->toast());
        QVERIFY(f.listShows({"c", "b", "a"}));
        QVERIFY(labelled(f, "b", SystemLabel::inbox, true));
        // "d" was not in the inbox: the undo leaves it where it was.
        QCOMPARE(f.labelsOf("d"), QStringList{});
        QCOMPARE(f.call("undo"), (QJsonObject{{"error", "There is nothing to undo."}}));
    }

    // Star and read change only the conversations that differ, and their
    // undo reverses exactly those.
    void starAndReadChangeWhatDiffers_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("changed"); // the label flips on these
        // "a" is unread and not starred, "b" is read and starred. Whichever way a flag is set on
        // both, exactly one of them changes.
        const QJsonArray ab = idList({"a", "b"});
        QTest::newRow("star") << "set_starred" << QJsonObject{{"starred", true}, {"thread_ids", ab}}
                              << QJsonObject{{"done", "Starred 1 conversation"}, {"can_undo", true}}
                              << SystemLabel::starred << QStringList{"a"};
        QTest::newRow("unstar") << "set_starred" << QJsonObject{{"starred", false}, {"thread_ids", ab}}
                                << QJsonObject{{"done", "Unstarred 1 conversation"}, {"can_undo", true}}
                                << SystemLabel::starred << QStringList{"b"};
        // With nothing to change the answer has no can_undo key, and the test below takes that as
        // its sign that the earlier action is still the one to undo.
        QTest::newRow("already starred") << "set_starred"
                                         << QJsonObject{{"starred", true}, {"thread_ids", idList({"b"})}}
                                         << QJsonObject{{"done", "Already starred"}} << SystemLabel::starred
                                         << QStringList{};
        QTest::newRow("not starred") << "set_starred" << QJsonObject{{"starred", false}, {"thread_ids", idList({"a"})}}
                                     << QJsonObject{{"done", "Not starred"}} << SystemLabel::starred << QStringList{};
        QTest::newRow("read") << "set_read" << QJsonObject{{"read", true}, {"thread_ids", ab}}
                              << QJsonObject{{"done", "Marked 1 conversation read"}, {"can_undo", true}}
                              << SystemLabel::unread << QStringList{"a"};
        QTest::newRow("unread") << "set_read" << QJsonObject{{"read", false}, {"thread_ids", ab}}
                                << QJsonObject{{"done", "Marked 1 conversation unread"}, {"can_undo", true}}
                                << SystemLabel::unread << QStringList{"b"};
        QTest::newRow("already unread") << "set_read" << QJsonObject{{"read", false}, {"thread_ids", idList({"a"})}}
                                        << QJsonObject{{"done", "Already unread"}} << SystemLabel::unread
                                        << QStringList{};
        QTest::newRow("back to the inbox")
            << "move_to_inbox" << QJsonObject{{"thread_ids", idList({"a", "d"})}}
            << QJsonObject{{"done", "Moved 1 conversation to the inbox"}, {"can_undo", true}} << SystemLabel::inbox
            << QStringList{"d"};
        QTest::newRow("already in the inbox")
            << "move_to_inbox" << QJsonObject{{"thread_ids", ab}} << QJsonObject{{"done", "Already in the inbox"}}
            << SystemLabel::inbox << QStringList{};
        QTest::newRow("read missing") << "set_read" << QJsonObject{{"thread_ids", ab}}
                                      << QJsonObject{{"error", "Missing read."}} << SystemLabel::unread
                                      << QStringList{};
        // Only a JSON boolean counts; the word "yes" is treated like a missing argument.
        QTest::newRow("read as a word") << "set_read" << QJsonObject{{"read", "yes"}}
                                        << QJsonObject{{"error", "Missing read."}} << SystemLabel::unread
                                        << QStringList{};
        // Neither ids nor an open conversation are there, so the error also shows which check
        // comes first: the flag, then the targets.
        QTest::newRow("starred missing before the targets")
            << "set_starred" << QJsonObject{} << QJsonObject{{"error", "Missing starred."}} << SystemLabel::starred
            << QStringList{};
    }
    void starAndReadChangeWhatDiffers()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, label);
        QFETCH(QStringList, changed);
        VoiceToolsFixture f;
        putFour(f);
        QVERIFY(f.listShows({"c", "b", "a"}));
        // An earlier change whose undo a refusal or a no-op must keep.
        QVERIFY(f.call("mark_done", {{"thread_ids", idList({"c"})}}).contains("can_undo"));
        // Wait for "c" to leave the inbox, or the last check below could pass before any undo had
        // worked.
        QVERIFY(labelled(f, "c", SystemLabel::inbox, false));
        QMap<QString, bool> before;
        for (const QString &thread : {"a", "b", "d"})
            before[thread] = f.labelsOf(thread).contains(label);

        QCOMPARE(f.call(tool, arguments), answer);
        // The inequality works as an exclusive or: the label must flip on the threads in changed
        // and stay as it was on the others. For "star", "a" goes from false to true, while "b" was
        // true and stays true.
        for (const QString &thread : {"a", "b", "d"})
            QVERIFY2(labelled(f, thread, label, before[thread] != changed.contains(thread)), qPrintable(thread));
        // Which action comes back tells what the undo kept: the tool's own after a change, the
        // older mark_done of "c" after an error or a no-op.
        const QJsonObject undone = f.call("undo");
        if (answer.contains("can_undo")) {
            QCOMPARE(undone.value("undone").toString(), answer.value("done").toString());
            for (const QString &thread : {"a", "b", "d"})
                QVERIFY2(labelled(f, thread, label, before[thread]), qPrintable(thread));
            QCOMPARE(f.labelsOf("c"), QStringList{}); // the earlier change stays
        } else {
            QCOMPARE(undone.value("undone").toString(), "Marked 1 conversation done");
            QVERIFY(labelled(f, "c", SystemLabel::inbox, true));
        }
    }

    void remindMe_data()
    {
        QTest::addColumn<QJsonValue>("at");
        QTest::addColumn<QJsonObject>("answer");
        // These rows rely on a fixed now: 2023-11-14 22:00 must already be past and 2023-11-20
        // 07:00 still ahead.
        QTest::newRow("local time") << QJsonValue("2023-11-20 09:00")
                                    << QJsonObject{{"done", "Snoozed 2 conversations until Mon 2023-11-20 09:00"},
                                                   {"can_undo", true}};
        // The answer is in the user's zone, which is level with UTC here: 09:00 at +02:00 is
        // 07:00.
        QTest::newRow("ISO with a zone") << QJsonValue("2023-11-20T09:00:00+02:00")
                                         << QJsonObject{{"done", "Snoozed 2 conversations until Mon 2023-11-20 07:00"},
                                                        {"can_undo", true}};
        QTest::newRow("a phrase") << QJsonValue("next tuesday")
                                  << QJsonObject{{"error", "Can't read the time next tuesday."}};
        QTest::newRow("the past") << QJsonValue("2023-11-14 22:00")
                                  << QJsonObject{{"error", "That time has already passed."}};
        QTest::newRow("missing") << QJsonValue() << QJsonObject{{"error", "Missing at."}};
        // An empty text is answered as missing, not as a time that can't be read.
        QTest::newRow("empty") << QJsonValue("") << QJsonObject{{"error", "Missing at."}};
    }
    void remindMe()
    {
        QFETCH(QJsonValue, at);
        QFETCH(QJsonObject, answer);
        VoiceToolsFixture f;
        putFour(f);
        QVERIFY(f.listShows({"c", "b", "a"}));
        // "a" is in the inbox and "d" isn't. Both get a reminder, so the count is 2, but the undo
        // may bring only "a" back to the inbox.
        QJsonObject arguments{{"thread_ids", idList({"a", "d"})}};
        if (!at.isNull())
            arguments.insert("at", at);
        QCOMPARE(f.call("remind_me", arguments), answer);
        // A refused call must leave no reminder row and nothing to undo. The rest of the test is
        // for the rows that snooze.
        if (!answer.contains("can_undo")) {
            QCOMPARE(reminders(f), qint64(0));
            QVERIFY(!f.tools().canUndo());
            return;
        }
        QVERIFY(f.store->toast()->message.startsWith("Reminder set for"));
        QVERIFY(spinUntil([&] { return reminders(f) == 2; }));
        QVERIFY(labelled(f, "a", SystemLabel::inbox, false));
        QCOMPARE(f.call("undo").value("undone").toString(), answer.value("done").toString());
        QVERIFY(!f.store->toast());
        // The undo takes back both halves of the action: the reminder rows go and the inbox label
        // returns.
        QVERIFY(spinUntil([&] { return reminders(f) == 0; }));
        QVERIFY(labelled(f, "a", SystemLabel::inbox, true));
        QCOMPARE(f.labelsOf("d"), QStringList{}); // it was not in the inbox
    }

    // "trash" asks for no confirmation; its undo takes the same ids back out.
    void trashWithoutADialog()
    {
        VoiceToolsFixture f;
        putFour(f);
        QVERIFY(f.listShows({"c", "b", "a"}));
        QCOMPARE(f.call("trash", {{"thread_ids", idList({"a", "b"})}}),
                 (QJsonObject{{"done", "Moved 2 conversations to the trash"}, {"can_undo", true}}));
        // An empty pendingTrash shows that the store isn't holding the move back for a
        // confirmation.
        QVERIFY(!f.store->pendingTrash());
        QCOMPARE(f.store->toast()->message, "2 conversations moved to Trash");
        QVERIFY(labelled(f, "a", SystemLabel::trash, true));
        QVERIFY(f.listShows({"c"}));
        QCOMPARE(f.call("undo").value("undone").toString(), "Moved 2 conversations to the trash");
        QVERIFY(labelled(f, "a", SystemLabel::trash, false));
        // Losing the trash label isn't enough; both threads must also be back in the inbox list,
        // in their old places.
        QVERIFY(f.listShows({"c", "b", "a"}));
    }
};

QH_TEST(VoiceToolsTriageTests)

#include "VoiceToolsTriageTests.moc"
