#include "TestMain.h"
#include "CloudTestSupport.h"

#include <functional>

using Call = std::function<QCoro::Task<void>(CloudClient *)>;
Q_DECLARE_METATYPE(Call)

namespace {

DraftPayload samplePayload()
{
    DraftPayload p;
    p.to = {QStringLiteral("Ann <ann@example.com>")};
    p.subject = QStringLiteral("Hi");
    p.body = QStringLiteral("<p>Hi</p>");
    p.isHtml = true;
    return p;
}

SystemOneRequest sampleClassification()
{
    SystemOneRequest r;
    r.model = QStringLiteral("qor-latest");
    r.state.email = {QStringLiteral("a@b"), QStringLiteral("c@d"), QStringLiteral("S"), QStringLiteral("B")};
    NoulQuestion q;
    q.instructions.label.name = QStringLiteral("Work");
    q.instructions.question = QStringLiteral("Is it work?");
    r.questions.insert(QStringLiteral("label_0"), q);
    return r;
}

LabelSuggestionInput sampleSuggestionInput()
{
    LabelSuggestionInput in;
    in.conversations = {{QStringLiteral("A <a@b>"), QStringLiteral("S")}};
    in.labels = {QStringLiteral("Work")};
    in.request = QStringLiteral("travel");
    return in;
}

AutoDraftReplyInput sampleReplyInput()
{
    AutoDraftReplyInput in;
    in.me = {QStringLiteral("Me"), QStringLiteral("me@x")};
    in.thread = {{QStringLiteral("A <a@b>"), QStringLiteral("2026-03-01T09:30:00Z"), QStringLiteral("Hello")}};
    return in;
}

// Built outside the coroutines below: the compiler cannot keep braced lists
// of literals in a coroutine frame.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

QStringList batchIds()
{
    return list({"m1", "m2", "m1"});
}

QStringList starred()
{
    return list({"STARRED"});
}

QStringList oneThread()
{
    return list({"t1"});
}

QList<QuoteBody> sampleQuotes()
{
    return {QuoteBody{QStringLiteral("m1"), QStringLiteral("<p>x</p>"), std::nullopt}};
}

QList<CloudReminder> sampleReminders()
{
    return {CloudReminder{QStringLiteral("t1"), QStringLiteral("snooze"), 1790000000000.0, 1780000000000.0, std::nullopt}};
}

} // namespace

class CloudEndpointTests : public QObject {
    Q_OBJECT
private slots:
    void everyOperationOnTheWire_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("hasBody");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("cost");
        QTest::addColumn<int>("attemptsUnder503");

        auto row = [](const char *name, Call call, QByteArray method, QByteArray target, std::optional<QByteArray> body,
                      QByteArray reply, double cost, int attempts) {
            QTest::newRow(name) << call << method << target << body.has_value() << body.value_or(QByteArray()) << reply
                                << cost << attempts;
        };
        const std::nullopt_t none = std::nullopt;

        row("labels", [](CloudClient *c) -> QCoro::Task<void> { co_await c->labels(); }, "POST",
            "/api/gmail/sync/labels", "{}", "{\"labels\":[]}", 1, 4);
        row("profile", [](CloudClient *c) -> QCoro::Task<void> { co_await c->profile(); }, "POST",
            "/api/gmail/sync/profile", "{}", "{\"emailAddress\":\"a@b.c\",\"historyId\":\"7\"}", 1, 4);
        row("listMessages",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->listMessages(QStringLiteral("p1"), 100, QStringLiteral("in:spam"));
            },
            "POST", "/api/gmail/sync/messages/list", "{\"maxResults\":100,\"pageToken\":\"p1\",\"q\":\"in:spam\"}", "{}", 5,
            4);
        row("listMessages first page",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->listMessages(std::nullopt, 100, std::nullopt); },
            "POST", "/api/gmail/sync/messages/list", "{\"maxResults\":100}", "{}", 5, 4);
        row("messages",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->messages(batchIds());
            },
            "POST", "/api/gmail/sync/messages/batch", "{\"messageIds\":[\"m1\",\"m2\",\"m1\"]}", "{\"messages\":[]}", 15,
            4);
        row("history",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->history(QStringLiteral("41"), std::nullopt); },
            "POST", "/api/gmail/sync/history", "{\"startHistoryId\":\"41\"}", "{}", 2, 4);
        row("history next page",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->history(QStringLiteral("41"), QStringLiteral("n2")); },
            "POST", "/api/gmail/sync/history", "{\"pageToken\":\"n2\",\"startHistoryId\":\"41\"}", "{}", 2, 4);
        row("startWatch", [](CloudClient *c) -> QCoro::Task<void> { co_await c->startWatch(); }, "POST",
            "/api/watch/start", "{}", "{\"historyId\":\"9\"}", 1, 2);
        row("modifyThread",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->modifyThread(QStringLiteral("t1"), starred(), QStringList());
            },
            "POST", "/api/gmail/threads/t1/modify", "{\"addLabels\":[\"STARRED\"],\"removeLabels\":[]}", "", 10, 2);
        row("trashThread", [](CloudClient *c) -> QCoro::Task<void> { co_await c->trashThread(QStringLiteral("t1")); },
            "POST", "/api/gmail/threads/t1/trash", none, "not json", 10, 2);
        row("untrashThread",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->untrashThread(QStringLiteral("t1")); }, "POST",
            "/api/gmail/threads/t1/untrash", none, "", 10, 2);
        row("attachment",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->attachment(QStringLiteral("m1"), QStringLiteral("a+1/=&"));
            },
            "GET", "/api/gmail/messages/m1/attachments?attachmentId=a%2B1%2F%3D%26", none, "{\"data\":\"aGk\"}", 5, 2);
        row("createLabel",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->createLabel(QStringLiteral("Work"), LabelColor::blue); },
            "POST", "/api/gmail/labels",
            "{\"color\":{\"backgroundColor\":\"#3c78d8\",\"textColor\":\"#ffffff\"},\"name\":\"Work\"}",
            "{\"id\":\"L1\",\"name\":\"Work\"}", 5, 2);
        row("createLabel without colour",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->createLabel(QStringLiteral("Work"), std::nullopt); },
            "POST", "/api/gmail/labels", "{\"name\":\"Work\"}", "{\"id\":\"L1\",\"name\":\"Work\"}", 5, 2);
        row("deleteLabel", [](CloudClient *c) -> QCoro::Task<void> { co_await c->deleteLabel(QStringLiteral("L1")); },
            "DELETE", "/api/gmail/labels/L1", none, "", 5, 2);
        row("systemOne", [](CloudClient *c) -> QCoro::Task<void> { co_await c->systemOne(sampleClassification()); },
            "POST", "/api/kestrova/v1/systemone",
            "{\"model\":\"qor-latest\",\"questions\":{\"label_0\":{\"instructions\":{\"label\":{\"name\":\"Work\"},"
            "\"question\":\"Is it work?\"},\"type\":\"noul\"}},\"state\":{\"email\":{\"body\":\"B\",\"from\":\"a@b\","
            "\"subject\":\"S\",\"to\":\"c@d\"}}}",
            "{\"model\":\"qor-latest\",\"answers\":{}}", 0, 2);
        row("suggestLabels",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->suggestLabels(sampleSuggestionInput()); }, "POST",
            "/api/labels/suggest",
            "{\"conversations\":[{\"from\":\"A <a@b>\",\"subject\":\"S\"}],\"describe\":[],\"labels\":[\"Work\"],"
            "\"request\":\"travel\"}",
            "{\"suggestions\":[]}", 0, 2);
        row("trimQuotes",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->trimQuotes(sampleQuotes());
            },
            "POST", "/api/quotes/trim", "{\"messages\":[{\"html\":\"<p>x</p>\",\"id\":\"m1\"}]}", "{\"results\":{}}", 0, 2);
        row("voiceSession", [](CloudClient *c) -> QCoro::Task<void> { co_await c->voiceSession(); }, "POST",
            "/api/voice/session", none, "raw", 0, 2);
        row("autoDraftReply",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->autoDraftReply(sampleReplyInput()); }, "POST",
            "/api/auto-drafts/reply",
            "{\"examples\":[],\"me\":{\"email\":\"me@x\",\"name\":\"Me\"},\"thread\":[{\"body\":\"Hello\",\"date\":"
            "\"2026-03-01T09:30:00Z\",\"from\":\"A <a@b>\"}]}",
            "{\"reply\":\"Sure.\"}", 0, 2);
        row("createDraft", [](CloudClient *c) -> QCoro::Task<void> { co_await c->createDraft(samplePayload()); },
            "POST", "/api/gmail/drafts",
            "{\"bcc\":[],\"body\":\"<p>Hi</p>\",\"cc\":[],\"isHtml\":true,\"subject\":\"Hi\",\"to\":[\"Ann "
            "<ann@example.com>\"]}",
            "{\"id\":\"d1\"}", 10, 2);
        row("updateDraft",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->updateDraft(QStringLiteral("d1"), samplePayload()); },
            "PUT", "/api/gmail/drafts/d1",
            "{\"bcc\":[],\"body\":\"<p>Hi</p>\",\"cc\":[],\"isHtml\":true,\"subject\":\"Hi\",\"to\":[\"Ann "
            "<ann@example.com>\"]}",
            "{\"id\":\"d1\",\"messageId\":\"m1\"}", 10, 2);
        // Sending is not repeated after a failure whose outcome is unknown.
        row("sendDraft", [](CloudClient *c) -> QCoro::Task<void> { co_await c->sendDraft(QStringLiteral("d1")); },
            "POST", "/api/gmail/drafts/d1/send", "{}", "{\"id\":\"m9\",\"threadId\":\"t9\"}", 100, 1);
        row("deleteDraft", [](CloudClient *c) -> QCoro::Task<void> { co_await c->deleteDraft(QStringLiteral("d1")); },
            "DELETE", "/api/gmail/drafts/d1", none, "", 10, 2);
        row("draftIdForMessage",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->draftIdForMessage(QStringLiteral("m1")); }, "GET",
            "/api/gmail/drafts/by-message/m1", none, "{\"draftId\":\"d1\",\"extra\":1}", 5, 2);
        row("scheduleSend",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->scheduleSend(QStringLiteral("d1"), 1.0009); }, "POST",
            "/api/scheduled", "{\"draftId\":\"d1\",\"sendAt\":1000}", "", 0, 2);
        row("scheduleSend before 1970",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->scheduleSend(QStringLiteral("d1"), -1.0009); },
            "POST", "/api/scheduled", "{\"draftId\":\"d1\",\"sendAt\":-1000}", "", 0, 2);
        row("cancelScheduledSend",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->cancelScheduledSend(QStringLiteral("d1")); },
            "DELETE", "/api/scheduled/d1", none, "", 0, 2);
        row("scheduledSends", [](CloudClient *c) -> QCoro::Task<void> { co_await c->scheduledSends(); }, "GET",
            "/api/scheduled", none, "{\"scheduled\":[]}", 0, 2);
        row("setReminders",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->setReminders(sampleReminders());
            },
            "PUT", "/api/reminders",
            "{\"reminders\":[{\"createdAt\":1780000000000,\"kind\":\"snooze\",\"remindAt\":1790000000000,"
            "\"threadId\":\"t1\"}]}",
            "", 0, 2);
        row("setReminders empty", [](CloudClient *c) -> QCoro::Task<void> { co_await c->setReminders(QList<CloudReminder>()); }, "PUT",
            "/api/reminders", "{\"reminders\":[]}", "", 0, 2);
        row("cancelReminders",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->cancelReminders(oneThread()); }, "POST",
            "/api/reminders/cancel", "{\"threadIds\":[\"t1\"]}", "", 0, 2);
        row("reminders", [](CloudClient *c) -> QCoro::Task<void> { co_await c->reminders(); }, "GET", "/api/reminders",
            none, "{\"reminders\":[]}", 0, 2);
        row("userProfile", [](CloudClient *c) -> QCoro::Task<void> { co_await c->userProfile(); }, "GET",
            "/api/user/profile", none, "{}", 0, 2);
        row("profileDetails",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->profileDetails(QStringLiteral("linkedin.com/in/ann smith"));
            },
            "POST", "/api/profile/enrich", "{\"linkedinUrl\":\"linkedin.com/in/ann smith\"}", "{}", 0, 1);
        row("releaseSessions", [](CloudClient *c) -> QCoro::Task<void> { co_await c->releaseSessions(QStringList()); }, "POST",
            "/api/sessions/release", "{\"keepUserIds\":[]}", "", 0, 2);
        row("markOnboarded", [](CloudClient *c) -> QCoro::Task<void> { co_await c->markOnboarded(); }, "POST",
            "/api/user/onboarded", none, "", 0, 2);
        row("heartbeat", [](CloudClient *c) -> QCoro::Task<void> { co_await c->heartbeat(); }, "POST",
            "/api/sessions/heartbeat", none, "", 0, 2);
    }

    void everyOperationOnTheWire()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(bool, hasBody);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, reply);
        QFETCH(double, cost);
        QFETCH(int, attemptsUnder503);

        {
            CloudFixture f;
            f.server.setFallback(TestHttpServer::Reply::json(200, reply));
            drive(call(f.client.get()), f.clock);

            QCOMPARE(f.server.requests().size(), 1);
            const TestHttpServer::Request &r = f.server.requests().first();
            QCOMPARE(r.method, method);
            QCOMPARE(r.target, target);
            QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
            QCOMPARE(r.hasHeader("Content-Type"), hasBody);
            if (hasBody)
                QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(r.body, body);
            QCOMPARE(f.client->limiter().charged(), cost);
            QCOMPARE(f.sessions->reads, 1);
        }
        {
            CloudFixture f;
            f.server.setFallback(TestHttpServer::Reply::json(503, "{\"error\":\"unavailable\"}"));
            const CloudError error = failureOf<CloudError>(call(f.client.get()), f.clock);
            QCOMPARE(error.kind(), CloudError::Kind::Http);
            QCOMPARE(error.status(), 503);
            QCOMPARE(f.server.requests().size(), attemptsUnder503);
            for (const TestHttpServer::Request &r : f.server.requests()) {
                QCOMPARE(r.target, target);
                QCOMPARE(r.body, body);
                QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
            }
            QCOMPARE(f.client->limiter().charged(), cost * attemptsUnder503);
            QCOMPARE(f.sessions->reads, 1);
        }
    }
};

QH_TEST(CloudEndpointTests)
#include "CloudEndpointTests.moc"
