/*
 * Calls the voice tools by name with JSON arguments and compares the JSON answers, then checks
 * VoiceToolDates, which writes moments for answers and reads the times in arguments. The
 * dispatcher tests each build their own fixture, put threads into it and check with listShows that
 * the list has them before a tool is called. Label and connectivity changes are waited for with
 * spinUntil, as they need not have arrived when a call returns. The date tests use no fixture and
 * pass a fixed locale and zone.
 */
#include "TestMain.h"
#include "VoiceToolsFixture.h"

#include <QTest>

namespace {

const QString offline = QStringLiteral(
    "The computer is offline, so mail can’t be changed or sent now. Reading, search and writing drafts still work.");

void goOffline(VoiceToolsFixture &f)
{
    // Reporting only hands over the change. A tool called before the store has taken it in could
    // still run as if online, so the helper waits for the store's own flag.
    f.connectivity.report(false);
    QVERIFY(spinUntil([&] { return !f.store->isOnline(); }));
}

} // namespace

// The dispatcher: names matched exactly, the offline gate, the date text and
// the times the model may give.
class VoiceToolsTests : public QObject {
    Q_OBJECT

private slots:
    // Offline only the eight tools that change mail in Gmail are refused,
    // and a refused one changes nothing; the others still run.
    void theOfflineGateKnowsEightNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<bool>("refused");
        const QJsonObject none;
        const QJsonObject ids{{"thread_ids", QJsonArray{"a"}}};
        QTest::newRow("mark_done") << "mark_done" << ids << true;
        QTest::newRow("move_to_inbox") << "move_to_inbox" << ids << true;
        QTest::newRow("set_starred") << "set_starred" << QJsonObject{{"starred", true}, {"thread_ids", QJsonArray{"a"}}}
                                     << true;
        QTest::newRow("set_read") << "set_read" << QJsonObject{{"read", false}, {"thread_ids", QJsonArray{"a"}}}
                                  << true;
        QTest::newRow("remind_me") << "remind_me"
                                   << QJsonObject{{"at", "2030-01-01 09:00"}, {"thread_ids", QJsonArray{"a"}}} << true;
        QTest::newRow("trash") << "trash" << ids << true;
        // Nothing has been done and no draft is open here, yet undo and send_draft must give the
        // offline sentence, so the gate has to answer before a tool looks at its own state.
        QTest::newRow("undo") << "undo" << none << true;
        QTest::newRow("send_draft") << "send_draft" << none << true;
        QTest::newRow("compose_email") << "compose_email" << QJsonObject{{"to", "bob@example.com"}} << false;
        QTest::newRow("discard_draft") << "discard_draft" << none << false;
        QTest::newRow("list_threads") << "list_threads" << none << false;
        QTest::newRow("get_app_state") << "get_app_state" << none << false;
        QTest::newRow("Trash, unknown") << "Trash" << ids << false;
    }
    void theOfflineGateKnowsEightNames()
    {
        QFETCH(QString, name);
        QFETCH(QJsonObject, arguments);
        QFETCH(bool, refused);
        VoiceToolsFixture f;
        f.putThread("a", 1, {SystemLabel::inbox, SystemLabel::unread});
        QVERIFY(f.listShows({"a"}));
        goOffline(f);
        const QJsonObject answer = f.call(name, arguments);
        QCOMPARE(answer.value("error").toString() == offline, refused);
        if (refused) {
            // A refusal carries the sentence and no other key. The labels, the outbox and the
            // toast are where a change that got past the gate would leave a trace.
            QCOMPARE(answer.keys(), QStringList{"error"});
            QCOMPARE(f.labelsOf("a"), (QStringList{SystemLabel::inbox, SystemLabel::unread}));
            QCOMPARE(f.outboxRows(), qint64(0));
            QVERIFY(!f.store->toast());
        }
    }

    // An undo refused offline is still there once the computer is back.
    void anOfflineUndoKeepsItsAction()
    {
        VoiceToolsFixture f;
        f.putThread("a", 1);
        QVERIFY(f.listShows({"a"}));
        QCOMPARE(f.call("mark_done", {{"thread_ids", QJsonArray{"a"}}}).value("done").toString(),
                 "Marked 1 conversation done");
        // Wait until the inbox label is really gone. Otherwise the last check of this test could
        // pass on a label that had not been removed yet, without the undo doing a thing.
        QVERIFY(spinUntil([&] { return !f.labelsOf("a").contains(SystemLabel::inbox); }));
        goOffline(f);
        QCOMPARE(errorOf(f.call("undo")), offline);
        // The refusal must come before the stored action is taken, or there would be nothing left
        // to undo later.
        QVERIFY(f.tools().canUndo());
        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return f.store->isOnline(); }));
        QCOMPARE(f.call("undo").value("undone").toString(), "Marked 1 conversation done");
        QVERIFY(spinUntil([&] { return f.labelsOf("a").contains(SystemLabel::inbox); }));
    }

    void namesAreExact_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("capital") << "Trash";
        QTest::newRow("mixed case") << "Get_App_State";
        QTest::newRow("trailing space") << "undo ";
        QTest::newRow("empty") << "";
        QTest::newRow("made up") << "delete_everything";
    }
    void namesAreExact()
    {
        QFETCH(QString, name);
        VoiceToolsFixture f;
        f.putThread("a", 1);
        QVERIFY(f.listShows({"a"}));
        // An open thread, an id in the arguments and an offline store make a loose match visible:
        // if "Trash" were read as "trash", the answer would be the offline sentence and not the
        // unknown-tool one.
        f.store->open("a");
        goOffline(f);
        const QJsonObject answer = f.call(name, {{"thread_ids", QJsonArray{"a"}}});
        // The name comes back exactly as given: "undo " keeps its space, and the empty name gives
        // "Unknown tool .".
        QCOMPARE(answer, (QJsonObject{{"error", QStringLiteral("Unknown tool %1.").arg(name)}}));
        QCOMPARE(f.labelsOf("a"), QStringList{SystemLabel::inbox});
    }

    // Every name of the table answers an object: a result or an error
    // sentence, never a null, on an account with odd mail in it.
    void everyToolAnswersWithoutNull()
    {
        VoiceToolsFixture f;
        f.signIn();
        VoiceMessage odd;
        odd.id = "odd-m1";
        odd.thread = "odd";
        odd.fromName = std::nullopt;
        odd.fromEmail = std::nullopt;
        odd.body = "";
        f.put(odd);
        f.putThread("a", 2, {SystemLabel::inbox, SystemLabel::unread, SystemLabel::starred});
        QVERIFY(f.listShows({"a", "odd"}));
        f.store->setCursorID("odd");
        // One set of arguments serves all the tools called below, whether they read them or not.
        // There is no "at" among them, so remind_me can only answer with an error sentence, which
        // the loop accepts.
        const QJsonObject args{{"thread_id", "odd"}, {"message_id", "odd-m1"}, {"query", "plans"}, {"name", "a"},
                               {"to", "next"},       {"read", true},           {"starred", true}};
        const QStringList names = VoiceTools::names();
        // The loop picks up a new tool by itself, but this count has to be changed by hand when
        // one is added or removed.
        QCOMPARE(names.size(), 25);
        // The tools share one fixture and run in the order of the list, so each meets whatever
        // state the ones before it left.
        for (const QString &name : names) {
            if (name == "send_draft")
                continue; // waits for a compose form; its answers are the compose tests'
            const QJsonObject answer = f.stepped(name, args);
            QVERIFY2(!answer.isEmpty(), qPrintable(name));
            QVERIFY2(hasNoNull(answer), qPrintable(name + ": " + QJsonDocument(answer).toJson()));
            if (answer.contains("error"))
                QVERIFY2(answer.size() == 1 && !errorOf(answer).isEmpty(), qPrintable(name));
        }
    }

    // Answers write moments in the user's language and zone.
    void theDateText_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("text");
        // The weekday is the locale's short name, hence "Di." with a dot in German, while date and
        // clock keep one numeric form. Tokyo is nine hours ahead of UTC, so 14:05 becomes 23:05 on
        // the same day.
        QTest::newRow("English, UTC") << QLocale(QLocale::English, QLocale::UnitedStates) << "UTC"
                                      << "Tue 2026-03-10 14:05";
        QTest::newRow("English, Tokyo") << QLocale(QLocale::English, QLocale::UnitedStates) << "Asia/Tokyo"
                                        << "Tue 2026-03-10 23:05";
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "UTC"
                                << "Di. 2026-03-10 14:05";
    }
    void theDateText()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, zone);
        QFETCH(QString, text);
        const VoiceToolDates dates(locale, QTimeZone(zone.toLatin1()));
        // The 59 seconds show that the text cuts to the minute and doesn't round: 14:05:59 gives
        // 14:05, not 14:06.
        const qint64 moment = QDateTime(QDate(2026, 3, 10), QTime(14, 5, 59), QTimeZone::utc()).toMSecsSinceEpoch();
        QCOMPARE(dates.text(moment), text);
    }

    // Only fixed machine forms are times; local forms are in the user's zone.
    void theTimesTheModelMayGive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: not a time
        QTest::newRow("ISO with Z") << "2026-03-10T14:05:00Z"
                                    << "2026-03-10T14:05:00Z";
        QTest::newRow("ISO with offset") << "2026-03-10T14:05:00+01:00"
                                         << "2026-03-10T13:05:00Z";
        // An offset in the text wins over the user's zone, and its colon may be left out: 14:05 at
        // -0230 is 14:05 plus 2:30, so 16:35 UTC.
        QTest::newRow("ISO with negative offset") << "2026-03-10T14:05:00-0230"
                                                  << "2026-03-10T16:35:00Z";
        // Without an offset the text is Berlin time, which on 10 March is still winter time, one
        // hour ahead of UTC: 14:05 gives 13:05. The July row below is two hours ahead, so 09:00
        // gives 07:00.
        QTest::newRow("local with T") << "2026-03-10T14:05"
                                      << "2026-03-10T13:05:00Z";
        QTest::newRow("local with seconds") << "2026-03-10T14:05:30"
                                            << "2026-03-10T13:05:30Z";
        QTest::newRow("local with a space") << "2026-03-10 14:05"
                                            << "2026-03-10T13:05:00Z";
        QTest::newRow("summer time") << "2026-07-01 09:00"
                                     << "2026-07-01T07:00:00Z";
        QTest::newRow("phrase") << "next tuesday"
                                << "";
        QTest::newRow("weekday") << "Tuesday"
                                 << "";
        QTest::newRow("no such day") << "2026-02-30 10:00"
                                     << "";
        QTest::newRow("no such hour") << "2026-03-10T25:00"
                                      << "";
        QTest::newRow("seconds after a space") << "2026-03-10 14:05:00"
                                               << "";
        QTest::newRow("short month") << "2026-3-10 14:05"
                                     << "";
        // A week date and a date alone are valid ISO 8601, but neither names a time of day, so
        // both are refused instead of being read as midnight.
        QTest::newRow("week date") << "2026-W11-2"
                                   << "";
        QTest::newRow("date alone") << "2026-03-10"
                                    << "";
        QTest::newRow("leading space") << " 2026-03-10 14:05"
                                       << "";
        QTest::newRow("offset too far") << "2026-03-10T14:05:00+24:00"
                                        << "";
        QTest::newRow("fraction") << "2026-03-10T14:05:00.5Z"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void theTimesTheModelMayGive()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const VoiceToolDates dates(QLocale::c(), QTimeZone("Europe/Berlin"));
        const std::optional<QDateTime> parsed = dates.parse(text);
        QCOMPARE(parsed.has_value(), !utc.isEmpty());
        if (parsed)
            QCOMPARE(parsed->toUTC().toString(Qt::ISODate), utc);
    }
};

QH_TEST(VoiceToolsTests)

#include "VoiceToolsTests.moc"
