/*
 * Exercises the voice tools that select one message or preview one file, checking the JSON answer
 * together with the store state behind it. A test builds its own fixture, fills it with putFiles,
 * puts the store into a starting state and runs a tool by name. Calls that must answer without
 * sleeping go through call(); those that may wait for a conversation to load go through stepped(),
 * which moves the tools' clock. Functions ending in _data supply the rows for the function of the
 * same name.
 */
#include "TestMain.h"
#include "VoiceToolsFixture.h"

#include <QTest>

namespace {

// "files": an older message with old.pdf, the newest with a.pdf, b.pdf and
// an inline invoice image; "plain": one message without files.
void putFiles(VoiceToolsFixture &f)
{
    VoiceMessage old;
    old.id = "old";
    old.thread = "files";
    old.at = 1;
    // "invoice" occurs here and in the newer message's inline image, so a search for it shows
    // whether inline files are passed over.
    old.files = {{"old.pdf"}, {"invoice_march.pdf"}};
    f.put(old);
    VoiceMessage newest;
    newest.id = "new";
    newest.thread = "files";
    newest.at = 2;
    newest.fromName = "Bo";
    newest.fromEmail = "bo@example.com";
    newest.files = {{"a.pdf"}, {"b.pdf"}, {"invoice_logo.png", true}};
    f.put(newest);
    f.putThread("plain", 3);
}

// Gives the database id that the store's preview id is compared with. The name alone is enough as
// a key because putFiles uses each file name once.
std::optional<qint64> attachmentRow(VoiceToolsFixture &f, const QString &filename)
{
    return f.backend->database()->pool().readBlocking([&](Database &db) {
        return db.fetchOne<qint64>(QStringLiteral("SELECT id FROM attachments WHERE filename = ?"), filename);
    });
}

} // namespace

// One message selected, or one file previewed, in the open conversation.
class VoiceToolsMessagesTests : public QObject {
    Q_OBJECT

private slots:
    // A message of the conversation already open is selected at once: no
    // wait for the reader.
    void openMessageInTheOpenConversation()
    {
        VoiceToolsFixture f;
        putFiles(f);
        f.store->open("files");
        // Loading has to be finished before the call; otherwise the tool would have something to
        // wait for and the case would be the next test's.
        QVERIFY(f.opened("files"));
        QCOMPARE(f.call("open_message", {{"message_id", "new"}}),
                 (QJsonObject{{"opened", "Bo <bo@example.com>, Tue 2023-11-14 22:15"}}));
        QCOMPARE(f.store->selectedMessageID(), std::optional<QString>("new"));
        // call() does not move the tools' clock, so a tool that slept on it would not get its
        // answer out this way.
        QCOMPARE(f.toolClock.now(), 0.0);
    }

    // Another conversation's message opens that conversation and waits
    // until the store has loaded it.
    void openMessageElsewhereWaitsForTheReader()
    {
        VoiceToolsFixture f;
        putFiles(f);
        // Without a name or an address the sender part of the answer is empty, which leaves ", Tue
        // 2023-11-14 22:13"; the time is minute 0 of the fixture.
        VoiceMessage bare;
        bare.id = "bare";
        bare.thread = "bare";
        bare.fromName = std::nullopt;
        bare.fromEmail = std::nullopt;
        f.put(bare);
        f.store->open("plain");
        QCOMPARE(f.stepped("open_message", {{"message_id", "old"}}),
                 (QJsonObject{{"opened", "Ann <ann@example.com>, Tue 2023-11-14 22:14"}}));
        // The path is replaced, not extended: "plain" was open before and is no longer in it.
        QCOMPARE(f.store->path(), QStringList{"files"});
        QCOMPARE(f.store->openThread()->summary.record.id, "files");
        QCOMPARE(f.store->selectedMessageID(), std::optional<QString>("old"));
        QCOMPARE(f.stepped("open_message", {{"message_id", "bare"}}),
                 (QJsonObject{{"opened", ", Tue 2023-11-14 22:13"}}));
    }

    void openMessageRefusals_data()
    {
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("no id") << QJsonObject{} << "Missing message_id.";
        QTest::newRow("id as a number") << QJsonObject{{"message_id", 4}} << "Missing message_id.";
        QTest::newRow("unknown") << QJsonObject{{"message_id", "zzz"}} << "No message has the id zzz.";
        // The message exists, but in "files"; a thread_id given along with it narrows the lookup
        // to that conversation.
        QTest::newRow("in another conversation")
            << QJsonObject{{"message_id", "old"}, {"thread_id", "plain"}} << "No message has the id old.";
        QTest::newRow("case matters") << QJsonObject{{"message_id", "OLD"}} << "No message has the id OLD.";
    }
    void openMessageRefusals()
    {
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, error);
        VoiceToolsFixture f;
        putFiles(f);
        QCOMPARE(f.call("open_message", arguments), (QJsonObject{{"error", error}}));
        // A refused call must not have opened a conversation on the way to its error.
        QVERIFY(f.store->path().isEmpty());
    }

    // The file is found by a part of its name in any case, newest message
    // first; inline images never match.
    void openAttachment_data()
    {
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("message");
        // The newest message is looked at first, but its only match is the inline
        // invoice_logo.png, so the search goes on to the older message.
        QTest::newRow("INVOICE") << QJsonObject{{"filename", "INVOICE"}} << "invoice_march.pdf"
                                 << "old";
        QTest::newRow("any file") << QJsonObject{} << "a.pdf"
                                  << "new";
        QTest::newRow("empty name is any") << QJsonObject{{"filename", ""}} << "a.pdf"
                                           << "new";
        QTest::newRow("an older file") << QJsonObject{{"filename", "old"}} << "old.pdf"
                                       << "old";
        QTest::newRow("by message") << QJsonObject{{"message_id", "old"}} << "old.pdf"
                                    << "old";
        // An empty message_id falls back to the highlighted conversation, while an empty thread_id
        // is looked up as an id and refused, as the refusal rows show.
        QTest::newRow("empty message id is absent") << QJsonObject{{"message_id", ""}, {"filename", "b."}} << "b.pdf"
                                                    << "new";
        QTest::newRow("by thread") << QJsonObject{{"thread_id", "files"}, {"filename", ".PDF"}} << "a.pdf"
                                   << "new";
    }
    void openAttachment()
    {
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, opened);
        QFETCH(QString, message);
        VoiceToolsFixture f;
        putFiles(f);
        // The cursor is set on a row, so the list must first have caught up with the database.
        // "plain" at minute 3 stands above "files", whose latest message is from minute 2.
        QVERIFY(f.listShows({"plain", "files"}));
        f.store->setCursorID("files");
        const int requests = f.store->attachmentPreviewRequest();
        QCOMPARE(f.stepped("open_attachment", arguments), (QJsonObject{{"opened", opened}}));
        QCOMPARE(f.store->path(), QStringList{"files"});
        QCOMPARE(f.store->selectedMessageID(), std::optional<QString>(message));
        QCOMPARE(f.store->attachmentPreviewID(), attachmentRow(f, opened));
        // Needed beside the comparison above, which would also hold if both sides were empty.
        QVERIFY(f.store->attachmentPreviewID().has_value());
        // The request counter goes up by exactly one per opened file, so it is read before the
        // call and compared afterwards.
        QCOMPARE(f.store->attachmentPreviewRequest(), requests + 1);
    }

    void openAttachmentRefusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("inline only") << "files" << QJsonObject{{"filename", "logo"}} << "No file here matches logo.";
        QTest::newRow("the query in lower case")
            << "files" << QJsonObject{{"filename", "Budget.XLSX"}} << "No file here matches budget.xlsx.";
        QTest::newRow("no files") << "plain" << QJsonObject{} << "This conversation has no files.";
        // The message id wins over the highlighted conversation: had "files" been searched, a.pdf
        // would have opened instead of this error.
        QTest::newRow("a message without files")
            << "files" << QJsonObject{{"message_id", "plain-m1"}} << "This conversation has no files.";
        QTest::newRow("empty thread id") << "" << QJsonObject{{"thread_id", ""}} << "No conversation has the id .";
        QTest::newRow("nothing open") << "" << QJsonObject{}
                                      << "No conversation is open or highlighted. Say which one.";
        QTest::newRow("two selected") << "selected" << QJsonObject{}
                                      << "Several conversations are selected. Say which one.";
    }
    void openAttachmentRefusals()
    {
        QFETCH(QString, situation);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, error);
        VoiceToolsFixture f;
        putFiles(f);
        QVERIFY(f.listShows({"plain", "files"}));
        // The situation is "selected" for a selection of two rows, a thread id for the cursor, or
        // empty for neither.
        if (situation == "selected")
            f.store->setSelectedThreadIDs({"plain", "files"});
        else if (!situation.isEmpty())
            f.store->setCursorID(situation);
        const int requests = f.store->attachmentPreviewRequest();
        QCOMPARE(f.call("open_attachment", arguments), (QJsonObject{{"error", error}}));
        // An unchanged counter shows that no preview was asked for, not even one withdrawn before
        // the error.
        QCOMPARE(f.store->attachmentPreviewRequest(), requests);
        QVERIFY(f.store->path().isEmpty());
    }
};

QH_TEST(VoiceToolsMessagesTests)

#include "VoiceToolsMessagesTests.moc"
