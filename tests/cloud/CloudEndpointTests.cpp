/*
 * Runs the operations of CloudClient against a local HTTP server and checks what goes over the
 * wire and what comes back. Each table row holds a coroutine that calls one operation; drive runs
 * it to its result and failureOf to its exception, both on a virtual clock, so retry waits need no
 * real time. The fixture joins server, client, session source and clock, and is built afresh
 * inside each test, so request counts, charges and session reads start from zero. The later tests
 * cover base64 data, batches with partial errors, requests that are prepared but not sent, and
 * signing out when the backend fails.
 */
#include "TestMain.h"
#include "CloudTestSupport.h"

#include <functional>

using Call = std::function<QCoro::Task<void>(CloudClient *)>;
// Lets a coroutine-making function be stored in a QTest column. It takes the client as an argument
// because the rows are built before a fixture exists, and one row may be run against two clients
// in turn.
Q_DECLARE_METATYPE(Call)

namespace {

// The cc and bcc lists stay unset here, and the expected bodies of createDraft and updateDraft
// show them as empty arrays.
DraftPayload samplePayload()
{
    DraftPayload p;
    p.to = {QStringLiteral("Ann <ann@example.com>")};
    p.subject = QStringLiteral("Hi");
    p.body = QStringLiteral("<p>Hi</p>");
    p.isHtml = true;
    return p;
}

// Builds a request with a single question, keyed "label_0". The label has no description, so the
// expected body has no such key.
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

// The describe list is left empty and still shows up as [] in the body, whereas request is an
// optional and appears because it is set.
LabelSuggestionInput sampleSuggestionInput()
{
    LabelSuggestionInput in;
    in.conversations = {{QStringLiteral("A <a@b>"), QStringLiteral("S")}};
    in.labels = {QStringLiteral("Work")};
    in.request = QStringLiteral("travel");
    return in;
}

// No about text and no examples are given: the first is absent from the expected body, the second
// is written as [].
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
    // Converts from UTF-8 literals one by one. The result is an ordinary list that the callers can
    // pass on inside a coroutine.
    QStringList out;
    for (const char *item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

// The repeated "m1" is deliberate input: the messages row expects all three entries on the wire,
// in this order, so the client must not drop duplicates.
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

// Holds one quote, for "m1". Its third member is unset and leaves no key in the body.
QList<QuoteBody> sampleQuotes()
{
    return {QuoteBody{QStringLiteral("m1"), QStringLiteral("<p>x</p>"), std::nullopt}};
}

// The times are doubles, yet the expected body has them as plain digits without a decimal point or
// exponent.
QList<CloudReminder> sampleReminders()
{
    return {CloudReminder{QStringLiteral("t1"), QStringLiteral("snooze"), 1790000000000.0, 1780000000000.0, std::nullopt}};
}

} // namespace

class CloudEndpointTests : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the call, the exact request it must produce, a 200 reply for the successful
    // run, the limiter charge for one attempt, and the total number of requests when the server
    // keeps answering 503. That last number includes the first try, so 1 means no retry.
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

        // Splits the optional body into two columns, because "no body" and "empty body" must stay
        // apart. With nullopt the row expects zero bytes and no Content-Type; with "{}" it expects
        // two bytes and the header.
        auto row = [](const char *name, Call call, QByteArray method, QByteArray target, std::optional<QByteArray> body,
                      QByteArray reply, double cost, int attempts) {
            QTest::newRow(name) << call << method << target << body.has_value() << body.value_or(QByteArray()) << reply
                                << cost << attempts;
        };
        const std::nullopt_t none = std::nullopt;

        // The operations under /api/gmail/sync/ are tried four times in these rows, while the
        // others get two tries or one. This call has no arguments but still posts an empty JSON
        // object.
        row("labels", [](CloudClient *c) -> QCoro::Task<void> { co_await c->labels(); }, "POST",
            "/api/gmail/sync/labels", "{}", "{\"labels\":[]}", 1, 4);
        row("profile", [](CloudClient *c) -> QCoro::Task<void> { co_await c->profile(); }, "POST",
            "/api/gmail/sync/profile", "{}", "{\"emailAddress\":\"a@b.c\",\"historyId\":\"7\"}", 1, 4);
        // Page token and query are optional, the page size is not. The row after it passes neither
        // and expects a body with maxResults alone, for the same charge of 5.
        row("listMessages",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->listMessages(QStringLiteral("p1"), 100, QStringLiteral("in:spam"));
            },
            "POST", "/api/gmail/sync/messages/list", "{\"maxResults\":100,\"pageToken\":\"p1\",\"q\":\"in:spam\"}", "{}", 5,
            4);
        row("listMessages first page",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->listMessages(std::nullopt, 100, std::nullopt); },
            "POST", "/api/gmail/sync/messages/list", "{\"maxResults\":100}", "{}", 5, 4);
        // Three ids cost 15, the repeated one included.
        row("messages",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->messages(batchIds());
            },
            "POST", "/api/gmail/sync/messages/batch", "{\"messageIds\":[\"m1\",\"m2\",\"m1\"]}", "{\"messages\":[]}", 15,
            4);
        // The first page sends just the starting history id. For a further page the token is added
        // and the starting id is repeated, not replaced.
        row("history",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->history(QStringLiteral("41"), std::nullopt); },
            "POST", "/api/gmail/sync/history", "{\"startHistoryId\":\"41\"}", "{}", 2, 4);
        row("history next page",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->history(QStringLiteral("41"), QStringLiteral("n2")); },
            "POST", "/api/gmail/sync/history", "{\"pageToken\":\"n2\",\"startHistoryId\":\"41\"}", "{}", 2, 4);
        row("startWatch", [](CloudClient *c) -> QCoro::Task<void> { co_await c->startWatch(); }, "POST",
            "/api/watch/start", "{}", "{\"historyId\":\"9\"}", 1, 2);
        // An empty reply is good enough for this call. The removal list is empty and is sent as []
        // all the same.
        row("modifyThread",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->modifyThread(QStringLiteral("t1"), starred(), QStringList());
            },
            "POST", "/api/gmail/threads/t1/modify", "{\"addLabels\":[\"STARRED\"],\"removeLabels\":[]}", "", 10, 2);
        // The reply is not JSON and the call must still succeed, which shows that its content is
        // not decoded. The request itself is a POST without a body.
        row("trashThread", [](CloudClient *c) -> QCoro::Task<void> { co_await c->trashThread(QStringLiteral("t1")); },
            "POST", "/api/gmail/threads/t1/trash", none, "not json", 10, 2);
        row("untrashThread",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->untrashThread(QStringLiteral("t1")); }, "POST",
            "/api/gmail/threads/t1/untrash", none, "", 10, 2);
        // The attachment id holds characters with a meaning in a query string and must be escaped:
        // + becomes %2B, / becomes %2F, = becomes %3D and & becomes %26. Unescaped, the & would
        // end the parameter and + could be read as a space.
        row("attachment",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->attachment(QStringLiteral("m1"), QStringLiteral("a+1/=&"));
            },
            "GET", "/api/gmail/messages/m1/attachments?attachmentId=a%2B1%2F%3D%26", none, "{\"data\":\"aGk\"}", 5, 2);
        // The colour travels as a pair of values taken from LabelColor. The row below passes no
        // colour and expects the object to be absent.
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
        // A charge of 0 means that the call does not use up the limiter's budget. The rows outside
        // the Gmail and watch paths have the same charge.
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
        // The reply "raw" is not JSON and is accepted, because this operation hands back the bytes
        // as they came.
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
        // Same body as createDraft, but sent with PUT to the address of the existing draft. The
        // reply here also carries a message id, which createDraft's reply leaves out.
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
        // The unknown key "extra" in the reply must not get in the way of reading the draft id.
        row("draftIdForMessage",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->draftIdForMessage(QStringLiteral("m1")); }, "GET",
            "/api/gmail/drafts/by-message/m1", none, "{\"draftId\":\"d1\",\"extra\":1}", 5, 2);
        // The argument is in seconds and the wire value in whole milliseconds: 1.0009 gives
        // 1000.9, and the fraction is cut off to leave 1000.
        row("scheduleSend",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->scheduleSend(QStringLiteral("d1"), 1.0009); }, "POST",
            "/api/scheduled", "{\"draftId\":\"d1\",\"sendAt\":1000}", "", 0, 2);
        // Cutting goes towards zero for negative times as well: -1.0009 gives -1000.9 and is sent
        // as -1000, where rounding down would give -1001.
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
        // An empty list is still sent, unlike an empty batch of messages, which makes no request
        // at all. The body then has an empty array under its usual key.
        row("setReminders empty", [](CloudClient *c) -> QCoro::Task<void> { co_await c->setReminders(QList<CloudReminder>()); }, "PUT",
            "/api/reminders", "{\"reminders\":[]}", "", 0, 2);
        row("cancelReminders",
            [](CloudClient *c) -> QCoro::Task<void> { co_await c->cancelReminders(oneThread()); }, "POST",
            "/api/reminders/cancel", "{\"threadIds\":[\"t1\"]}", "", 0, 2);
        row("reminders", [](CloudClient *c) -> QCoro::Task<void> { co_await c->reminders(); }, "GET", "/api/reminders",
            none, "{\"reminders\":[]}", 0, 2);
        row("userProfile", [](CloudClient *c) -> QCoro::Task<void> { co_await c->userProfile(); }, "GET",
            "/api/user/profile", none, "{}", 0, 2);
        // The text goes into the body as typed, with its space and without a scheme; no URL
        // escaping applies inside JSON. Like sendDraft, this call is made once and not repeated
        // after a 503.
        row("profileDetails",
            [](CloudClient *c) -> QCoro::Task<void> {
                co_await c->profileDetails(QStringLiteral("linkedin.com/in/ann smith"));
            },
            "POST", "/api/profile/enrich", "{\"linkedinUrl\":\"linkedin.com/in/ann smith\"}", "{}", 0, 1);
        // With no user to keep, the list is sent as [] and not left out.
        row("releaseSessions", [](CloudClient *c) -> QCoro::Task<void> { co_await c->releaseSessions(QStringList()); }, "POST",
            "/api/sessions/release", "{\"keepUserIds\":[]}", "", 0, 2);
        row("markOnboarded", [](CloudClient *c) -> QCoro::Task<void> { co_await c->markOnboarded(); }, "POST",
            "/api/user/onboarded", none, "", 0, 2);
        row("heartbeat", [](CloudClient *c) -> QCoro::Task<void> { co_await c->heartbeat(); }, "POST",
            "/api/sessions/heartbeat", none, "", 0, 2);
    }

    // Runs the row twice, once with a server that succeeds and once with one that stays
    // unavailable. Both runs must produce the same request, so the second also shows that a retry
    // does not alter it.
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
            // The inner scope ends this fixture before the second one is made, so the counts of
            // the two runs cannot mix.
            CloudFixture f;
            f.server.setFallback(TestHttpServer::Reply::json(200, reply));
            drive(call(f.client.get()), f.clock);

            // Checked before first() is used, which needs a non-empty list. It also shows that one
            // success takes exactly one request.
            QCOMPARE(f.server.requests().size(), 1);
            const TestHttpServer::Request &r = f.server.requests().first();
            QCOMPARE(r.method, method);
            QCOMPARE(r.target, target);
            QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
            // The header must be present exactly when a body is, so a POST without a body must not
            // announce a content type.
            QCOMPARE(r.hasHeader("Content-Type"), hasBody);
            if (hasBody)
                QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(r.body, body);
            QCOMPARE(f.client->limiter().charged(), cost);
            // The session is read once for the call, and the token found there is the one in the
            // header above.
            QCOMPARE(f.sessions->reads, 1);
        }
        {
            CloudFixture f;
            f.server.setFallback(TestHttpServer::Reply::json(503, "{\"error\":\"unavailable\"}"));
            // One log line per retry.
            for (int retry = 1; retry < attemptsUnder503; ++retry)
                QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Retrying %1 after Server error 503\\. \\(attempt %2\\)$")
                                                                           .arg(QString::fromLatin1(target.split('?').first()))
                                                                           .arg(retry)));
            const CloudError error = failureOf<CloudError>(call(f.client.get()), f.clock);
            QCOMPARE(error.kind(), CloudError::Kind::Http);
            QCOMPARE(error.status(), 503);
            QCOMPARE(f.server.requests().size(), attemptsUnder503);
            // Repeats must carry the same target, body and token as the first try.
            for (const TestHttpServer::Request &r : f.server.requests()) {
                QCOMPARE(r.target, target);
                QCOMPARE(r.body, body);
                QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
            }
            // Retries are charged like first tries. The messages row thus ends at 15 * 4 = 60 and
            // sendDraft at 100 * 1 = 100.
            QCOMPARE(f.client->limiter().charged(), cost * attemptsUnder503);
            // Still one read after several attempts: the session is fetched once per operation,
            // not once per try.
            QCOMPARE(f.sessions->reads, 1);
        }
    }

    // Each reply arrives with status 200 but does not fit its type. The third column is the type
    // name that the error must begin with.
    void decodingFailuresNameTheReplyType_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("typeName");

        QTest::newRow("draft lookup") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->draftIdForMessage(QStringLiteral("m1")); })
                                      << QByteArray("{}") << "DraftLookup";
        QTest::newRow("scheduled list") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->scheduledSends(); })
                                        << QByteArray("{}") << "ScheduledList";
        // The fault lies in the second element, but the error is named after the list that was
        // asked for, not after the element's type.
        QTest::newRow("one scheduled send without status")
            << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->scheduledSends(); })
            << QByteArray("{\"scheduled\":[{\"draftId\":\"d1\",\"sendAt\":1,\"status\":\"sent\"},{\"draftId\":\"d2\",\"sendAt\":2}]}")
            << "ScheduledList";
        QTest::newRow("reminder list") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->reminders(); })
                                       << QByteArray("{}") << "ReminderList";
        QTest::newRow("quote trim") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->trimQuotes(sampleQuotes()); })
                                    << QByteArray("{}") << "QuoteTrimResponse";
        QTest::newRow("auto draft reply") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->autoDraftReply(sampleReplyInput()); })
                                          << QByteArray("{\"text\":\"x\"}") << "AutoDraftReplyResponse";
        QTest::newRow("watch reply as a list") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->startWatch(); })
                                               << QByteArray("[]") << "WatchResponse";
        QTest::newRow("draft result") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->createDraft(samplePayload()); })
                                      << QByteArray("{\"messageId\":\"m1\"}") << "DraftResult";
        QTest::newRow("sent message") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->sendDraft(QStringLiteral("d1")); })
                                      << QByteArray("{\"id\":\"m1\"}") << "SentMessage";
        QTest::newRow("user profile") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->userProfile(); })
                                      << QByteArray("{\"email\":42}") << "UserProfile";
        // Text that is not JSON at all is reported in the same way as JSON with a wrong shape,
        // under the name of the expected type.
        QTest::newRow("profile details") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->profileDetails(QStringLiteral("x")); })
                                         << QByteArray("not json") << "ProfileDetails";
        QTest::newRow("classification") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->systemOne(sampleClassification()); })
                                        << QByteArray("{\"answers\":{}}") << "SystemOneResponse";
        QTest::newRow("suggestions") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->suggestLabels(sampleSuggestionInput()); })
                                     << QByteArray("{}") << "LabelSuggestionResponse";
        QTest::newRow("gmail profile") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->profile(); })
                                       << QByteArray("{\"emailAddress\":\"a@b\"}") << "GmailProfile";
        QTest::newRow("gmail label") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->createLabel(QStringLiteral("W"), std::nullopt); })
                                     << QByteArray("{\"id\":\"L1\"}") << "GmailLabel";
        // The labels member may be missing, which gives an empty list in repliesBecomeResults, but
        // if it is present it must be an array; an object is refused.
        QTest::newRow("labels") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->labels(); })
                                << QByteArray("{\"labels\":{}}") << "LabelsResponse";
        QTest::newRow("message list") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->listMessages(std::nullopt, 100, std::nullopt); })
                                      << QByteArray("{\"messages\":[{\"id\":\"m1\"}]}") << "MessageListResponse";
        // The second message lacks its thread id and spoils the whole reply. That differs from an
        // entry in the reply's errors list, which leaves the good messages usable, as batchFetch
        // shows.
        QTest::newRow("one bad message fails the batch")
            << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->messages(batchIds()); })
            << QByteArray("{\"messages\":[{\"id\":\"m1\",\"threadId\":\"t1\"},{\"id\":\"m2\"}]}") << "MessageBatchResponse";
        // The history id is text on the wire, so the number 5 is refused and not converted.
        QTest::newRow("history") << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->history(QStringLiteral("1"), std::nullopt); })
                                 << QByteArray("{\"historyId\":5}") << "HistoryResponse";
        QTest::newRow("attachment without data")
            << Call([](CloudClient *c) -> QCoro::Task<void> { co_await c->attachment(QStringLiteral("m1"), QStringLiteral("a1")); })
            << QByteArray("{\"size\":3}") << "AttachmentResponse";
    }

    // Checks the error as callers see it: its kind, its detail text and the message built from the
    // two.
    void decodingFailuresNameTheReplyType()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, reply);
        QFETCH(QString, typeName);

        CloudFixture f;
        f.server.setFallback(TestHttpServer::Reply::json(200, reply));
        const CloudError error = failureOf<CloudError>(call(f.client.get()), f.clock);
        QCOMPARE(error.kind(), CloudError::Kind::Decoding);
        QVERIFY2(error.text().startsWith(typeName + QStringLiteral(": ")), qPrintable(error.text()));
        // The 2 stands for the colon and the space, so the text must go on after the prefix and
        // say what was wrong.
        QVERIFY(error.text().size() > typeName.size() + 2);
        QCOMPARE(error.message(), QStringLiteral("Unexpected response: ") + error.text());
        // The same reply would fail to decode again, so the error is not transient and the single
        // request below shows that no retry was made.
        QVERIFY(!error.isTransient());
        QCOMPARE(f.server.requests().size(), 1);
    }

    // The rows cover the base64 rules one by one. The text is first padded to a multiple of four,
    // so a length with remainder three gets one = and remainder two gets two.
    void attachmentData_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");

        QTest::newRow("padded") << "aGk=" << QByteArray("hi") << true;
        QTest::newRow("remainder three gains one") << "aGk" << QByteArray("hi") << true;
        QTest::newRow("remainder two gains two") << "aA" << QByteArray("h") << true;
        // The same two bytes are given in both alphabets: - and _ take the places of + and /. This
        // one has three characters and also needs a padding sign added.
        QTest::newRow("url-safe alphabet") << "-_8" << QByteArray("\xfb\xff") << true;
        QTest::newRow("standard alphabet") << "+/8=" << QByteArray("\xfb\xff") << true;
        // The length is 4 + 4 + 4 = 12, which needs no padding, so after the four line feeds are
        // dropped "aGVsbG8=" is left and gives "hello". With a single line feed, as in the next
        // row, the length is 9 and leaves a remainder of 1.
        QTest::newRow("unknown characters skipped") << "aGVs\n\n\n\nbG8=" << QByteArray("hello") << true;
        // Padding is counted before unknown characters are dropped.
        QTest::newRow("unknown character shifts the padding") << "aGVs\nbG8=" << QByteArray() << false;
        // Empty text is valid and gives empty data, whereas one character holds six bits and
        // cannot make a byte. Padding followed by more characters is refused as well.
        QTest::newRow("empty") << "" << QByteArray() << true;
        QTest::newRow("single character") << "a" << QByteArray() << false;
        QTest::newRow("padding inside") << "a=Gk" << QByteArray() << false;
    }

    // Valid and invalid rows need different helpers, one for the result and one for the exception,
    // so a valid row returns before the second part.
    void attachmentData()
    {
        QFETCH(QString, data);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);

        CloudFixture f;
        // The reply states a size of 99 for data of at most five bytes, and the valid rows still
        // pass: the stated size is not compared with the decoded length.
        f.server.setFallback(TestHttpServer::Reply::json(200, Wire::encode(AttachmentResponse{data, 99})));
        if (valid) {
            QCOMPARE(drive(f.client->attachment(QStringLiteral("m1"), QStringLiteral("a1")), f.clock), bytes);
            return;
        }
        const CloudError error =
            failureOf<CloudError>(f.client->attachment(QStringLiteral("m1"), QStringLiteral("a1")), f.clock);
        QCOMPARE(error.kind(), CloudError::Kind::Decoding);
        // The JSON decoded well here and the base64 inside it did not. The error has the same kind
        // as a bad reply but a fixed text in place of a type name.
        QCOMPARE(error.text(), QStringLiteral("attachment data"));
    }

    // Follows replies through to the values the operations return. One fixture serves several
    // paths, with the replies scripted for each path just before they are needed.
    void repliesBecomeResults()
    {
        CloudFixture f;
        using Reply = TestHttpServer::Reply;
        // Two replies are queued for the same path and used up in order. The first has no labels
        // key and must give an empty list instead of an error.
        f.server.script("/api/gmail/sync/labels", {Reply::json(200, "{}"),
                                                   Reply::json(200, "{\"labels\":[{\"id\":\"B\",\"name\":\"b\"},{\"id\":\"A\",\"name\":\"a\"}]}")});
        QVERIFY(drive(f.client->labels(), f.clock).isEmpty());
        const QList<GmailLabel> labels = drive(f.client->labels(), f.clock);
        QCOMPARE(labels.size(), 2);
        // The labels come back in the order of the reply, B before A; the client does not sort
        // them.
        QCOMPARE(labels.at(0).id, QStringLiteral("B"));
        QCOMPARE(labels.at(1).id, QStringLiteral("A"));

        // The result has three states: a trimmed text, a key with no value for a message that was
        // answered with null, and no key for a message that the reply does not mention. Both
        // contains checks are needed, since value() gives an empty optional for a missing key as
        // well.
        f.server.script("/api/quotes/trim", {Reply::json(200, "{\"results\":{\"m1\":\"short\",\"m2\":null}}")});
        const auto trimmed = drive(f.client->trimQuotes(sampleQuotes()), f.clock);
        QCOMPARE(trimmed.value(QStringLiteral("m1")), std::optional<QString>(QStringLiteral("short")));
        QVERIFY(trimmed.contains(QStringLiteral("m2")));
        QVERIFY(!trimmed.value(QStringLiteral("m2")).has_value());
        QVERIFY(!trimmed.contains(QStringLiteral("m3")));

        f.server.script("/api/voice/session", {Reply::json(200, "not json at all")});
        QCOMPARE(drive(f.client->voiceSession(), f.clock), QByteArray("not json at all"));
        // An empty body is a valid result for this call and comes back as empty bytes, not as a
        // decoding error.
        f.server.script("/api/voice/session", {Reply::json(200, "")});
        QCOMPARE(drive(f.client->voiceSession(), f.clock), QByteArray());

        f.server.script("/api/gmail/drafts/by-message/m1", {Reply::json(200, "{\"draftId\":\"d7\",\"other\":true}")});
        QCOMPARE(drive(f.client->draftIdForMessage(QStringLiteral("m1")), f.clock), QStringLiteral("d7"));

        // Two entries are used so that order and both members can be checked: the name is read
        // from the first and the description from the second.
        f.server.script("/api/labels/suggest",
                        {Reply::json(200, "{\"suggestions\":[{\"name\":\"Travel\",\"description\":\"Trips\"},{\"name\":\"Bills\",\"description\":\"Due\"}]}")});
        const auto suggestions = drive(f.client->suggestLabels(sampleSuggestionInput()), f.clock);
        QCOMPARE(suggestions.size(), 2);
        QCOMPARE(suggestions.at(0).name, QStringLiteral("Travel"));
        QCOMPARE(suggestions.at(1).description, QStringLiteral("Due"));

        f.server.script("/api/auto-drafts/reply", {Reply::json(200, "{\"reply\":\"Sounds good.\"}")});
        QCOMPARE(drive(f.client->autoDraftReply(sampleReplyInput()), f.clock), QStringLiteral("Sounds good."));
    }

    // Rows combine the two parts of a batch reply, the messages and the errors. Either may be
    // missing, and with both missing the result is an empty list.
    void batchFetch_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("logsFailures");

        QTest::newRow("errors only") << QByteArray("{\"errors\":[{\"id\":\"m2\",\"error\":\"gone\"}]}") << QStringList() << true;
        QTest::newRow("messages and errors")
            << QByteArray("{\"messages\":[{\"id\":\"m1\",\"threadId\":\"t1\"}],\"errors\":[{\"id\":\"m2\",\"error\":\"gone\"}]}")
            << QStringList{QStringLiteral("m1")} << true;
        QTest::newRow("empty errors") << QByteArray("{\"messages\":[{\"id\":\"m1\",\"threadId\":\"t1\"}],\"errors\":[]}")
                                      << QStringList{QStringLiteral("m1")} << false;
        QTest::newRow("nothing") << QByteArray("{}") << QStringList() << false;
    }

    // Failed messages are left out of the result and do not make the call throw. They show up in a
    // log line that gives their number.
    void batchFetch()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, ids);
        QFETCH(bool, logsFailures);

        CloudFixture f;
        f.server.setFallback(TestHttpServer::Reply::json(200, reply));
        // The message is announced before the call, as QTest requires, and just for the rows with
        // a non-empty errors list; an announced message that did not come would fail the row.
        if (logsFailures)
            QTest::ignoreMessage(QtCriticalMsg, "Batch fetch: 1 message(s) failed");
        // The request asks for m1, m2 and m1 again, but the result holds what the reply lists,
        // once per entry there.
        const QList<GmailMessage> messages = drive(f.client->messages(batchIds()), f.clock);
        QStringList got;
        for (const GmailMessage &m : messages)
            got.append(m.id);
        QCOMPARE(got, ids);
    }

    // With no ids there is nothing to ask for, so the client returns before it reads the session
    // or charges the limiter. A request with an empty list would cost a round trip for a known
    // answer.
    void emptyBatchSendsNothing()
    {
        CloudFixture f;
        QVERIFY(drive(f.client->messages(QStringList()), f.clock).isEmpty());
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(f.sessions->reads, 0);
        QCOMPARE(f.client->limiter().charged(), 0.0);
    }

    // This operation returns the request for someone else to send. It must therefore be complete,
    // with token, timeout and redirect policy already set.
    void voiceReplyRequestIsBuiltNotSent()
    {
        CloudFixture f;
        int handlerCalls = 0;
        f.client->setUnauthorizedHandler([&handlerCalls](std::optional<QString>) -> QCoro::Task<void> {
            ++handlerCalls;
            co_return;
        });
        const CloudClient::PreparedRequest prepared = drive(f.client->voiceReplyRequest(), f.clock);
        QCOMPARE(prepared.method, QByteArray("POST"));
        QCOMPARE(prepared.request.url(), f.server.url(QStringLiteral("/api/voice/reply")));
        QCOMPARE(prepared.request.rawHeader("Authorization"), QByteArray("Bearer tok-1"));
        // The content type is left open, since the body is not known when the request is built.
        QVERIFY(!prepared.request.hasRawHeader("Content-Type"));
        // The transfer timeout is in milliseconds, so this is one minute. With the manual redirect
        // policy a redirect is reported and not followed, which keeps the request from going on to
        // another address.
        QCOMPARE(prepared.request.transferTimeout(), 60000);
        QCOMPARE(prepared.request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::ManualRedirectPolicy));
        // The condition is false throughout, so the event loop runs for the full span. A request
        // started by mistake would have time to reach the server, and the check below would see
        // it.
        spinUntil([] { return false; }, 50);
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(f.client->limiter().charged(), 0.0);

        // Without a session the request cannot be built, and the call fails with NotSignedIn. The
        // unauthorized handler must stay out of it, since no server has refused a token.
        f.sessions->current.reset();
        QCOMPARE(failureOf<CloudError>(f.client->voiceReplyRequest(), f.clock).kind(), CloudError::Kind::NotSignedIn);
        QCOMPARE(handlerCalls, 0);
    }

    // The endpoint is worked out from the client's base address and the current session, with no
    // request made in either case below.
    void pushEndpointWithoutSessionFailsQuietly()
    {
        CloudFixture f;
        int handlerCalls = 0;
        f.client->setUnauthorizedHandler([&handlerCalls](std::optional<QString>) -> QCoro::Task<void> {
            ++handlerCalls;
            co_return;
        });
        // The session is swapped after the client was built. Getting "tok-2" back shows that the
        // token is looked up at the time of the call and not kept from construction.
        f.sessions->current = Session{QStringLiteral("tok-2"), QStringLiteral("u")};
        const CloudClient::PushEndpoint endpoint = drive(f.client->pushEndpoint(), f.clock);
        // The scheme becomes ws and the port stays that of the local server, so the push
        // connection goes to the same host and port as the other calls.
        QCOMPARE(endpoint.url.scheme(), QStringLiteral("ws"));
        QCOMPARE(endpoint.url.port(), int(f.server.port()));
        QCOMPARE(endpoint.url.path(), QStringLiteral("/ws"));
        QCOMPARE(endpoint.token, QStringLiteral("tok-2"));

        f.sessions->current.reset();
        QCOMPARE(failureOf<CloudError>(f.client->pushEndpoint(), f.clock).kind(), CloudError::Kind::NotSignedIn);
        QCOMPARE(handlerCalls, 0);
        QVERIFY(f.server.requests().isEmpty());
    }

    // Covers a revoke that works, two kinds of HTTP failure, and a connection that breaks before a
    // reply. The outcome must be the same in the four cases.
    void signOutGoesOnWhateverHappens_data()
    {
        QTest::addColumn<int>("revokeStatus"); // 0: connection reset
        QTest::newRow("revoked") << 200;
        QTest::newRow("revoke rejected") << 401;
        QTest::newRow("revoke failed") << 500;
        QTest::newRow("revoke reset") << 0;
    }

    // Signing out makes two calls, revoke and then logout, and neither failure may surface to the
    // caller. Here logout fails with 500 in every row, on top of whatever revoke does.
    void signOutGoesOnWhateverHappens()
    {
        QFETCH(int, revokeStatus);
        CloudFixture f;
        int handlerCalls = 0;
        f.client->setUnauthorizedHandler([&handlerCalls](std::optional<QString>) -> QCoro::Task<void> {
            ++handlerCalls;
            co_return;
        });
        f.server.script("/api/auth/revoke", {revokeStatus == 0 ? TestHttpServer::Reply::reset()
                                                               : TestHttpServer::Reply::json(revokeStatus, "{}")});
        f.server.script("/api/auth/logout", {TestHttpServer::Reply::json(500, "{}")});
        drive(f.client->signOut(), f.clock);
        // A 401 from revoke must not reach the unauthorized handler, although other calls might
        // lead there: the user is already signing out.
        QCOMPARE(handlerCalls, 0);
        // Revoke must have been tried at least once, with the exact number left open, while logout
        // has to arrive exactly once.
        QVERIFY(!f.server.requestsTo("/api/auth/revoke").isEmpty());
        QCOMPARE(f.server.requestsTo("/api/auth/logout").size(), 1);
        // The last request must be logout, so it comes after revoke and still happens when revoke
        // has failed.
        QCOMPARE(f.server.requests().last().path, QByteArray("/api/auth/logout"));
        QVERIFY(!f.server.requests().last().hasHeader("Content-Type"));
        QCOMPARE(f.clock.now(), 0.0); // no retry waits
    }

    // Covers the case with no server at all, where both calls fail to connect. The test passes if
    // signOut finishes without an exception and without waiting on the clock.
    void signOutWithTheBackendUnreachable()
    {
        quint16 closedPort;
        {
            // The server lives just long enough to be given a port. When the scope ends it is
            // gone, and the number is left pointing at a port where it no longer listens.
            TestHttpServer gone;
            closedPort = gone.port();
        }
        VirtualClock clock;
        // The client is built by hand here because CloudFixture comes with a running server. The
        // clock is declared first and so outlives the client, which holds a pointer to it.
        CloudClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), std::make_shared<TestSessions>(),
                           CloudClient::Options{&clock, {}, 60});
        drive(client.signOut(), clock);
        QCOMPARE(clock.now(), 0.0);
    }
};

// As the class is declared in a source file, its moc output has to be included after it for the
// slots to be found and linked.
QH_TEST(CloudEndpointTests)
#include "CloudEndpointTests.moc"
