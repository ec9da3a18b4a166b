#include "TestMain.h"
#include "TestSupport.h"

#include "cloud/CloudClient.h"

#include <functional>

namespace {

// Decodes `json` as the named reply type; throws JsonDecodeError on failure.
void decodeAs(const QString &type, const QByteArray &json)
{
    static const QHash<QString, std::function<void(const QByteArray &)>> decoders{
        {"UserProfile", [](const QByteArray &b) { UserProfile::decode(b); }},
        {"ProfileDetails", [](const QByteArray &b) { ProfileDetails::decode(b); }},
        {"DraftResult", [](const QByteArray &b) { DraftResult::decode(b); }},
        {"SentMessage", [](const QByteArray &b) { SentMessage::decode(b); }},
        {"AttachmentResponse", [](const QByteArray &b) { AttachmentResponse::decode(b); }},
        {"WatchResponse", [](const QByteArray &b) { WatchResponse::decode(b); }},
        {"ScheduledSend", [](const QByteArray &b) { ScheduledSend::decode(b); }},
        {"CloudReminder", [](const QByteArray &b) { CloudReminder::decode(b); }},
        {"ReminderStatus", [](const QByteArray &b) { ReminderStatus::decode(b); }},
        {"SystemOneResponse", [](const QByteArray &b) { SystemOneResponse::decode(b); }},
        {"LabelSuggestionResponse", [](const QByteArray &b) { LabelSuggestionResponse::decode(b); }},
        {"DraftLookup", [](const QByteArray &b) { CloudClient::DraftLookup::decode(b); }},
        {"AutoDraftReplyResponse", [](const QByteArray &b) { CloudClient::AutoDraftReplyResponse::decode(b); }},
        {"ScheduledList", [](const QByteArray &b) { CloudClient::ScheduledList::decode(b); }},
        {"ReminderList", [](const QByteArray &b) { CloudClient::ReminderList::decode(b); }},
        {"QuoteTrimResponse", [](const QByteArray &b) { CloudClient::QuoteTrimResponse::decode(b); }},
    };
    decoders.value(type)(json);
}

} // namespace

class CloudDTOTests : public QObject {
    Q_OBJECT
private slots:
    void strictDecoding_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");

        QTest::newRow("profile empty") << "UserProfile" << QByteArray("{}") << true;
        QTest::newRow("profile null email") << "UserProfile" << QByteArray("{\"email\":null}") << true;
        QTest::newRow("profile numeric email") << "UserProfile" << QByteArray("{\"email\":7}") << false;
        QTest::newRow("profile list") << "UserProfile" << QByteArray("[]") << false;
        QTest::newRow("details numeric bio") << "ProfileDetails" << QByteArray("{\"bio\":1}") << false;
        QTest::newRow("draft result id only") << "DraftResult" << QByteArray("{\"id\":\"d1\"}") << true;
        QTest::newRow("draft result without id") << "DraftResult" << QByteArray("{\"threadId\":\"t\"}") << false;
        QTest::newRow("draft result null id") << "DraftResult" << QByteArray("{\"id\":null}") << false;
        QTest::newRow("sent without thread") << "SentMessage" << QByteArray("{\"id\":\"m\"}") << false;
        QTest::newRow("attachment without size") << "AttachmentResponse" << QByteArray("{\"data\":\"aGk\"}") << true;
        QTest::newRow("attachment null size") << "AttachmentResponse" << QByteArray("{\"data\":\"aGk\",\"size\":null}") << true;
        QTest::newRow("attachment fractional size") << "AttachmentResponse" << QByteArray("{\"data\":\"a\",\"size\":1.5}")
                                                    << false;
        QTest::newRow("attachment size as text") << "AttachmentResponse" << QByteArray("{\"data\":\"a\",\"size\":\"3\"}")
                                                 << false;
        QTest::newRow("attachment without data") << "AttachmentResponse" << QByteArray("{\"size\":3}") << false;
        QTest::newRow("watch empty") << "WatchResponse" << QByteArray("{}") << true;
        QTest::newRow("watch list") << "WatchResponse" << QByteArray("[]") << false;
        QTest::newRow("watch numeric history") << "WatchResponse" << QByteArray("{\"historyId\":5}") << false;
        QTest::newRow("scheduled digits as text")
            << "ScheduledSend" << QByteArray("{\"draftId\":\"d\",\"sendAt\":\"123\",\"status\":\"pending\"}") << false;
        QTest::newRow("scheduled fraction") << "ScheduledSend"
                                            << QByteArray("{\"draftId\":\"d\",\"sendAt\":1.5,\"status\":\"pending\"}") << true;
        QTest::newRow("scheduled without status") << "ScheduledSend" << QByteArray("{\"draftId\":\"d\",\"sendAt\":1}")
                                                  << false;
        QTest::newRow("reminder null fired") << "CloudReminder"
                                             << QByteArray("{\"threadId\":\"t\",\"kind\":\"snooze\",\"remindAt\":1,\"createdAt\":2,\"firedAt\":null}")
                                             << true;
        QTest::newRow("reminder time as text") << "CloudReminder"
                                               << QByteArray("{\"threadId\":\"t\",\"kind\":\"snooze\",\"remindAt\":\"1\",\"createdAt\":2}")
                                               << false;
        QTest::newRow("reminder status unknown") << "ReminderStatus" << QByteArray("{\"threadId\":\"t\",\"status\":\"odd\"}")
                                                 << true;
        QTest::newRow("answers") << "SystemOneResponse"
                                 << QByteArray("{\"model\":\"m\",\"answers\":{\"a\":{\"type\":\"noul\",\"noul\":1},\"b\":{\"type\":\"noul\",\"noul\":null},\"c\":{\"type\":\"noul\"}},\"extra\":1}")
                                 << true;
        QTest::newRow("answers missing") << "SystemOneResponse" << QByteArray("{\"model\":\"m\"}") << false;
        QTest::newRow("model missing") << "SystemOneResponse" << QByteArray("{\"answers\":{}}") << false;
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
        QTest::newRow("scheduled list element without status")
            << "ScheduledList"
            << QByteArray("{\"scheduled\":[{\"draftId\":\"a\",\"sendAt\":1,\"status\":\"sent\"},{\"draftId\":\"b\",\"sendAt\":2}]}")
            << false;
        QTest::newRow("reminder list empty") << "ReminderList" << QByteArray("{\"reminders\":[]}") << true;
        QTest::newRow("reminder list missing") << "ReminderList" << QByteArray("{}") << false;
        QTest::newRow("trim results with null") << "QuoteTrimResponse" << QByteArray("{\"results\":{\"m1\":null,\"m2\":\"x\"}}")
                                                << true;
        QTest::newRow("trim result as number") << "QuoteTrimResponse" << QByteArray("{\"results\":{\"m1\":3}}") << false;
        QTest::newRow("trim results missing") << "QuoteTrimResponse" << QByteArray("{}") << false;
    }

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
            QVERIFY2(e.message().startsWith(type + QStringLiteral(": ")), qPrintable(e.message()));
        }
    }

    void decodedValues()
    {
        const UserProfile profile = UserProfile::decode("{\"email\":null,\"name\":\"Ann\",\"onboardedAt\":\"2026-01-01\"}");
        QVERIFY(!profile.email);
        QCOMPARE(profile.name, std::optional<QString>(QStringLiteral("Ann")));
        QVERIFY(profile.onboardedAt.has_value());

        const ScheduledSend send = ScheduledSend::decode("{\"draftId\":\"d\",\"sendAt\":1700000000123.5,\"status\":\"failed\",\"error\":\"Quota\"}");
        QCOMPARE(send.sendAt, 1700000000123.5);
        QCOMPARE(send.error, std::optional<QString>(QStringLiteral("Quota")));

        const SystemOneResponse answer = SystemOneResponse::decode(
            "{\"model\":\"qor\",\"answers\":{\"a\":{\"type\":\"noul\",\"noul\":1},\"b\":{\"type\":\"noul\",\"noul\":null}}}");
        QCOMPARE(answer.answers.value(QStringLiteral("a")).noul, std::optional<double>(1.0));
        QVERIFY(answer.answers.contains(QStringLiteral("b")));
        QVERIFY(!answer.answers.value(QStringLiteral("b")).noul);

        const CloudReminder reminder = CloudReminder::decode(
            "{\"threadId\":\"t\",\"kind\":\"noReply\",\"remindAt\":1.5,\"createdAt\":2,\"firedAt\":3}");
        QCOMPARE(reminder.remindAt, 1.5);
        QCOMPARE(reminder.firedAt, std::optional<double>(3));
    }

    void encoding_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("expected");

        DraftPayload plain;
        plain.to = QStringList{QStringLiteral("a@b.c")};
        plain.subject = QStringLiteral("S");
        plain.body = QStringLiteral("B");
        QTest::newRow("payload without options")
            << encodeJson(plain.toJson())
            << QByteArray("{\"bcc\":[],\"body\":\"B\",\"cc\":[],\"isHtml\":false,\"subject\":\"S\",\"to\":[\"a@b.c\"]}");

        DraftPayload noFiles = plain;
        noFiles.attachments = QList<DraftAttachment>{};
        QTest::newRow("payload with an empty attachment list")
            << encodeJson(noFiles.toJson())
            << QByteArray("{\"attachments\":[],\"bcc\":[],\"body\":\"B\",\"cc\":[],\"isHtml\":false,\"subject\":\"S\",\"to\":[\"a@b.c\"]}");

        DraftPayload reply = plain;
        reply.isHtml = true;
        reply.inReplyTo = QStringLiteral("<x@y>");
        reply.references = QStringLiteral("<w@y> <x@y>");
        reply.threadId = QStringLiteral("t1");
        reply.attachments = QList<DraftAttachment>{{QStringLiteral("a.txt"), QStringLiteral("text/plain"), QStringLiteral("aGk=")}};
        QTest::newRow("payload of a reply")
            << encodeJson(reply.toJson())
            << QByteArray("{\"attachments\":[{\"data\":\"aGk=\",\"filename\":\"a.txt\",\"mimeType\":\"text/plain\"}],\"bcc\":[],"
                          "\"body\":\"B\",\"cc\":[],\"inReplyTo\":\"<x@y>\",\"isHtml\":true,\"references\":\"<w@y> <x@y>\","
                          "\"subject\":\"S\",\"threadId\":\"t1\",\"to\":[\"a@b.c\"]}");

        const CloudReminder open{QStringLiteral("t"), QStringLiteral("snooze"), 1000, 500, std::nullopt};
        QTest::newRow("reminder not fired") << encodeJson(open.toJson())
                                            << QByteArray("{\"createdAt\":500,\"kind\":\"snooze\",\"remindAt\":1000,\"threadId\":\"t\"}");
        CloudReminder fired = open;
        fired.firedAt = 1500;
        QTest::newRow("reminder fired")
            << encodeJson(fired.toJson())
            << QByteArray("{\"createdAt\":500,\"firedAt\":1500,\"kind\":\"snooze\",\"remindAt\":1000,\"threadId\":\"t\"}");

        NoulQuestion question;
        question.instructions = {{QStringLiteral("Work"), std::nullopt}, QStringLiteral("Work mail?")};
        QTest::newRow("question without description")
            << encodeJson(question.toJson())
            << QByteArray("{\"instructions\":{\"label\":{\"name\":\"Work\"},\"question\":\"Work mail?\"},\"type\":\"noul\"}");
        question.instructions.label.description = QStringLiteral("Anything from the office");
        QTest::newRow("question with description")
            << encodeJson(question.toJson())
            << QByteArray("{\"instructions\":{\"label\":{\"description\":\"Anything from the office\",\"name\":\"Work\"},"
                          "\"question\":\"Work mail?\"},\"type\":\"noul\"}");

        AutoDraftReplyInput input;
        input.about = QStringLiteral("I run a bakery.");
        QTest::newRow("reply input with about")
            << encodeJson(input.toJson())
            << QByteArray("{\"about\":\"I run a bakery.\",\"examples\":[],\"me\":{\"email\":\"\",\"name\":\"\"},\"thread\":[]}");
        QTest::newRow("suggestion input without request")
            << encodeJson(LabelSuggestionInput{}.toJson()) << QByteArray("{\"conversations\":[],\"describe\":[],\"labels\":[]}");

        QTest::newRow("list body") << encodeJson(CloudClient::ListBody{100, std::nullopt, std::nullopt}.toJson())
                                   << QByteArray("{\"maxResults\":100}");
        QTest::newRow("history body") << encodeJson(CloudClient::HistoryBody{QStringLiteral("9"), std::nullopt}.toJson())
                                      << QByteArray("{\"startHistoryId\":\"9\"}");
        QTest::newRow("empty body") << CloudClient::Empty::encoded() << QByteArray("{}");
        QTest::newRow("schedule body") << encodeJson(CloudClient::ScheduleBody{QStringLiteral("d"), 1790000000123}.toJson())
                                       << QByteArray("{\"draftId\":\"d\",\"sendAt\":1790000000123}");
    }

    void encoding()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, expected);
        QCOMPARE(encoded, expected);
    }

    void profileDetailsEquality()
    {
        QCOMPARE(ProfileDetails{}, ProfileDetails{});
        ProfileDetails blank;
        blank.bio = QString();
        QVERIFY(!(blank == ProfileDetails{}));
        ProfileDetails a{QStringLiteral("Baker"), std::nullopt, QStringLiteral("Crumbs"), std::nullopt};
        ProfileDetails b = a;
        QCOMPARE(a, b);
        b.companyDescription = QStringLiteral("Bread");
        QVERIFY(!(a == b));
    }
};

QH_TEST(CloudDTOTests)
#include "CloudDTOTests.moc"
