/*
 * Checks the JSON mapping of the cloud data types in both directions, with no request sent.
 * Literal JSON goes through Wire::decode, first to see whether it is accepted at all and then to
 * see which values come out. In the other direction, values are written out and compared with
 * expected text through the shared wire-form helpers. DraftPayload has an encoder of its own,
 * which is held to the same bytes as the generic Wire::encode. Three of the tests are
 * table-driven: the slot ending in _data fills the rows and Qt Test runs its partner once per row.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "WireTestSupport.h"

#include "cloud/CloudClient.h"

#include <functional>

// QTest columns carry their values in QVariant, which needs a metatype for DraftPayload. The macro
// specialises a Qt template, so it has to stand at global scope and not inside the namespace
// below.
Q_DECLARE_METATYPE(DraftPayload)

namespace {

// Decodes `json` as the named reply type; throws JsonDecodeError on failure.
void decodeAs(const QString &type, const QByteArray &json)
{
    // Turns a type name from a table row into a call of the matching template instance, since a
    // template argument cannot be picked at run time. The table is built on the first call and
    // then reused. The decoded value is dropped, because strictDecoding asks just whether decoding
    // throws. The keys are also the names expected at the start of the error message, so nested
    // types such as CloudClient::DraftLookup are listed without their class.
    static const QHash<QString, std::function<void(const QByteArray &)>> decoders{
        {"UserProfile", [](const QByteArray &b) { Wire::decode<UserProfile>(b); }},
        {"ProfileDetails", [](const QByteArray &b) { Wire::decode<ProfileDetails>(b); }},
        {"DraftResult", [](const QByteArray &b) { Wire::decode<DraftResult>(b); }},
        {"SentMessage", [](const QByteArray &b) { Wire::decode<SentMessage>(b); }},
        {"AttachmentResponse", [](const QByteArray &b) { Wire::decode<AttachmentResponse>(b); }},
        {"WatchResponse", [](const QByteArray &b) { Wire::decode<WatchResponse>(b); }},
        {"ScheduledSend", [](const QByteArray &b) { Wire::decode<ScheduledSend>(b); }},
        {"CloudReminder", [](const QByteArray &b) { Wire::decode<CloudReminder>(b); }},
        {"ReminderStatus", [](const QByteArray &b) { Wire::decode<ReminderStatus>(b); }},
        {"SystemOneResponse", [](const QByteArray &b) { Wire::decode<SystemOneResponse>(b); }},
        {"LabelSuggestionResponse", [](const QByteArray &b) { Wire::decode<LabelSuggestionResponse>(b); }},
        {"DraftLookup", [](const QByteArray &b) { Wire::decode<CloudClient::DraftLookup>(b); }},
        {"AutoDraftReplyResponse", [](const QByteArray &b) { Wire::decode<CloudClient::AutoDraftReplyResponse>(b); }},
        {"ScheduledList", [](const QByteArray &b) { Wire::decode<CloudClient::ScheduledList>(b); }},
        {"ReminderList", [](const QByteArray &b) { Wire::decode<CloudClient::ReminderList>(b); }},
        {"QuoteTrimResponse", [](const QByteArray &b) { Wire::decode<CloudClient::QuoteTrimResponse>(b); }},
    };
    // A name that is not in the table yields an empty std::function, and calling that throws
    // std::bad_function_call, which the JsonDecodeError handler in strictDecoding does not catch.
    // A row for a new type therefore needs an entry above.
    decoders.value(type)(json);
}

} // namespace

// The slots share no members, so they can run in any order or one at a time.
class CloudDTOTests : public QObject {
    Q_OBJECT
private slots:
    // Rows give a type, a JSON text and whether it must decode. They mostly come in contrasting
    // pairs, so that the accepted row shows which single difference makes the other one fail.
    void strictDecoding_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");

        // For an optional member, a missing key and an explicit null are both accepted, but a
        // value of the wrong JSON type is not: email may be absent or null, while 7 is refused and
        // not turned into the text "7".
        QTest::newRow("profile empty") << "UserProfile" << QByteArray("{}") << true;
        QTest::newRow("profile null email") << "UserProfile" << QByteArray("{\"email\":null}") << true;
        QTest::newRow("profile numeric email") << "UserProfile" << QByteArray("{\"email\":7}") << false;
        QTest::newRow("profile list") << "UserProfile" << QByteArray("[]") << false;
        QTest::newRow("details numeric bio") << "ProfileDetails" << QByteArray("{\"bio\":1}") << false;
        // The id is the one required member here. Null counts as no value, so a null id fails just
        // as a missing one does.
        QTest::newRow("draft result id only") << "DraftResult" << QByteArray("{\"id\":\"d1\"}") << true;
        QTest::newRow("draft result without id") << "DraftResult" << QByteArray("{\"threadId\":\"t\"}") << false;
        QTest::newRow("draft result null id") << "DraftResult" << QByteArray("{\"id\":null}") << false;
        QTest::newRow("sent without thread") << "SentMessage" << QByteArray("{\"id\":\"m\"}") << false;
        QTest::newRow("attachment without size") << "AttachmentResponse" << QByteArray("{\"data\":\"aGk\"}") << true;
        // Null in an optional number is treated like absence. The rows after it show that a size
        // which is present must be a whole JSON number: 1.5 and the text "3" both fail.
        QTest::newRow("attachment null size") << "AttachmentResponse" << QByteArray("{\"data\":\"aGk\",\"size\":null}") << true;
        QTest::newRow("attachment fractional size") << "AttachmentResponse" << QByteArray("{\"data\":\"a\",\"size\":1.5}")
                                                    << false;
        QTest::newRow("attachment size as text") << "AttachmentResponse" << QByteArray("{\"data\":\"a\",\"size\":\"3\"}")
                                                 << false;
        QTest::newRow("attachment without data") << "AttachmentResponse" << QByteArray("{\"size\":3}") << false;
        QTest::newRow("watch empty") << "WatchResponse" << QByteArray("{}") << true;
        QTest::newRow("watch list") << "WatchResponse" << QByteArray("[]") << false;
        QTest::newRow("watch numeric history") << "WatchResponse" << QByteArray("{\"historyId\":5}") << false;
        // Times must be JSON numbers, so digits in quotes are refused. Unlike an attachment size,
        // a time may have a fraction, which is why sendAt 1.5 decodes in the next row.
        QTest::newRow("scheduled digits as text")
            << "ScheduledSend" << QByteArray("{\"draftId\":\"d\",\"sendAt\":\"123\",\"status\":\"pending\"}") << false;
        QTest::newRow("scheduled fraction") << "ScheduledSend"
                                            << QByteArray("{\"draftId\":\"d\",\"sendAt\":1.5,\"status\":\"pending\"}") << true;
        QTest::newRow("scheduled without status") << "ScheduledSend" << QByteArray("{\"draftId\":\"d\",\"sendAt\":1}")
                                                  << false;
        // A null firedAt is accepted on input, although the encoder leaves the key out for a
        // reminder that has not fired.
        QTest::newRow("reminder null fired") << "CloudReminder"
                                             << QByteArray("{\"threadId\":\"t\",\"kind\":\"snooze\",\"remindAt\":1,\"createdAt\":2,\"firedAt\":null}")
                                             << true;
        QTest::newRow("reminder time as text") << "CloudReminder"
                                               << QByteArray("{\"threadId\":\"t\",\"kind\":\"snooze\",\"remindAt\":\"1\",\"createdAt\":2}")
                                               << false;
        // The status is not checked against a list of known words, so a value the client has not
        // met, such as "odd", does not make the reply undecodable.
        QTest::newRow("reminder status unknown") << "ReminderStatus" << QByteArray("{\"threadId\":\"t\",\"status\":\"odd\"}")
                                                 << true;
        // Covers four leniencies in one reply: the integer 1 is taken for a floating-point member,
        // a null noul is accepted, so is a missing one, and the unknown key "extra" is ignored.
        QTest::newRow("answers") << "SystemOneResponse"
                                 << QByteArray("{\"model\":\"m\",\"answers\":{\"a\":{\"type\":\"noul\",\"noul\":1},\"b\":{\"type\":\"noul\",\"noul\":null},\"c\":{\"type\":\"noul\"}},\"extra\":1}")
                                 << true;
        QTest::newRow("answers missing") << "SystemOneResponse" << QByteArray("{\"model\":\"m\"}") << false;
        QTest::newRow("model missing") << "SystemOneResponse" << QByteArray("{\"answers\":{}}") << false;
        // The type is required even when a noul value is present, so an answer cannot be accepted
        // by its shape alone.
        QTest::newRow("answer without type") << "SystemOneResponse"
                                             << QByteArray("{\"model\":\"m\",\"answers\":{\"a\":{\"noul\":0.5}}}") << false;
        QTest::newRow("probability as text") << "SystemOneResponse"
                                             << QByteArray("{\"model\":\"m\",\"answers\":{\"a\":{\"type\":\"noul\",\"noul\":\"0.5\"}}}")
                                             << false;
        QTest::newRow("suggestion without description")
            << "LabelSuggestionResponse" << QByteArray("{\"suggestions\":[{\"name\":\"Travel\"}]}") << false;
        QTest::newRow("lookup with extra keys") << "DraftLookup" << QByteArray("{\"draftId\":\"d\",\"more\":[1]}") << true;
        QTest::newRow("reply missing") << "AutoDraftReplyResponse" << QByteArray("{}") << false;
        QTest::newRow("scheduled list empty") << "ScheduledList" << QByteArray("{\"scheduled\":[]}") << true;
        // The first element is complete and the second lacks its status. The whole list fails; bad
        // elements are not skipped.
        QTest::newRow("scheduled list element without status")
            << "ScheduledList"
            << QByteArray("{\"scheduled\":[{\"draftId\":\"a\",\"sendAt\":1,\"status\":\"sent\"},{\"draftId\":\"b\",\"sendAt\":2}]}")
            << false;
        QTest::newRow("reminder list empty") << "ReminderList" << QByteArray("{\"reminders\":[]}") << true;
        QTest::newRow("reminder list missing") << "ReminderList" << QByteArray("{}") << false;
        // Null is a legal map value here, but a number is not, and the map itself may not be
        // missing.
        QTest::newRow("trim results with null") << "QuoteTrimResponse" << QByteArray("{\"results\":{\"m1\":null,\"m2\":\"x\"}}")
                                                << true;
        QTest::newRow("trim result as number") << "QuoteTrimResponse" << QByteArray("{\"results\":{\"m1\":3}}") << false;
        QTest::newRow("trim results missing") << "QuoteTrimResponse" << QByteArray("{}") << false;
    }

    // Both outcomes are checked on separate paths: reaching the line after decodeAs counts as
    // accepted, and the handler counts as refused. A row that ends on the wrong path fails there,
    // and for an unexpected refusal the decoder's own message is shown.
    void strictDecoding()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        try {
            decodeAs(type, json);
            QVERIFY2(decodes, "decoded a value that should fail");
        } catch (const JsonDecodeError &e) {
            QVERIFY2(!decodes, qPrintable(e.message()));
            // A refusal must also say which type was being decoded, for example "DraftLookup: "
            // followed by the detail. The cloud client passes this text on, and the endpoint tests
            // look for the same prefix in CloudError.
            QVERIFY2(e.message().startsWith(type + QStringLiteral(": ")), qPrintable(e.message()));
        }
    }

    // Acceptance alone would not show a value put in the wrong member or lost on the way, so this
    // reads the decoded members back.
    void decodedValues()
    {
        // The null email must become an empty optional and not an empty string, while the name
        // beside it is filled.
        const UserProfile profile = Wire::decode<UserProfile>("{\"email\":null,\"name\":\"Ann\",\"onboardedAt\":\"2026-01-01\"}");
        QVERIFY(!profile.email);
        QCOMPARE(profile.name, std::optional<QString>(QStringLiteral("Ann")));
        QVERIFY(profile.onboardedAt.has_value());

        const ScheduledSend send = Wire::decode<ScheduledSend>("{\"draftId\":\"d\",\"sendAt\":1700000000123.5,\"status\":\"failed\",\"error\":\"Quota\"}");
        QCOMPARE(send.sendAt, 1700000000123.5);
        QCOMPARE(send.error, std::optional<QString>(QStringLiteral("Quota")));

        const SystemOneResponse answer = Wire::decode<SystemOneResponse>(
            "{\"model\":\"qor\",\"answers\":{\"a\":{\"type\":\"noul\",\"noul\":1},\"b\":{\"type\":\"noul\",\"noul\":null}}}");
        QCOMPARE(answer.answers.value(QStringLiteral("a")).noul, std::optional<double>(1.0));
        // Looking up a key that is absent gives a default answer, which could not be told from one
        // with no noul. The contains check shows that "b" was kept in the map although its value
        // was null.
        QVERIFY(answer.answers.contains(QStringLiteral("b")));
        QVERIFY(!answer.answers.value(QStringLiteral("b")).noul);

        const CloudReminder reminder = Wire::decode<CloudReminder>(
            "{\"threadId\":\"t\",\"kind\":\"noReply\",\"remindAt\":1.5,\"createdAt\":2,\"firedAt\":3}");
        QCOMPARE(reminder.remindAt, 1.5);
        QCOMPARE(reminder.firedAt, std::optional<double>(3));
    }

    // Fixes the JSON text for one value per row. Keys stand in alphabetical order in the expected
    // texts, whatever the order of the members in the C++ types. When a member is added, its key
    // has to be put in its sorted place here.
    void wireForms_data()
    {
        addWireFormColumns();

        // An unset optional leaves no key behind, but empty lists and a false flag are still
        // written: cc, bcc and isHtml appear although none of them was set, while attachments,
        // threadId and the reply headers do not.
        DraftPayload plain;
        plain.to = QStringList{QStringLiteral("a@b.c")};
        plain.subject = QStringLiteral("S");
        plain.body = QStringLiteral("B");
        addWireForm("payload without options", plain,
                    "{'bcc':[],'body':'B','cc':[],'isHtml':false,'subject':'S','to':['a@b.c']}");

        // An optional holding an empty list differs from an unset one: this payload writes
        // 'attachments':[] where the previous one writes nothing. Collapsing the two would change
        // what is sent.
        DraftPayload noFiles = plain;
        noFiles.attachments = QList<DraftAttachment>{};
        addWireForm("payload with an empty attachment list", noFiles,
                    "{'attachments':[],'bcc':[],'body':'B','cc':[],'isHtml':false,'subject':'S','to':['a@b.c']}");

        // Sets the remaining optional members at once. The attachment's raw bytes are written as
        // padded base64, so the two bytes "hi" become "aGk=".
        DraftPayload reply = plain;
        reply.isHtml = true;
        reply.inReplyTo = QStringLiteral("<x@y>");
        reply.references = QStringLiteral("<w@y> <x@y>");
        reply.threadId = QStringLiteral("t1");
        reply.attachments = QList<DraftAttachment>{{QStringLiteral("a.txt"), QStringLiteral("text/plain"), QByteArray("hi")}};
        addWireForm("payload of a reply", reply,
                    "{'attachments':[{'data':'aGk=','filename':'a.txt','mimeType':'text/plain'}],'bcc':[],"
                    "'body':'B','cc':[],'inReplyTo':'<x@y>','isHtml':true,'references':'<w@y> <x@y>',"
                    "'subject':'S','threadId':'t1','to':['a@b.c']}");

        // The same reminder is written before and after firing, and then inside a list, so the
        // rows differ in firedAt or in the wrapper and in nothing else.
        const CloudReminder open{QStringLiteral("t"), QStringLiteral("snooze"), 1000, 500, std::nullopt};
        addWireForm("reminder not fired", open, "{'createdAt':500,'kind':'snooze','remindAt':1000,'threadId':'t'}");
        CloudReminder fired = open;
        fired.firedAt = 1500.5;
        addWireForm("reminder fired", fired, "{'createdAt':500,'firedAt':1500.5,'kind':'snooze','remindAt':1000,'threadId':'t'}");
        addWireForm("reminder list", CloudClient::ReminderList{{open}},
                    "{'reminders':[{'createdAt':500,'kind':'snooze','remindAt':1000,'threadId':'t'}]}");
        // A large time is written out in plain digits, 1700000000123, and not in exponent form.
        addWireForm("reminder status", ReminderStatus{"t", "fired", 1700000000123}, "{'firedAt':1700000000123,'status':'fired','threadId':'t'}");
        addWireForm("reminder cancel", CloudClient::ReminderCancel{{"t1", "t2"}}, "{'threadIds':['t1','t2']}");
        // The fraction .5 is kept in the failed entry, and the pending one has no error key
        // because its optional is unset.
        const ScheduledSend failed{"d", 1700000000123.5, "failed", "Quota"};
        addWireForm("scheduled list", CloudClient::ScheduledList{{failed, ScheduledSend{"e", 1, "pending", std::nullopt}}},
                    "{'scheduled':[{'draftId':'d','error':'Quota','sendAt':1700000000123.5,'status':'failed'},"
                    "{'draftId':'e','sendAt':1,'status':'pending'}]}");

        // The 'type':'noul' in the expected text is not set here; it comes with the
        // default-constructed question. The copy below adds a description, which brings in one
        // more key inside the label.
        NoulQuestion question;
        question.instructions = {{QStringLiteral("Work"), std::nullopt}, QStringLiteral("Work mail?")};
        addWireForm("question without description", question,
                    "{'instructions':{'label':{'name':'Work'},'question':'Work mail?'},'type':'noul'}");
        NoulQuestion described = question;
        described.instructions.label.description = QStringLiteral("Anything from the office");
        addWireForm("question with description", described,
                    "{'instructions':{'label':{'description':'Anything from the office','name':'Work'},"
                    "'question':'Work mail?'},'type':'noul'}");
        // Question keys are sorted too: "work" is given first but "bills" is written first. The
        // two questions are the ones built above, so a change to either shows up in this row as
        // well.
        addWireForm("classifier request",
                    SystemOneRequest{"qor", {{"a@x", "b@y", "Hi", "Text"}}, {{"work", question}, {"bills", described}}},
                    "{'model':'qor','questions':{'bills':{'instructions':{'label':{'description':'Anything from the office',"
                    "'name':'Work'},'question':'Work mail?'},'type':'noul'},'work':{'instructions':{'label':{'name':'Work'},"
                    "'question':'Work mail?'},'type':'noul'}},'state':{'email':{'body':'Text','from':'a@x','subject':'Hi','to':'b@y'}}}");
        // A missing noul is left out of the answer on output, in contrast to the quote trim
        // results further down, where the missing value is written as null.
        addWireForm("classifier answers",
                    SystemOneResponse{"qor", {{"a", {"noul", 0.25}}, {"b", {"noul", std::nullopt}}}},
                    "{'answers':{'a':{'noul':0.25,'type':'noul'},'b':{'type':'noul'}},'model':'qor'}");

        // The person's name and email are plain strings and not optionals, so they are written as
        // '' when nothing has been filled in.
        AutoDraftReplyInput input;
        input.about = QStringLiteral("I run a bakery.");
        addWireForm("reply input with about", input,
                    "{'about':'I run a bakery.','examples':[],'me':{'email':'','name':''},'thread':[]}");
        addWireForm("reply input with a thread",
                    AutoDraftReplyInput{{"Ann", "ann@x"}, std::nullopt, {{"bob@y", "Mon", "Hello"}}, {"Thanks!"}},
                    "{'examples':['Thanks!'],'me':{'email':'ann@x','name':'Ann'},"
                    "'thread':[{'body':'Hello','date':'Mon','from':'bob@y'}]}");
        addWireForm("reply", CloudClient::AutoDraftReplyResponse{"Sure."}, "{'reply':'Sure.'}");
        addWireForm("suggestion input without request", LabelSuggestionInput{}, "{'conversations':[],'describe':[],'labels':[]}");
        // The braces nest in the order of the members: conversations, labels, the labels to
        // describe with their examples, and last the optional request. The row above shows that an
        // unset request leaves no key while the three lists remain as [].
        addWireForm("suggestion input",
                    LabelSuggestionInput{{{"a@x", "Trip"}}, {"Work"}, {{"Work", {{"b@y", "Plan"}}}}, "Travel"},
                    "{'conversations':[{'from':'a@x','subject':'Trip'}],'describe':[{'examples':[{'from':'b@y','subject':'Plan'}],"
                    "'name':'Work'}],'labels':['Work'],'request':'Travel'}");
        addWireForm("suggestions", LabelSuggestionResponse{{{"Travel", "Trips and tickets"}}},
                    "{'suggestions':[{'description':'Trips and tickets','name':'Travel'}]}");

        addWireForm("list body", CloudClient::ListBody{100, std::nullopt, std::nullopt}, "{'maxResults':100}");
        addWireForm("list body with page and query", CloudClient::ListBody{50, "p2", "in:inbox"},
                    "{'maxResults':50,'pageToken':'p2','q':'in:inbox'}");
        addWireForm("history body", CloudClient::HistoryBody{QStringLiteral("9"), std::nullopt}, "{'startHistoryId':'9'}");
        addWireForm("schedule body", CloudClient::ScheduleBody{QStringLiteral("d"), 1790000000123},
                    "{'draftId':'d','sendAt':1790000000123}");
        addWireForm("batch body", CloudClient::BatchBody{{"m1", "m2"}}, "{'messageIds':['m1','m2']}");
        // The empty removal list is written as [], so the body has both keys whichever way labels
        // are changed.
        addWireForm("labels body", CloudClient::LabelsBody{{"A"}, {}}, "{'addLabels':['A'],'removeLabels':[]}");
        // One LabelColor value expands into a pair of colours, background and text. Without a
        // colour the whole object is dropped, as the next row shows.
        addWireForm("label body with colour", CloudClient::LabelBody{"Work", LabelColor::blue},
                    "{'color':{'backgroundColor':'#3c78d8','textColor':'#ffffff'},'name':'Work'}");
        addWireForm("label body without colour", CloudClient::LabelBody{"Work", std::nullopt}, "{'name':'Work'}");
        addWireForm("quote trim body", CloudClient::QuoteTrimBody{{{"m1", "<p>x</p>", std::nullopt}}},
                    "{'messages':[{'html':'<p>x</p>','id':'m1'}]}");
        // Every message asked about keeps its key; null where nothing was trimmed.
        addWireForm("quote trim results", CloudClient::QuoteTrimResponse{{{"m1", std::nullopt}, {"m2", "x"}}},
                    "{'results':{'m1':null,'m2':'x'}}");
        addWireForm("draft lookup", CloudClient::DraftLookup{"d1"}, "{'draftId':'d1'}");
        // The middle member is unset and leaves no trace, so the two that remain must still land
        // under their own keys.
        addWireForm("draft result", DraftResult{"d1", std::nullopt, "t1"}, "{'id':'d1','threadId':'t1'}");
        addWireForm("sent message", SentMessage{"m1", "t1"}, "{'id':'m1','threadId':'t1'}");
        addWireForm("attachment", AttachmentResponse{"aGk", 2}, "{'data':'aGk','size':2}");
        addWireForm("watch", WatchResponse{"5", std::nullopt}, "{'historyId':'5'}");
        addWireForm("user profile", UserProfile{"u1", "ann@x", std::nullopt, std::nullopt, "2026-01-01"},
                    "{'email':'ann@x','id':'u1','onboardedAt':'2026-01-01'}");
        addWireForm("profile details", ProfileDetails{"Baker", std::nullopt, "Crumbs", std::nullopt},
                    "{'bio':'Baker','companyName':'Crumbs'}");
    }

    void wireForms() { checkWireForm(); }

    // The upload's own writer gives the bytes the wire form gives.
    void payloadWriterMatchesTheWireForm_data()
    {
        // No expected text is needed in these rows, since the two encoders are compared with each
        // other. The strings are picked for escaping: a letter outside ASCII, quotation marks and
        // a line feed must come out the same from both.
        QTest::addColumn<DraftPayload>("payload");
        DraftPayload plain;
        plain.to = QStringList{QStringLiteral("Jürgen <j@b.c>")};
        plain.subject = QStringLiteral("S \"quoted\"");
        plain.body = QStringLiteral("B\n");
        QTest::newRow("no attachments") << plain;
        DraftPayload none = plain;
        none.attachments = QList<DraftAttachment>{};
        QTest::newRow("an empty attachment list") << none;
        DraftPayload files = plain;
        files.threadId = QStringLiteral("t1");
        QByteArray bytes;
        // Since 7 is odd, i * 7 cut to a char runs through all 256 byte values before repeating.
        // The data therefore holds zero bytes and values above 127, at a length of 100,000 bytes.
        for (int i = 0; i < 100'000; ++i)
            bytes.append(char(i * 7));
        // The first file name needs escaping for both its quotation marks and its backslash. The
        // last attachment has no bytes at all and must still be written.
        files.attachments = QList<DraftAttachment>{
            {QStringLiteral("Über \"alles\"\\.pdf"), QStringLiteral("application/pdf"), bytes},
            {QStringLiteral("one.txt"), QStringLiteral("text/plain"), QByteArray("x")},
            {QStringLiteral("empty"), QStringLiteral("application/octet-stream"), QByteArray()}};
        QTest::newRow("attachments of every length modulo 3") << files;
    }
    void payloadWriterMatchesTheWireForm()
    {
        QFETCH(DraftPayload, payload);
        // The comparison is byte for byte, so key order, escaping and omitted keys must agree, not
        // just the meaning of the JSON. A member added to one encoder and forgotten in the other
        // fails here once a payload above sets it.
        QCOMPARE(DraftPayload::encode(payload), Wire::encode(payload));
    }

    // An empty body means an empty JSON object of two bytes, not zero bytes.
    void emptyBody() { QCOMPARE(CloudClient::Empty::encoded(), QByteArray("{}")); }

    void profileDetailsEquality()
    {
        QCOMPARE(ProfileDetails{}, ProfileDetails{});
        ProfileDetails blank;
        // An optional that holds a null QString is still engaged, so it must not equal an unset
        // one. Equality thus keeps a field that was given as blank apart from one that was not
        // given.
        blank.bio = QString();
        QVERIFY(!(blank == ProfileDetails{}));
        ProfileDetails a{QStringLiteral("Baker"), std::nullopt, QStringLiteral("Crumbs"), std::nullopt};
        ProfileDetails b = a;
        QCOMPARE(a, b);
        // Changes one member of the copy, from unset to set, to show that a difference in a single
        // field is enough.
        b.companyDescription = QStringLiteral("Bread");
        QVERIFY(!(a == b));
    }
};

// The class has Q_OBJECT and is defined in a source file, so the moc output is included at the end
// of that same file. Without the include its meta-object code would be missing at link time.
QH_TEST(CloudDTOTests)
#include "CloudDTOTests.moc"
