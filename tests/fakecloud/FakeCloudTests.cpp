/*
 * Exercises a FakeCloud server over real loopback connections and checks what it answers, what it
 * records and what it pushes. Each test builds its own server from small(), starts it, then talks
 * to it through Client for HTTP, PushClient for the WebSocket, or a bare QTcpSocket where the
 * exact bytes matter. Many tests also reach into the server directly, with withMailbox and its
 * other methods, so that the wire view can be compared with the state behind it. Replies and
 * frames arrive through the event loop, so a test has to wait with spinUntil or Client::finish
 * before it looks at them. Slots ending in _data supply the rows for the test of the same name.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeCloud.h"
#include "MessageGenerator.h"
#include "message/GmailDTO.h"
#include "runtime/Clock.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QUrlQuery>
#include <QTcpSocket>
#include <QWebSocket>

namespace {

// Holds what a test needs from a reply after the QNetworkReply itself is gone. A status of 0 means
// no HTTP status was received, which resetAndDelayFaults relies on. Qt also sets error for HTTP
// statuses from 400 up, so tests of refused requests compare status and leave error alone.
struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray location;
    // Gives an empty object when the body is not JSON or is not an object. Looking up a value then
    // yields an empty result and the comparison fails cleanly, but a check that a key is absent
    // would pass, so pair such a check with one on the status.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A plain HTTP client over loopback, so that the stand-in is tested on the
// wire and independently of the application's own client.
class Client {
public:
    // Starts out with the server's own session token. The server is held by reference, so it must
    // be declared before the client in a test and outlive it.
    explicit Client(FakeCloud &cloud) : cloud_(cloud), token_(cloud.token()) {}
    // An empty token makes start() leave the Authorization header out altogether, which is
    // different from sending a wrong one.
    void setToken(const QString &token) { token_ = token; }

    // Sends the request and returns at once, so a test can have several requests open or act while
    // one is pending; pass the result to finish() to collect and dispose of it. The path is joined
    // to the base URL as text and is written without a leading slash. A null body, the default,
    // means no body at all, while "{}" is a body of two bytes.
    QNetworkReply *start(const QByteArray &method, const QString &path, const QByteArray &body = {},
                         bool jsonType = true)
    {
        QNetworkRequest request(QUrl(cloud_.baseUrl().toString() + path));
        // The sign-in tests read the 302 and its Location header themselves. That location has a
        // scheme of its own and not http, so following it could not work.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!token_.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token_.toUtf8());
        // Passing jsonType as false sends a body without declaring its type, which is how the 415
        // row of badRequestsGetClearErrors is made.
        if (!body.isNull() && jsonType)
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // The overload without data is used for routes that are called bare, such as trash, logout
        // and the GET requests.
        return body.isNull() ? nam_.sendCustomRequest(request, method) : nam_.sendCustomRequest(request, method, body);
    }

    // Waits for the reply, copies it into an Answer and schedules its deletion, so the pointer
    // must not be used afterwards. The outcome of the wait is not passed on: if nothing has come
    // after the ten second limit, the status reads 0 and the caller's comparison fails. It is
    // static because it needs nothing from the client that started the request.
    static Answer finish(QNetworkReply *reply)
    {
        spinUntil([reply] { return reply->isFinished(); }, 10000);
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.error = reply->error();
        a.location = reply->rawHeader("Location");
        // Deletion is left to the event loop, the way Qt wants replies disposed of, since the
        // network code may still be working with the object.
        reply->deleteLater();
        return a;
    }

    Answer call(const QByteArray &method, const QString &path, const QByteArray &body = {}, bool jsonType = true)
    {
        return finish(start(method, path, body, jsonType));
    }
    // An empty object still goes out as "{}" with the JSON content type, so post(path, {}) and
    // call("POST", path) are different requests on the wire.
    Answer post(const QString &path, const QJsonObject &body)
    {
        return call("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

private:
    FakeCloud &cloud_;
    QString token_;
    QNetworkAccessManager nam_;
};

// Gives each test a small mailbox from a fixed seed. The token is a known text because
// requestLogKeepsTheWireForm and the raw socket tests spell out "Bearer test-token" by hand;
// change it here and those break.
FakeCloud::Options small(qint64 messages = 60, quint64 seed = 4)
{
    FakeCloud::Options o;
    o.seed = seed;
    o.messages = messages;
    o.token = QStringLiteral("test-token");
    return o;
}

// Keeps the order and length of the array: an entry without the key becomes an empty string and is
// not skipped, so comparing with an expected list also catches malformed entries. Reminders are
// read with threadId as the key.
QStringList idsOf(const QJsonArray &array, const QString &key = QStringLiteral("id"))
{
    QStringList out;
    for (const auto &v : array)
        out << v.toObject().value(key).toString();
    return out;
}

// Returns the first header whose name matches, ignoring case as mail header names require, or an
// empty string if there is none.
QString headerValue(const QJsonObject &part, const QString &name)
{
    for (const auto &h : part.value(QStringLiteral("headers")).toArray())
        if (h.toObject().value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toObject().value(QStringLiteral("value")).toString();
    return {};
}

// Builds a payload with all the fields the draft route insists on; leaving out isHtml, for one,
// gives a 400. An empty recipient list is fine for creating a draft and is refused only when the
// draft is sent.
QJsonObject draftPayload(const QStringList &to, const QString &subject)
{
    return QJsonObject{{QStringLiteral("to"), QJsonArray::fromStringList(to)},
                       {QStringLiteral("cc"), QJsonArray{}},
                       {QStringLiteral("bcc"), QJsonArray{}},
                       {QStringLiteral("subject"), subject},
                       {QStringLiteral("body"), QStringLiteral("<p>Hello there</p>")},
                       {QStringLiteral("isHtml"), true}};
}

// Opens a push socket and gathers what arrives. Text and binary frames go into one list in order
// of arrival, and the server's greeting takes index 0. Tests therefore wait for one frame before
// they trigger anything, and count their own frames from index 1.
struct PushClient {
    QWebSocket socket;
    QList<QByteArray> frames;
    // Needed because frames keeps the bytes but not the kind of frame they came in.
    bool binarySeen = false;
    // Set when the socket reports a disconnect. A refused handshake may show up as an error signal
    // instead, so pushSocketRefusesAWrongSession watches for both.
    bool closed = false;

    // The handlers are connected before the socket is opened so that the greeting cannot be
    // missed. Opening is asynchronous: the object exists before the connection does, and nothing
    // arrives until the event loop runs.
    explicit PushClient(FakeCloud &cloud, const QString &token)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &t) { frames << t.toUtf8(); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) {
            frames << b;
            binarySeen = true;
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QNetworkRequest request(cloud.pushUrl());
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        socket.open(request);
    }
};

} // namespace

// Qt Test runs each private slot as a test and calls a matching _data slot first to fill its
// table. QFETCH finds columns by name and type, so a column renamed in addColumn has to be renamed
// in the test too. The class has no fields, so the tests share nothing and can run in any order or
// alone.
class FakeCloudTests : public QObject {
    Q_OBJECT
private slots:
    // Thirteen routes with two tokens each make 26 rows. The ids in the paths need not exist,
    // because the session is expected to be checked before anything is looked up.
    void everyRouteRejectsAMissingOrWrongSession_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("token");
        const QList<QPair<QByteArray, QString>> routes = {
            {"POST", "api/gmail/sync/labels"},          {"POST", "api/gmail/sync/profile"},
            {"POST", "api/gmail/sync/messages/batch"},  {"POST", "api/gmail/sync/history"},
            {"POST", "api/gmail/threads/t1/modify"},    {"GET", "api/gmail/messages/m/attachments?attachmentId=a"},
            {"POST", "api/gmail/drafts"},               {"POST", "api/gmail/drafts/r1/send"},
            {"GET", "api/scheduled"},                   {"PUT", "api/reminders"},
            {"GET", "api/user/profile"},                {"POST", "api/sessions/heartbeat"},
            {"POST", "api/watch/start"},
        };
        for (const auto &r : routes) {
            QTest::addRow("%s %s no token", r.first.constData(), qPrintable(r.second)) << r.first << r.second << QString();
            QTest::addRow("%s %s wrong token", r.first.constData(), qPrintable(r.second))
                << r.first << r.second << QStringLiteral("not-a-session");
        }
    }

    void everyRouteRejectsAMissingOrWrongSession()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, token);
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        client.setToken(token);
        // The body is an empty object, which the draft route would refuse with 400 for its missing
        // fields. Getting 401 instead shows that the session check comes first.
        const Answer a = client.call(method, path, "{}");
        QCOMPARE(a.status, 401);
        QCOMPARE(a.json().value(QStringLiteral("error")).toString(), QStringLiteral("unauthorized"));
    }

    // Passes real replies through Wire::decode into the types of GmailDTO.h, so the server's JSON
    // has to fit the shapes declared there. Optional fields are compared as optionals, which makes
    // a missing value differ from a zero or empty one.
    void repliesDecodeAsTheWireTypes()
    {
        FakeCloud cloud(small(120));
        QVERIFY(cloud.start());
        Client client(cloud);
        const GmailProfile profile = Wire::decode<GmailProfile>(client.post("api/gmail/sync/profile", {}).body);
        QCOMPARE(profile.emailAddress, cloud.accountAddress());
        QCOMPARE(profile.historyId, cloud.historyId());
        QCOMPARE(profile.messagesTotal, std::optional<qint64>(120));

        const LabelsResponse labels = Wire::decode<LabelsResponse>(client.post("api/gmail/sync/labels", {}).body);
        QVERIFY(labels.labels.has_value());
        // Colour is optional on a label. At least one label must have it, otherwise decoding a
        // colour would go untested without anyone noticing.
        bool coloured = false;
        for (const auto &l : *labels.labels)
            coloured = coloured || l.color.has_value();
        QVERIFY(coloured);

        const MessageListResponse page = Wire::decode<MessageListResponse>(
            client.post("api/gmail/sync/messages/list", {{QStringLiteral("maxResults"), 100}}).body);
        QVERIFY(page.messages && !page.messages->isEmpty());
        QStringList ids;
        for (const auto &ref : *page.messages)
            ids << ref.id;
        // Only the first ten listed ids are asked for. The first page has to hold at least that
        // many, or the size check below fails.
        const Answer batch = client.post("api/gmail/sync/messages/batch",
                                         {{QStringLiteral("messageIds"), QJsonArray::fromStringList(ids.mid(0, 10))}});
        QCOMPARE(batch.status, 200);
        const MessageBatchResponse decoded = Wire::decode<MessageBatchResponse>(batch.body);
        QVERIFY(decoded.messages.has_value());
        QCOMPARE(decoded.messages->size(), 10);
        // The batch answers in the order in which the ids were sent, so position i must hold
        // ids[i].
        for (qsizetype i = 0; i < 10; ++i)
            QCOMPARE(decoded.messages->at(i).id, ids[i]);
        // When every id is found, the errors key is left out of the reply entirely rather than
        // sent as an empty list.
        QVERIFY(!decoded.errors.has_value());
    }

    // Each row pairs the search text sent as q with the label that picks the expected messages
    // straight from the mailbox.
    void messageListPagesCoverTheMailboxNewestFirst_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("wanted"); // label every listed message carries; "" for the default listing
        QTest::newRow("default") << QString() << QString();
        QTest::newRow("spam") << QStringLiteral("in:spam") << QStringLiteral("SPAM");
        QTest::newRow("unread") << QStringLiteral("is:unread") << QStringLiteral("UNREAD");
    }

    // Works out the expected ids from the mailbox, then walks the pages over HTTP until no page
    // token comes back, and compares the two. The date check runs across page borders, since
    // lastDate is not reset between pages.
    void messageListPagesCoverTheMailboxNewestFirst()
    {
        QFETCH(QString, query);
        QFETCH(QString, wanted);
        FakeCloud cloud(small(400));
        QVERIFY(cloud.start());
        Client client(cloud);
        QSet<QString> expected;
        // withMailbox hands back whatever the callback returns. This callback works through its
        // captures and has nothing to report, hence the 0.
        cloud.withMailbox([&](FakeMailbox &box) {
            for (const QString &id : box.messageIds()) {
                const auto *m = box.message(id);
                const bool hidden = m->labels.contains(QStringLiteral("SPAM")) || m->labels.contains(QStringLiteral("TRASH"));
                // Spam and trash are listed only when the query asks for them.
                const bool asked = wanted == QLatin1String("SPAM");
                // For the unread row, a message labelled both UNREAD and SPAM is left out, because
                // hidden is true and asked is false. For the spam row the same message counts, as
                // asked lifts the restriction.
                if ((wanted.isEmpty() || m->labels.contains(wanted)) && (asked || !hidden))
                    expected.insert(id);
            }
            return 0;
        });
        // Guards against a generated mailbox without a single match, for which the test would
        // otherwise pass by comparing nothing with nothing.
        QVERIFY(!expected.isEmpty());
        QStringList listed;
        QString token;
        // Starting from the largest value lets the first message pass the order check whatever its
        // date.
        qint64 lastDate = std::numeric_limits<qint64>::max();
        int pages = 0;
        do {
            // A page size of 37 forces paging and an uneven end: if all 400 messages were listed,
            // there would be ten full pages and an eleventh with 30.
            QJsonObject body{{QStringLiteral("maxResults"), 37}};
            if (!token.isEmpty())
                body.insert(QStringLiteral("pageToken"), token);
            if (!query.isEmpty())
                body.insert(QStringLiteral("q"), query);
            const Answer a = client.post("api/gmail/sync/messages/list", body);
            QCOMPARE(a.status, 200);
            const QJsonObject page = a.json();
            for (const QString &id : idsOf(page.value(QStringLiteral("messages")).toArray())) {
                const qint64 date = cloud.withMailbox([&](FakeMailbox &box) { return box.message(id)->internalDate; });
                // Messages with the same date may come in either order, so equality is allowed.
                QVERIFY(date <= lastDate);
                lastDate = date;
                listed << id;
            }
            token = page.value(QStringLiteral("nextPageToken")).toString();
            // Stops a listing whose page token never runs out, which would otherwise keep this
            // loop going for good.
            QVERIFY(++pages < 100);
        } while (!token.isEmpty());
        // The sizes are compared before the sets because a set hides repeats: a message listed on
        // two pages would leave the sets equal but make the list longer.
        QCOMPARE(listed.size(), expected.size());
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()), expected);
    }

    // Each row breaks one thing, so that the status can be put down to it. The codes tell the
    // cases apart: 404 for an unknown route or draft, 405 for a known path with the wrong method,
    // 415 for a body without its type and 400 for content the route cannot accept.
    void badRequestsGetClearErrors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("jsonType");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown route") << QByteArray("POST") << "api/gmail/nothing" << QByteArray("{}") << true << 404;
        QTest::newRow("wrong method") << QByteArray("GET") << "api/gmail/sync/history" << QByteArray() << true << 405;
        QTest::newRow("not JSON") << QByteArray("POST") << "api/gmail/sync/history" << QByteArray("{nope") << true << 400;
        // The body itself is valid here, so the missing content type is what earns the 415.
        QTest::newRow("no content type") << QByteArray("POST") << "api/gmail/sync/history"
                                         << QByteArray(R"({"startHistoryId":"1"})") << false << 415;
        // History ids travel as decimal strings, and a bare number is refused rather than
        // converted.
        QTest::newRow("history id as number") << QByteArray("POST") << "api/gmail/sync/history"
                                              << QByteArray(R"({"startHistoryId":5})") << true << 400;
        QTest::newRow("list without size") << QByteArray("POST") << "api/gmail/sync/messages/list" << QByteArray("{}")
                                           << true << 400;
        // An unsupported search is an error. Answering with an unfiltered list would make a client
        // believe that the filter had worked.
        QTest::newRow("unknown search") << QByteArray("POST") << "api/gmail/sync/messages/list"
                                        << QByteArray(R"({"maxResults":10,"q":"from:bob"})") << true << 400;
        QTest::newRow("batch ids not a list") << QByteArray("POST") << "api/gmail/sync/messages/batch"
                                              << QByteArray(R"({"messageIds":"a"})") << true << 400;
        QTest::newRow("draft without isHtml") << QByteArray("POST") << "api/gmail/drafts"
                                              << QByteArray(R"({"to":[],"cc":[],"bcc":[],"subject":"s","body":"b"})")
                                              << true << 400;
        // The exclamation mark is not in the base64 alphabet, so the data must be refused and not
        // decoded as far as it goes.
        QTest::newRow("draft attachment not base64")
            << QByteArray("POST") << "api/gmail/drafts"
            << QByteArray(R"({"to":[],"cc":[],"bcc":[],"subject":"s","body":"b","isHtml":false,)"
                          R"("attachments":[{"filename":"a","mimeType":"text/plain","data":"no!"}]})")
            << true << 400;
        // The data is valid base64 this time, which leaves the missing filename as the reason for
        // the 400.
        QTest::newRow("draft attachment without name")
            << QByteArray("POST") << "api/gmail/drafts"
            << QByteArray(R"({"to":[],"cc":[],"bcc":[],"subject":"s","body":"b","isHtml":false,)"
                          R"("attachments":[{"mimeType":"text/plain","data":"YQ=="}]})")
            << true << 400;
        // A JSON array parses without error but is no draft. The refusal is expected to be 400
        // even though no draft r1 was created either, so the body is judged before the id.
        QTest::newRow("draft body not an object") << QByteArray("PUT") << "api/gmail/drafts/r1" << QByteArray("[1]")
                                                  << true << 400;
        QTest::newRow("draft body not JSON") << QByteArray("POST") << "api/gmail/drafts" << QByteArray("{\"to\":")
                                             << true << 400;
        // The request is well formed, and the 404 comes from the draft id inside the body, not
        // from the path.
        QTest::newRow("schedule unknown draft") << QByteArray("POST") << "api/scheduled"
                                                << QByteArray(R"({"draftId":"nope","sendAt":1})") << true << 404;
    }

    void badRequestsGetClearErrors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, jsonType);
        QFETCH(int, status);
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        const Answer a = client.call(method, path, body, jsonType);
        QCOMPARE(a.status, status);
        // Requires some text under message but does not fix its wording. The raw body is printed
        // on failure, since it shows what was sent instead.
        QVERIFY2(!a.json().value(QStringLiteral("message")).toString().isEmpty(), a.body.constData());
    }

    // A batch succeeds as a whole with 200 even when single ids fail. Three ids give one message
    // and two errors: ids[1], which is told to fail, and "missing", which does not exist.
    void batchReportsFailuresPerId()
    {
        FakeCloud cloud(small(30));
        QVERIFY(cloud.start());
        const QStringList ids = cloud.withMailbox([](FakeMailbox &box) { return box.messageIds(); });
        cloud.failInBatch(ids[1], QStringLiteral("Backend error"));
        Client client(cloud);
        const Answer a = client.post("api/gmail/sync/messages/batch",
                                     {{QStringLiteral("messageIds"), QJsonArray{ids[0], ids[1], QStringLiteral("missing")}}});
        QCOMPARE(a.status, 200);
        QCOMPARE(idsOf(a.json().value(QStringLiteral("messages")).toArray()), QStringList{ids[0]});
        const QJsonArray errors = a.json().value(QStringLiteral("errors")).toArray();
        // Failures are listed in the order of the request, so the scripted one comes first and its
        // text can be read at index 0.
        QCOMPARE(idsOf(errors), (QStringList{ids[1], QStringLiteral("missing")}));
        QCOMPARE(errors[0].toObject().value(QStringLiteral("error")).toString(), QStringLiteral("Backend error"));
    }

    // The flag decides whether the messages inside history records carry their label list. Both
    // forms are tested because that field is optional in the wire type.
    void historyRecordsEveryKindOfChangeAndPages_data()
    {
        QTest::addColumn<bool>("labelLists");
        QTest::newRow("with label lists") << true;
        QTest::newRow("without label lists") << false;
    }

    // Makes six records and reads them back in pages of two: three additions, one star added, one
    // unread mark removed and one deletion. A single modifyMessage call that both adds and removes
    // a label yields two records.
    void historyRecordsEveryKindOfChangeAndPages()
    {
        QFETCH(bool, labelLists);
        FakeCloud cloud(small(20));
        QVERIFY(cloud.start());
        Client client(cloud);
        // Taken before any change. Reading from an id returns what came after it, so the record
        // with this very id is not expected back.
        const QString start = cloud.historyId();
        const QStringList added = cloud.addIncoming(3, FakeCloud::defaultIncomingLabels(), {}, labelLists);
        QVERIFY(cloud.modifyMessage(added[0], {QStringLiteral("STARRED")}, {QStringLiteral("UNREAD")}, labelLists));
        QVERIFY(cloud.deleteMessage(added[1]));
        // Deleting the same message again reports false and must leave no trace. An extra record
        // would make seven, and so four pages instead of the three checked below.
        QVERIFY(!cloud.deleteMessage(added[1]));
        // History ids are strings on the wire but have to be compared as numbers: as text, "10"
        // sorts before "9".
        QVERIFY(cloud.historyId().toULongLong() > start.toULongLong());
        cloud.withMailbox([](FakeMailbox &box) {
            box.setHistoryPageSize(2);
            return 0;
        });

        QList<HistoryRecord> records;
        QString token;
        QStringList tokens;
        do {
            QJsonObject body{{QStringLiteral("startHistoryId"), start}};
            if (!token.isEmpty())
                body.insert(QStringLiteral("pageToken"), token);
            const Answer a = client.post("api/gmail/sync/history", body);
            QCOMPARE(a.status, 200);
            const HistoryResponse page = Wire::decode<HistoryResponse>(a.body);
            // Every page names the mailbox's newest history id, not the id of the last record on
            // that page. A client that stored the page's last id as its position would be using a
            // different rule.
            QCOMPARE(page.historyId, std::optional<QString>(cloud.historyId()));
            records += page.history.value_or(QList<HistoryRecord>());
            token = page.nextPageToken.value_or(QString());
            // The empty token of the last page is stored as well, so the size of this list is the
            // number of pages. The limit of 20 ends the loop if the tokens never stop.
            tokens << token;
        } while (!token.isEmpty() && tokens.size() < 20);
        QCOMPARE(tokens.size(), 3); // six records in pages of two

        QStringList kinds;
        quint64 previous = start.toULongLong();
        for (const auto &r : records) {
            // The comparison is strict and starts from the starting id, so a record repeated on
            // the next page or the starting record itself would fail here.
            QVERIFY(r.id.toULongLong() > previous);
            previous = r.id.toULongLong();
            if (r.messagesAdded) {
                kinds << QStringLiteral("added");
                // The label list has to be missing entirely when it was not asked for; an empty
                // list would still count as a value.
                QCOMPARE(r.messagesAdded->first().message.labelIds.has_value(), labelLists);
            }
            if (r.labelsAdded) {
                kinds << QStringLiteral("labelsAdded");
                QCOMPARE(r.labelsAdded->first().labelIds, std::optional<QStringList>(QStringList{QStringLiteral("STARRED")}));
                QCOMPARE(r.labelsAdded->first().message.labelIds.has_value(), labelLists);
                // The message inside the record shows the labels after the change, so the star
                // just added is already among them.
                if (labelLists)
                    QVERIFY(r.labelsAdded->first().message.labelIds->contains(QStringLiteral("STARRED")));
            }
            if (r.labelsRemoved) {
                kinds << QStringLiteral("labelsRemoved");
                QCOMPARE(r.labelsRemoved->first().labelIds, std::optional<QStringList>(QStringList{QStringLiteral("UNREAD")}));
            }
            if (r.messagesDeleted) {
                kinds << QStringLiteral("deleted");
                QCOMPARE(r.messagesDeleted->first().message.id, added[1]);
            }
        }
        // The order is that of the calls above, and within one modification additions are recorded
        // before removals. The literal also fails if a record holds two kinds at once, as the list
        // would grow longer.
        QCOMPARE(kinds, (QStringList{"added", "added", "added", "labelsAdded", "labelsRemoved", "deleted"}));

        // From the newest id nothing is left.
        const Answer tail = client.post("api/gmail/sync/history", {{QStringLiteral("startHistoryId"), cloud.historyId()}});
        QCOMPARE(tail.status, 200);
        // With nothing to report, the history key is absent, not an empty list. The status is
        // checked first because an unreadable body would lack the key as well.
        QVERIFY(!tail.json().contains(QStringLiteral("history")));
    }

    // Asks for the same starting id before and after history is expired, so that the 404 can only
    // stem from the expiry. The boundary itself stays usable: later is the id handed to
    // expireHistoryBefore and still answers 200.
    void historyBelowTheOldestIdIsNotFound()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        const QString first = cloud.historyId();
        cloud.addIncoming(2);
        const QString later = cloud.historyId();
        QCOMPARE(client.post("api/gmail/sync/history", {{QStringLiteral("startHistoryId"), first}}).status, 200);
        cloud.expireHistoryBefore(later);
        const Answer expired = client.post("api/gmail/sync/history", {{QStringLiteral("startHistoryId"), first}});
        QCOMPARE(expired.status, 404);
        QCOMPARE(expired.json().value(QStringLiteral("status")).toInt(), 404);
        // The details field is a string that itself contains JSON, so it has to be parsed a second
        // time to reach the inner error code.
        const QJsonObject details =
            QJsonDocument::fromJson(expired.json().value(QStringLiteral("details")).toString().toUtf8()).object();
        QCOMPARE(details.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(), 404);
        QCOMPARE(client.post("api/gmail/sync/history", {{QStringLiteral("startHistoryId"), later}}).status, 200);
    }

    // Puts two messages into one thread and changes the thread over HTTP, then looks at the
    // messages themselves. An unknown thread gives 404, whereas an unknown label in an otherwise
    // valid request gives 400.
    void threadChangesReachEveryMessageAndHistory()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        const QStringList ids = cloud.addIncoming(1);
        // The third argument names the message being answered, which is what puts the new message
        // into the same thread.
        const QStringList reply = cloud.addIncoming(1, FakeCloud::defaultIncomingLabels(), ids[0]);
        const QString thread = cloud.withMailbox([&](FakeMailbox &box) { return box.message(ids[0])->threadId; });
        QCOMPARE(cloud.withMailbox([&](FakeMailbox &box) { return box.message(reply[0])->threadId; }), thread);
        const QString label = cloud.withMailbox([](FakeMailbox &box) { return box.userLabelIds().first(); });
        const QString before = cloud.historyId();

        QCOMPARE(client.post("api/gmail/threads/" + thread + "/modify",
                             {{QStringLiteral("addLabels"), QJsonArray{label}},
                              {QStringLiteral("removeLabels"), QJsonArray{QStringLiteral("INBOX")}}})
                     .status,
                 200);
        for (const QString &id : ids + reply) {
            const QStringList labels = cloud.withMailbox([&](FakeMailbox &box) { return box.message(id)->labels; });
            QVERIFY(labels.contains(label));
            QVERIFY(!labels.contains(QStringLiteral("INBOX")));
        }
        // Two messages with one label added and one removed each make 2 x 2 = 4 records; the
        // change is recorded per message and not once per thread.
        QCOMPARE(cloud.withMailbox([&](FakeMailbox &box) { return box.historySince(before.toULongLong()).size(); }), 4);

        QCOMPARE(client.call("POST", "api/gmail/threads/" + thread + "/trash").status, 200);
        QVERIFY(cloud.withMailbox([&](FakeMailbox &box) { return box.message(ids[0])->labels; })
                    .contains(QStringLiteral("TRASH")));
        QCOMPARE(client.call("POST", "api/gmail/threads/" + thread + "/untrash").status, 200);
        QVERIFY(!cloud.withMailbox([&](FakeMailbox &box) { return box.message(ids[0])->labels; })
                     .contains(QStringLiteral("TRASH")));

        QCOMPARE(client.call("POST", "api/gmail/threads/no-such-thread/trash").status, 404);
        QCOMPARE(client.post("api/gmail/threads/" + thread + "/modify",
                             {{QStringLiteral("addLabels"), QJsonArray{QStringLiteral("Label_missing")}},
                              {QStringLiteral("removeLabels"), QJsonArray{}}})
                     .status,
                 400);
    }

    // Follows one draft through its life. Its draft id stays the same, while the message behind it
    // gets a new id when the draft is updated and again when it is sent; the thread stays the same
    // to the end.
    void draftsAreCreatedUpdatedLookedUpAndSentIntoSent()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        QJsonObject payload = draftPayload({QStringLiteral("Bob <bob@example.com>")}, QStringLiteral("Plans"));
        // The length is given explicitly: 16 characters of text and 3 raw bytes make 19. The last
        // byte, 0xff, is never valid in UTF-8, so treating the file as text anywhere on the way
        // would damage it.
        const QByteArray fileBytes("report contents \x01\x02\xff", 19);
        payload.insert(QStringLiteral("attachments"),
                       QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("r.bin")},
                                              {QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")},
                                              {QStringLiteral("data"), QString::fromLatin1(fileBytes.toBase64())}}});
        const Answer created = client.post("api/gmail/drafts", payload);
        QCOMPARE(created.status, 200);
        const QString draftId = created.json().value(QStringLiteral("id")).toString();
        const QString firstMessage = created.json().value(QStringLiteral("messageId")).toString();
        QVERIFY(!draftId.isEmpty() && !firstMessage.isEmpty());
        // This route leads from a message id to its draft id, which a client needs when it meets
        // the draft as a message in the mailbox.
        QCOMPARE(client.call("GET", "api/gmail/drafts/by-message/" + firstMessage).json()
                     .value(QStringLiteral("draftId")).toString(),
                 draftId);

        // The uploaded file comes back byte for byte as base64url.
        const QJsonObject wire = cloud.withMailbox([&](FakeMailbox &box) { return box.messageJson(firstMessage); });
        QVERIFY(wire.value(QStringLiteral("labelIds")).toArray().contains(QStringLiteral("DRAFT")));
        QString attachmentId;
        // The attachment id is assigned by the server, so it has to be found by filename among the
        // top level parts of the message.
        for (const auto &p : wire.value(QStringLiteral("payload")).toObject().value(QStringLiteral("parts")).toArray())
            if (p.toObject().value(QStringLiteral("filename")).toString() == QLatin1String("r.bin"))
                attachmentId = p.toObject().value(QStringLiteral("body")).toObject().value(QStringLiteral("attachmentId")).toString();
        QVERIFY(!attachmentId.isEmpty());
        const Answer file = client.call("GET", "api/gmail/messages/" + firstMessage + "/attachments?attachmentId=" + attachmentId);
        QCOMPARE(file.status, 200);
        QCOMPARE(MimeJson::fromBase64Url(file.json().value(QStringLiteral("data")).toString()), fileBytes);

        QJsonObject changed = draftPayload({QStringLiteral("bob@example.com")}, QStringLiteral("Plans v2"));
        const Answer updated = client.call("PUT", "api/gmail/drafts/" + draftId,
                                           QJsonDocument(changed).toJson(QJsonDocument::Compact));
        QCOMPARE(updated.status, 200);
        QCOMPARE(updated.json().value(QStringLiteral("id")).toString(), draftId);
        const QString secondMessage = updated.json().value(QStringLiteral("messageId")).toString();
        // An update swaps the message and does not edit it in place. The old message id must then
        // stop leading to the draft.
        QVERIFY(secondMessage != firstMessage);
        QCOMPARE(client.call("GET", "api/gmail/drafts/by-message/" + firstMessage).status, 404);

        const QString before = cloud.historyId();
        const Answer sent = client.post("api/gmail/drafts/" + draftId + "/send", {});
        QCOMPARE(sent.status, 200);
        const QString sentId = sent.json().value(QStringLiteral("id")).toString();
        QCOMPARE(sent.json().value(QStringLiteral("threadId")).toString(),
                 created.json().value(QStringLiteral("threadId")).toString());
        const QJsonObject sentWire = cloud.withMailbox([&](FakeMailbox &box) { return box.messageJson(sentId); });
        // Comparing the whole array shows that SENT was set and also that DRAFT is gone.
        QCOMPARE(sentWire.value(QStringLiteral("labelIds")).toArray(), QJsonArray{QStringLiteral("SENT")});
        // The subject comes from the update, which proves that the sent mail was made from the
        // latest message of the draft.
        QCOMPARE(headerValue(sentWire.value(QStringLiteral("payload")).toObject(), QStringLiteral("Subject")),
                 QStringLiteral("Plans v2"));
        QCOMPARE(client.call("GET", "api/gmail/drafts/by-message/" + secondMessage).status, 404);
        // Sending uses the draft up, so a repeated send finds nothing and cannot deliver the mail
        // twice.
        QCOMPARE(client.post("api/gmail/drafts/" + draftId + "/send", {}).status, 404);
        const auto history = cloud.withMailbox([&](FakeMailbox &box) { return box.historySince(before.toULongLong()); });
        // Sending appears in history as the draft's message being deleted and a new message being
        // added, in that order. The update made earlier is not included, because before was read
        // after it.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history[0].kind, FakeMailbox::ChangeKind::Deleted);
        QCOMPARE(history[0].messageId, secondMessage);
        QCOMPARE(history[1].kind, FakeMailbox::ChangeKind::Added);
        QCOMPARE(history[1].messageId, sentId);

        // A draft without recipients cannot be sent; deleting it works once.
        const Answer lonely = client.post("api/gmail/drafts", draftPayload({}, QStringLiteral("Note to self")));
        const QString lonelyId = lonely.json().value(QStringLiteral("id")).toString();
        // The refusal must leave the draft in place, as the deletion on the next line still has to
        // find it.
        QCOMPARE(client.post("api/gmail/drafts/" + lonelyId + "/send", {}).status, 400);
        // Accepts any success code: 200 and 204 both give 2 when divided by 100 as integers.
        QVERIFY(client.call("DELETE", "api/gmail/drafts/" + lonelyId).status / 100 == 2);
        QCOMPARE(client.call("DELETE", "api/gmail/drafts/" + lonelyId).status, 404);
    }

    // Picks an attachment out of the generated mailbox and fetches it over HTTP, comparing the
    // content with the size announced in the message. A mailbox of 300 messages gives the search
    // enough to choose from.
    void generatedAttachmentsServeTheirContent()
    {
        FakeCloud cloud(small(300, 8));
        QVERIFY(cloud.start());
        Client client(cloud);
        QString messageId, attachmentId;
        qint64 size = 0;
        cloud.withMailbox([&](FakeMailbox &box) {
            for (const QString &id : box.messageIds()) {
                const QJsonObject wire = box.messageJson(id);
                for (const auto &p : wire.value(QStringLiteral("payload")).toObject().value(QStringLiteral("parts")).toArray()) {
                    const QJsonObject body = p.toObject().value(QStringLiteral("body")).toObject();
                    // Keeps the first attachment found. The check on attachmentId is what stops
                    // later parts from overwriting the three values.
                    if (body.contains(QStringLiteral("attachmentId")) && attachmentId.isEmpty()) {
                        messageId = id;
                        attachmentId = body.value(QStringLiteral("attachmentId")).toString();
                        size = body.value(QStringLiteral("size")).toInteger();
                    }
                }
            }
            return 0;
        });
        // Fails here, with a clear cause, if the seed yields a mailbox without attachments; the
        // requests below would otherwise fail for an unrelated reason.
        QVERIFY(!attachmentId.isEmpty());
        // The id is percent-encoded because it is generated, and a character such as & or + would
        // have a meaning of its own in a query.
        const Answer a = client.call("GET", "api/gmail/messages/" + messageId + "/attachments?attachmentId=" +
                                                QUrl::toPercentEncoding(attachmentId));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json().value(QStringLiteral("size")).toInteger(), size);
        // The URL variant of base64 writes - where the standard one writes +, so a plus sign would
        // mean that the wrong alphabet was used.
        QVERIFY(!a.json().value(QStringLiteral("data")).toString().contains(u'+'));
        QCOMPARE(qint64(MimeJson::fromBase64Url(a.json().value(QStringLiteral("data")).toString()).size()), size);
        // An attachment id that does not belong to the message gives 404, while leaving out the
        // parameter altogether gives 400.
        QCOMPARE(client.call("GET", "api/gmail/messages/" + messageId + "/attachments?attachmentId=other").status, 404);
        QCOMPARE(client.call("GET", "api/gmail/messages/" + messageId + "/attachments").status, 400);
    }

    // Creates a label, puts it on a message and deletes it again. The deletion has to take the
    // label off the message too, or the message would go on naming a label that no longer exists.
    void labelsAreCreatedAndDeleted()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        const QJsonObject colour{{QStringLiteral("backgroundColor"), QStringLiteral("#16a766")},
                                 {QStringLiteral("textColor"), QStringLiteral("#ffffff")}};
        const Answer created = client.post("api/gmail/labels", {{QStringLiteral("name"), QStringLiteral("Invoices")},
                                                                {QStringLiteral("color"), colour}});
        QCOMPARE(created.status, 200);
        const GmailLabel label = Wire::decode<GmailLabel>(created.body);
        QCOMPARE(label.name, QStringLiteral("Invoices"));
        QCOMPARE(label.type, std::optional<QString>(QStringLiteral("user")));
        // Names are compared without regard to case, so "invoices" clashes with "Invoices" and
        // gives 409.
        QCOMPARE(client.post("api/gmail/labels", {{QStringLiteral("name"), QStringLiteral("invoices")}}).status, 409);
        const QString message = cloud.addIncoming(1).first();
        QVERIFY(cloud.modifyMessage(message, {label.id}, {}));
        QCOMPARE(client.call("DELETE", "api/gmail/labels/" + label.id).status, 200);
        QVERIFY(!cloud.withMailbox([&](FakeMailbox &box) { return box.message(message)->labels; }).contains(label.id));
        QCOMPARE(client.call("DELETE", "api/gmail/labels/" + label.id).status, 404);
        // INBOX belongs to the system and cannot be removed. That is a 400, unlike the 404 for a
        // label that is already gone.
        QCOMPARE(client.call("DELETE", "api/gmail/labels/INBOX").status, 400);
    }

    // Covers both directions of the socket and its closing. Frames must reach the client
    // unchanged, even if they are not JSON or have a type nobody knows, because tests use them to
    // see how a client copes with odd input.
    void pushSocketGreetsPushesRecordsAndDrops()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        PushClient push(cloud, cloud.token());
        QVERIFY(spinUntil([&] { return push.frames.size() == 1; }));
        QCOMPARE(push.frames[0], QByteArray(R"({"type":"connected"})"));
        QCOMPARE(cloud.socketCount(), 1);

        cloud.pushSyncNeeded();
        cloud.pushText("this is not json");
        cloud.pushJson({{QStringLiteral("type"), QStringLiteral("something_new")}});
        cloud.pushBinary(R"({"type":"sync_needed"})");
        // One greeting and four pushes make five frames. Waiting for the full count lets the
        // indexes below be used without further checks.
        QVERIFY(spinUntil([&] { return push.frames.size() == 5; }));
        QCOMPARE(push.frames[1], QByteArray(R"({"type":"sync_needed"})"));
        QCOMPARE(push.frames[2], QByteArray("this is not json"));
        // The binary frame has the same bytes as the text frame at index 1, so its content alone
        // could not show that it was sent as binary.
        QVERIFY(push.binarySeen);

        push.socket.sendTextMessage(QStringLiteral(R"({"type":"ping"})"));
        push.socket.sendBinaryMessage("raw");
        // The server reads the frames in its own time, so the test waits for both before it looks
        // at their order and kind.
        QVERIFY(spinUntil([&] { return cloud.receivedFrames().size() == 2; }));
        QCOMPARE(cloud.receivedFrames()[0].data, QByteArray(R"({"type":"ping"})"));
        QVERIFY(!cloud.receivedFrames()[0].binary);
        QVERIFY(cloud.receivedFrames()[1].binary);

        cloud.dropSockets();
        // Each end is waited for separately: the client seeing the close does not mean that the
        // server has already taken the socket off its count.
        QVERIFY(spinUntil([&] { return push.closed; }));
        QVERIFY(spinUntil([&] { return cloud.socketCount() == 0; }));
    }

    void pushSocketRefusesAWrongSession_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("none") << QString();
        QTest::newRow("wrong") << QStringLiteral("wrong");
    }

    // A bad session is refused during the handshake, before any frame is sent, so even the
    // greeting must not arrive.
    void pushSocketRefusesAWrongSession()
    {
        QFETCH(QString, token);
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        PushClient push(cloud, token);
        bool failed = false;
        // Connected after the socket was opened, which is early enough because the refusal has to
        // come back over the network first. Qt may report it as an error or as a disconnect, so
        // the wait accepts either.
        QObject::connect(&push.socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), [&] { failed = true; });
        QVERIFY(spinUntil([&] { return failed || push.closed; }));
        QVERIFY(push.frames.isEmpty());
        QCOMPARE(cloud.socketCount(), 0);
        // The refused handshake is still logged, under the route name ws and with its status,
        // which is how the server's side of the refusal can be checked.
        QCOMPARE(cloud.requests(QStringLiteral("ws")).last().status, 401);
    }

    // The three ways a scheduled send can end. Only the failed row has an error text; for the
    // others the field is expected to read as empty.
    void scheduledSendsRegisterListCancelAndReport_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("error");
        QTest::newRow("sent") << QStringLiteral("sent") << QString();
        QTest::newRow("failed") << QStringLiteral("failed") << QStringLiteral("Quota exceeded");
        QTest::newRow("cancelled") << QStringLiteral("cancelled") << QString();
    }

    // Registers a draft for sending, ends the registration by hand with the outcome of the row,
    // and checks the pushed frame, the draft and the sent messages. The second part shows that a
    // pending registration can be cancelled over HTTP.
    void scheduledSendsRegisterListCancelAndReport()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, error);
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        PushClient push(cloud, cloud.token());
        QVERIFY(spinUntil([&] { return push.frames.size() == 1; }));
        const QString draftId = client.post("api/gmail/drafts", draftPayload({QStringLiteral("a@example.com")}, "Later"))
                                    .json().value(QStringLiteral("id")).toString();
        // The time is in milliseconds and too large for 32 bits, hence the explicit qint64. A
        // double holds whole numbers of this size exactly, so the comparison below needs no
        // tolerance.
        QCOMPARE(client.post("api/scheduled", {{QStringLiteral("draftId"), draftId},
                                               {QStringLiteral("sendAt"), qint64(1790000000000)}}).status,
                 200);
        const QJsonArray listed = client.call("GET", "api/scheduled").json().value(QStringLiteral("scheduled")).toArray();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        QCOMPARE(listed[0].toObject().value(QStringLiteral("sendAt")).toDouble(), 1790000000000.0);

        QVERIFY(cloud.completeScheduledSend(draftId, outcome, error));
        // A registration can be completed once. The second call finds nothing pending, returns
        // false and must not change the outcome.
        QVERIFY(!cloud.completeScheduledSend(draftId, outcome, error));
        QVERIFY(spinUntil([&] { return push.frames.size() == 2; }));
        const QJsonObject frame = QJsonDocument::fromJson(push.frames[1]).object();
        QCOMPARE(frame.value(QStringLiteral("type")).toString(), QStringLiteral("scheduled_status"));
        const QJsonObject scheduled = frame.value(QStringLiteral("scheduled")).toObject();
        QCOMPARE(scheduled.value(QStringLiteral("draftId")).toString(), draftId);
        QCOMPARE(scheduled.value(QStringLiteral("status")).toString(), outcome);
        QCOMPARE(scheduled.value(QStringLiteral("error")).toString(), error);
        const bool draftLeft = cloud.withMailbox([&](FakeMailbox &box) { return box.hasDraft(draftId); });
        // Only a successful send uses up the draft. After a failure or a cancellation it is still
        // there, so the user's text is not lost.
        QCOMPARE(draftLeft, outcome != QLatin1String("sent"));
        QCOMPARE(cloud.withMailbox([](FakeMailbox &box) { return box.sentMessages().size(); }),
                 outcome == QLatin1String("sent") ? 1 : 0);

        // A pending registration can be withdrawn once.
        const QString other = client.post("api/gmail/drafts", draftPayload({QStringLiteral("a@example.com")}, "Other"))
                                  .json().value(QStringLiteral("id")).toString();
        // The time lies long in the past, but the registration stays pending because autoFire is
        // not switched on in these options. That leaves it there to be withdrawn;
        // dueSendsAndRemindersFireOnTheirOwnWhenAsked covers the other setting.
        QCOMPARE(client.post("api/scheduled", {{QStringLiteral("draftId"), other}, {QStringLiteral("sendAt"), 5}}).status, 200);
        QCOMPARE(client.call("DELETE", "api/scheduled/" + other).status, 200);
        QCOMPARE(client.call("DELETE", "api/scheduled/" + other).status, 404);
    }

    // Stores reminders for two threads, replaces one, cancels the other and fires the first,
    // checking the list and the pushed frame on the way.
    void remindersAreReplacedListedCancelledAndFired()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        PushClient push(cloud, cloud.token());
        QVERIFY(spinUntil([&] { return push.frames.size() == 1; }));
        auto reminder = [](const char *thread, double at) {
            return QJsonObject{{QStringLiteral("threadId"), QLatin1String(thread)},
                               {QStringLiteral("kind"), QStringLiteral("snooze")},
                               {QStringLiteral("remindAt"), at},
                               {QStringLiteral("createdAt"), 1000.0}};
        };
        QCOMPARE(client.call("PUT", "api/reminders",
                             QJsonDocument(QJsonObject{{QStringLiteral("reminders"),
                                                        QJsonArray{reminder("t1", 5000), reminder("t2", 6000)}}})
                                 .toJson()).status,
                 200);
        // Sending t1 again replaces its time, and t2 stays although this request does not mention
        // it. The route thus merges by thread and does not replace the whole list.
        QCOMPARE(client.call("PUT", "api/reminders",
                             QJsonDocument(QJsonObject{{QStringLiteral("reminders"), QJsonArray{reminder("t1", 7000)}}})
                                 .toJson()).status,
                 200);
        QJsonArray listed = client.call("GET", "api/reminders").json().value(QStringLiteral("reminders")).toArray();
        QCOMPARE(idsOf(listed, QStringLiteral("threadId")), (QStringList{"t1", "t2"}));
        QCOMPARE(listed[0].toObject().value(QStringLiteral("remindAt")).toDouble(), 7000.0);
        // The field is missing until the reminder fires, so its presence tells a fired reminder
        // from a waiting one.
        QVERIFY(!listed[0].toObject().contains(QStringLiteral("firedAt")));

        QCOMPARE(client.post("api/reminders/cancel", {{QStringLiteral("threadIds"), QJsonArray{"t2"}}}).status, 200);
        QVERIFY(cloud.finishReminder(QStringLiteral("t1"), QStringLiteral("fired"), 9000.0));
        // The reminder for t2 was cancelled just before, so it cannot fire any more and the call
        // reports false.
        QVERIFY(!cloud.finishReminder(QStringLiteral("t2"), QStringLiteral("fired")));
        QVERIFY(spinUntil([&] { return push.frames.size() == 2; }));
        const QJsonObject frame = QJsonDocument::fromJson(push.frames[1]).object();
        QCOMPARE(frame.value(QStringLiteral("type")).toString(), QStringLiteral("reminder_status"));
        // Compares the whole object, so an extra field in the frame would fail the test as much as
        // a missing one.
        QCOMPARE(frame.value(QStringLiteral("reminder")).toObject(),
                 (QJsonObject{{QStringLiteral("threadId"), QStringLiteral("t1")},
                              {QStringLiteral("status"), QStringLiteral("fired")},
                              {QStringLiteral("firedAt"), 9000.0}}));
        listed = client.call("GET", "api/reminders").json().value(QStringLiteral("reminders")).toArray();
        // Cancelling removed t2 from the list, whereas firing keeps t1 there and adds the time at
        // which it fired.
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].toObject().value(QStringLiteral("firedAt")).toDouble(), 9000.0);
        // The reminder lacks its remindAt, and the request is refused instead of storing a
        // reminder without a time.
        QCOMPARE(client.call("PUT", "api/reminders", R"({"reminders":[{"threadId":"x","kind":"snooze"}]})").status, 400);
    }

    // Walks through the account routes with one session and ends by logging it out. The order
    // matters: logout has to come last, since every later request with that token gives 401.
    void accountRoutesAndSessionEnd()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        QJsonObject profile = client.call("GET", "api/user/profile").json();
        QCOMPARE(profile.value(QStringLiteral("email")).toString(), cloud.accountAddress());
        QVERIFY(!profile.contains(QStringLiteral("onboardedAt")));
        QCOMPARE(client.call("POST", "api/user/onboarded").status, 200);
        QVERIFY(client.call("GET", "api/user/profile").json().contains(QStringLiteral("onboardedAt")));
        // Even with an empty list of accounts to keep, the session making the request goes on
        // working, as the calls after this one show.
        QCOMPARE(client.post("api/sessions/release", {{QStringLiteral("keepUserIds"), QJsonArray{}}}).status, 200);
        QCOMPARE(cloud.lastReleasedSessions().value(QStringLiteral("keepUserIds")).toArray(), QJsonArray{});
        const Answer watch = client.post("api/watch/start", {});
        QCOMPARE(watch.json().value(QStringLiteral("historyId")).toString(), cloud.historyId());
        QCOMPARE(cloud.watchStarts(), 1);
        QCOMPARE(client.call("POST", "api/sessions/heartbeat").status, 200);
        const QJsonObject details =
            client.post("api/profile/enrich", {{QStringLiteral("linkedinUrl"), QStringLiteral("https://www.linkedin.com/in/someone")}})
                .json();
        for (const char *key : {"bio", "jobTitle", "companyName", "companyDescription"})
            QVERIFY2(details.value(QLatin1String(key)).isString(), key);
        // Text that is not a profile address gives an empty object with no details, while a value
        // of the wrong type, as on the next check, is a 400.
        QCOMPARE(client.post("api/profile/enrich", {{QStringLiteral("linkedinUrl"), QStringLiteral("not a profile")}}).json(),
                 QJsonObject{});
        QCOMPARE(client.post("api/profile/enrich", {{QStringLiteral("linkedinUrl"), 5}}).status, 400);
        // Revoking marks the Gmail access as withdrawn but leaves the session valid. The two are
        // separate, and logout is what ends the session.
        QCOMPARE(client.call("POST", "api/auth/revoke").status, 200);
        QVERIFY(cloud.gmailRevoked());
        QVERIFY(cloud.isTokenValid(cloud.token()));
        QCOMPARE(client.call("POST", "api/auth/logout").status, 200);
        QVERIFY(!cloud.isTokenValid(cloud.token()));
        QCOMPARE(client.call("POST", "api/sessions/heartbeat").status, 401);
        // A second logout is refused like any other request without a valid session, not quietly
        // accepted.
        QCOMPARE(client.call("POST", "api/auth/logout").status, 401);
    }

    // Plays the browser's part of the sign-in: it asks for the page, takes the code out of the
    // redirect and exchanges it for a session. The server has to tie the code to the challenge, so
    // that only the holder of the verifier can redeem it.
    void browserSignInExchangesAPkceCheckedCode()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client anonymous(cloud);
        anonymous.setToken({});
        const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // Checks the test's own calculation first: SHA-256 over the verifier, in the URL alphabet
        // and without padding. If this were off, the exchange below would fail for a reason that
        // has nothing to do with the server.
        QCOMPARE(challenge, QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        const QString signIn = "auth/google?clientOrigin=macos&deviceId=d1&deviceName=My%20computer&code_challenge="
                               + challenge + "&code_challenge_method=S256";
        const Answer redirect = anonymous.call("GET", signIn);
        QCOMPARE(redirect.status, 302);
        const QUrl callback(QString::fromUtf8(redirect.location));
        QCOMPARE(callback.scheme(), QStringLiteral("quernhold"));
        const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
        QVERIFY(!code.isEmpty());

        auto exchange = [&](const QString &c, const QString &v) {
            return anonymous.post("auth/exchange", {{QStringLiteral("code"), c}, {QStringLiteral("code_verifier"), v}});
        };
        // A wrong verifier is refused but does not use up the code, as the exchange with the right
        // one still succeeds right after it.
        QCOMPARE(exchange(code, verifier + "x").status, 400);
        const Answer ok = exchange(code, verifier);
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.json().value(QStringLiteral("userId")).toString(), cloud.userId());
        const QString session = ok.json().value(QStringLiteral("session")).toString();
        QCOMPARE(exchange(code, verifier).status, 400); // one use only
        // The session from the exchange is used as a bearer token, which shows that it is a
        // working session and not just some text in the reply.
        Client signedIn(cloud);
        signedIn.setToken(session);
        QCOMPARE(signedIn.call("GET", "api/user/profile").status, 200);

        cloud.setSignInFails(true);
        const QUrl failed(QString::fromUtf8(anonymous.call("GET", signIn).location));
        // A failed sign-in still comes back as a redirect, with an error parameter in place of a
        // code, because the application learns the result only from that address.
        QVERIFY(QUrlQuery(failed).hasQueryItem(QStringLiteral("error")));
        // A request with a short challenge and the plain method is turned down directly with 400,
        // so no redirect is made for it.
        QCOMPARE(anonymous.call("GET", "auth/google?code_challenge=short&code_challenge_method=plain").status, 400);
    }

    // Runs two accounts on one server and checks that profiles, messages, frames and sessions do
    // not mix.
    void accountsAreKeptApart()
    {
        FakeCloud cloud(small(20));
        QVERIFY(cloud.start());
        const QString second = cloud.addUser(9, 20);
        QCOMPARE(cloud.userIds(), (QStringList{cloud.userId(), second}));

        // Both accounts sign in on one device through the browser flow.
        Client anonymous(cloud);
        anonymous.setToken({});
        const QString verifier = QStringLiteral("a-verifier-of-forty-three-characters-abcdef");
        const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // Signs in the given account and returns the reply of the exchange, which holds its
        // session and user id. The account has to be chosen before the redirect is asked for. Both
        // sign-ins use the device id dev1, which the release step at the end depends on.
        auto signIn = [&](const QString &account) {
            cloud.setNextSignInUser(account);
            const Answer redirect = anonymous.call("GET", "auth/google?clientOrigin=macos&deviceId=dev1&deviceName=x&code_challenge="
                                                              + challenge + "&code_challenge_method=S256");
            const QString code = QUrlQuery(QUrl(QString::fromUtf8(redirect.location))).queryItemValue(QStringLiteral("code"));
            const Answer session = anonymous.post("auth/exchange", {{QStringLiteral("code"), code},
                                                                    {QStringLiteral("code_verifier"), verifier}});
            return session.json();
        };
        const QJsonObject firstSession = signIn(cloud.userId());
        const QJsonObject secondSession = signIn(second);
        QCOMPARE(secondSession.value(QStringLiteral("userId")).toString(), second);

        Client one(cloud), two(cloud);
        one.setToken(firstSession.value(QStringLiteral("session")).toString());
        two.setToken(secondSession.value(QStringLiteral("session")).toString());
        const QString secondAddress = two.call("GET", "api/user/profile").json().value(QStringLiteral("email")).toString();
        QVERIFY(secondAddress != cloud.accountAddress());
        QCOMPARE(secondAddress, cloud.withMailbox(second, [](FakeMailbox &box) { return box.emailAddress(); }));
        const QString firstId = cloud.withMailbox([](FakeMailbox &box) { return box.messageIds().first(); });
        const QJsonObject crossed = two.post("api/gmail/sync/messages/batch",
                                             {{QStringLiteral("messageIds"), QJsonArray{firstId}}}).json();
        // An id from the first account is simply not found when the second one asks for it; it
        // comes back as an error for that id and no content is returned.
        QCOMPARE(idsOf(crossed.value(QStringLiteral("errors")).toArray()), QStringList{firstId});

        // Frames for one account reach only that account's sockets.
        PushClient pushOne(cloud, firstSession.value(QStringLiteral("session")).toString());
        PushClient pushTwo(cloud, secondSession.value(QStringLiteral("session")).toString());
        // Both greetings must be in before anything is pushed, so that each socket is known to be
        // registered and the frame counts start from 1.
        QVERIFY(spinUntil([&] { return pushOne.frames.size() == 1 && pushTwo.frames.size() == 1; }));
        QCOMPARE(cloud.socketCount(second), 1);
        cloud.pushJson(second, {{QStringLiteral("type"), QStringLiteral("sync_needed")}});
        QVERIFY(spinUntil([&] { return pushTwo.frames.size() == 2; }));
        // A later frame of its own is the next one the first account sees.
        cloud.pushJson(cloud.userId(), {{QStringLiteral("type"), QStringLiteral("sentinel")}});
        QVERIFY(spinUntil([&] { return pushOne.frames.size() >= 2; }));
        // A frame that does not arrive cannot be waited for, so order is used instead. Had
        // sync_needed leaked to the first account, it would have come before the sentinel and made
        // three frames.
        QCOMPARE(pushOne.frames.size(), 2);
        QCOMPARE(pushOne.frames[1], QByteArray(R"({"type":"sentinel"})"));

        // Releasing keeps this device's sessions of the listed accounts only.
        QCOMPARE(one.post("api/sessions/release", {{QStringLiteral("keepUserIds"), QJsonArray{cloud.userId()}}}).status, 200);
        // The second account is not on the keep list and its session is on the same device, so it
        // has ended. The first account's session, which made the request, goes on.
        QCOMPARE(two.call("GET", "api/user/profile").status, 401);
        QCOMPARE(one.call("GET", "api/user/profile").status, 200);
        // The token from the options belongs to the first account, which is on the keep list, so
        // that session survives as well.
        Client original(cloud);
        QCOMPARE(original.call("GET", "api/user/profile").status, 200);
    }

    // The times column says how many requests in a row get the scripted answer. In the last row
    // the HTTP status is 500 while the body speaks of 404, so the two can be seen to be
    // independent.
    void faultsAreScriptedPerRoute_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("times");
        QTest::newRow("one 503") << 503 << 1;
        QTest::newRow("two 429") << 429 << 2;
        QTest::newRow("Gmail 404 wrapped in 500") << 500 << 1;
    }

    // With 429 and times at 2, the first two profile requests get 429 and the third gets 200. The
    // labels route is asked in between to show that a fault is bound to its route and is not used
    // up by others.
    void faultsAreScriptedPerRoute()
    {
        QFETCH(int, status);
        QFETCH(int, times);
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        FakeCloud::Fault fault;
        fault.route = QStringLiteral("api/gmail/sync/profile");
        fault.status = status;
        fault.body = R"({"error":"x","message":"scripted","status":404})";
        fault.times = times;
        cloud.addFault(fault);
        for (int i = 0; i < times; ++i) {
            // Another route is untouched by the fault.
            QCOMPARE(client.post("api/gmail/sync/labels", {}).status, 200);
            const Answer a = client.post("api/gmail/sync/profile", {});
            QCOMPARE(a.status, status);
            // The scripted body has to arrive byte for byte, with nothing wrapped around it.
            QCOMPARE(a.body, fault.body);
        }
        QCOMPARE(client.post("api/gmail/sync/profile", {}).status, 200);
    }

    // Holds three requests on the server at once, checks that none is answered, then releases them
    // together. Each asks for a different id, so an answer that went to the wrong request would be
    // noticed.
    void heldRequestsWaitForReleaseAndCountInFlight()
    {
        FakeCloud cloud(small(20));
        QVERIFY(cloud.start());
        Client client(cloud);
        FakeCloud::Fault hold;
        hold.route = QStringLiteral("api/gmail/sync/messages/batch");
        hold.hold = true;
        // A value of -1 keeps the fault in force for all three requests, where a count would run
        // out.
        hold.times = -1;
        cloud.addFault(hold);
        const QStringList ids = cloud.withMailbox([](FakeMailbox &box) { return box.messageIds(); });
        QList<QNetworkReply *> replies;
        // QNetworkAccessManager opens up to six connections to one host, so these three go out
        // side by side and do not queue behind each other.
        for (int i = 0; i < 3; ++i)
            replies << client.start("POST", "api/gmail/sync/messages/batch",
                                    QJsonDocument(QJsonObject{{QStringLiteral("messageIds"), QJsonArray{ids[i]}}}).toJson());
        // Waits until the server has all three in hand. Without this, the checks that nothing is
        // finished could pass simply because the requests had not arrived yet.
        QVERIFY(spinUntil([&] { return cloud.heldCount() == 3; }));
        for (auto *r : replies)
            QVERIFY(!r->isFinished());
        QCOMPARE(cloud.maxInFlight(QStringLiteral("api/gmail/sync/messages/batch")), 3);
        // The fault is taken away before the release, so nothing sent from here on is held again.
        cloud.clearFaults();
        // A new message arriving meanwhile is part of the released answer.
        cloud.releaseHeld(QStringLiteral("api/gmail/sync/messages/batch"));
        for (int i = 0; i < 3; ++i) {
            const Answer a = Client::finish(replies[i]);
            QCOMPARE(a.status, 200);
            QCOMPARE(idsOf(a.json().value(QStringLiteral("messages")).toArray()), QStringList{ids[i]});
        }
        QCOMPARE(cloud.heldCount(), 0);
        // The log notes for each request how many were open on the route when it came in, itself
        // included, so the third one shows 3.
        QCOMPARE(cloud.requests(QStringLiteral("api/gmail/sync/messages/batch")).last().inFlight, 3);
    }

    // Covers three ways in which a connection can misbehave: dropped before any answer, cut off in
    // the middle of one, and slow.
    void resetAndDelayFaults()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        FakeCloud::Fault reset;
        reset.route = QStringLiteral("api/gmail/sync/labels");
        reset.reset = true;
        // Qt may quietly send a request again if the connection closes before any answer has come.
        // The fault therefore has to last, or the repeated request would succeed and hide it.
        reset.times = -1;
        cloud.addFault(reset);
        const Answer broken = client.post("api/gmail/sync/labels", {});
        QVERIFY(broken.error != QNetworkReply::NoError);
        // No status line was received, so the attribute is missing and converts to 0.
        QCOMPARE(broken.status, 0);
        cloud.clearFaults();

        // A reply broken off after its headers fails even a single request.
        QCOMPARE(client.post("api/gmail/sync/labels", {}).status, 200);
        FakeCloud::Fault cut;
        cut.route = QStringLiteral("api/gmail/sync/labels");
        cut.cutShort = true;
        // No count is set, and the request after the broken one succeeds, so by default a fault
        // applies once.
        cloud.addFault(cut);
        QVERIFY(client.post("api/gmail/sync/labels", {}).error != QNetworkReply::NoError);
        QCOMPARE(client.post("api/gmail/sync/labels", {}).status, 200);

        FakeCloud::Fault slow;
        slow.route = QStringLiteral("api/gmail/sync/profile");
        slow.delayMs = 150;
        slow.status = 502;
        cloud.addFault(slow);
        // Started without waiting, so that the request can still be pending while another route is
        // asked.
        QNetworkReply *pending = client.start("POST", "api/gmail/sync/profile", "{}");
        // Meanwhile the server keeps answering other requests.
        QCOMPARE(client.post("api/gmail/sync/labels", {}).status, 200);
        QCOMPARE(Client::finish(pending).status, 502);
    }

    // Runs a delay on a clock that the test moves itself, so five seconds pass without waiting for
    // them. The clock is declared before the server, which keeps a pointer to it, and so it is
    // destroyed after the server.
    void delaysFollowAnInjectedClock()
    {
        VirtualClock clock;
        FakeCloud::Options options = small(10);
        options.clock = &clock;
        FakeCloud cloud(options);
        QVERIFY(cloud.start());
        Client client(cloud);
        FakeCloud::Fault slow;
        slow.route = QStringLiteral("api/gmail/sync/profile");
        slow.delayMs = 5000;
        cloud.addFault(slow);
        QNetworkReply *pending = client.start("POST", "api/gmail/sync/profile", "{}");
        // The server must already be sleeping when the clock moves. If the clock were advanced
        // before the request arrived, the delay would start from the later time and 5.0 seconds in
        // all would not be enough.
        QVERIFY(clock.waitForSleepers(1));
        // The delay is given in milliseconds and the clock takes seconds: 4.9 and then 0.1 add up
        // to the 5000 ms of the fault.
        clock.advance(4.9);
        // A full exchange on another route gives an answer released too early the time to arrive,
        // which makes the check that follows meaningful.
        QCOMPARE(client.post("api/gmail/sync/labels", {}).status, 200);
        QVERIFY(!pending->isFinished());
        clock.advance(0.1);
        const Answer a = Client::finish(pending);
        // The fault sets a delay but no status, so the real profile is sent once the time is up.
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json().value(QStringLiteral("emailAddress")).toString(), cloud.accountAddress());
    }

    void changesThroughTheInterfaceAreAnnouncedWhenAsked_data()
    {
        QTest::addColumn<bool>("pushOnChange");
        QTest::newRow("announced") << true;
        QTest::newRow("quiet") << false;
    }

    // Creates a draft over HTTP and looks for a sync_needed frame, which must come when
    // pushOnChange is set and stay away when it is not. Because absence cannot be waited for, the
    // test pushes a sentinel frame and checks that nothing came before it.
    void changesThroughTheInterfaceAreAnnouncedWhenAsked()
    {
        QFETCH(bool, pushOnChange);
        FakeCloud::Options options = small(10);
        options.pushOnChange = pushOnChange;
        FakeCloud cloud(options);
        QVERIFY(cloud.start());
        Client client(cloud);
        PushClient push(cloud, cloud.token());
        QVERIFY(spinUntil([&] { return push.frames.size() == 1; }));
        // Reads announce nothing.
        QCOMPARE(client.post("api/gmail/sync/profile", {}).status, 200);
        QCOMPARE(client.post("api/gmail/sync/messages/list", {{QStringLiteral("maxResults"), 5}}).status, 200);
        // Frames arrive in order: one pushed now comes after any the reads caused.
        const QByteArray sentinel = R"({"type":"sentinel"})";
        cloud.pushJson({{QStringLiteral("type"), QStringLiteral("sentinel")}});
        QVERIFY(spinUntil([&] { return push.frames.size() >= 2; }));
        // Comparing the whole list pins both the number of frames and their order. The greeting is
        // compared with itself and only fills its place.
        QCOMPARE(push.frames, (QList<QByteArray>{push.frames[0], sentinel}));
        const QString created = client.post("api/gmail/drafts", draftPayload({}, QStringLiteral("a")))
                                    .json().value(QStringLiteral("id")).toString();
        QVERIFY(!created.isEmpty());
        if (pushOnChange) {
            QVERIFY(spinUntil([&] { return push.frames.size() == 3; }));
            QCOMPARE(push.frames[2], QByteArray(R"({"type":"sync_needed"})"));
        } else {
            // In the quiet case a second sentinel follows the change. If an announcement had been
            // made, it would sit at index 2 in its place.
            cloud.pushJson({{QStringLiteral("type"), QStringLiteral("sentinel")}});
            QVERIFY(spinUntil([&] { return push.frames.size() >= 3; }));
            QCOMPARE(push.frames.size(), 3);
            QCOMPARE(push.frames[2], sentinel);
        }
    }

    // Checks that the log keeps the request as it was sent. Once decoded, %2F in an id cannot be
    // told from a path separator, so the raw path and query are kept next to the route, in which
    // the id is replaced by {id}.
    void requestLogKeepsTheWireForm()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        // The space is encoded as %20 on sending while the %2F already there is left alone, so the
        // raw path shows a%20b%2Fc. The decoded id contains a slash, yet it must still match the
        // route as one segment.
        client.post("api/gmail/threads/a b%2Fc/modify", {{QStringLiteral("addLabels"), QJsonArray{}},
                                                          {QStringLiteral("removeLabels"), QJsonArray{}}});
        client.call("GET", "api/gmail/messages/m1/attachments?attachmentId=x%2By");
        const auto log = cloud.requests();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].method, QStringLiteral("POST"));
        QCOMPARE(log[0].route, QStringLiteral("api/gmail/threads/{id}/modify"));
        QCOMPARE(log[0].rawPath, QByteArray("/api/gmail/threads/a%20b%2Fc/modify"));
        QCOMPARE(log[0].header("Authorization"), QByteArray("Bearer test-token"));
        QCOMPARE(log[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(QJsonDocument::fromJson(log[0].body).object().value(QStringLiteral("removeLabels")).toArray(), QJsonArray{});
        // No such thread exists, and the log records the answer as well as the request.
        QCOMPARE(log[0].status, 404);
        // A decoded %2B would read as a plus sign, which many query parsers turn into a space, so
        // the raw form is what counts here.
        QCOMPARE(log[1].query, QByteArray("attachmentId=x%2By"));
        QVERIFY(log[1].body.isEmpty());
        QVERIFY(log[1].header("Content-Type").isEmpty());
        // Both requests may fall into the same tick of the clock, so equal times are allowed.
        QVERIFY(log[1].time >= log[0].time);
    }

    // Each row gives one message and what should be left of it. Null means there is no trimmed
    // version to show: nothing was quoted, nothing but the quote was there, or the message had no
    // body.
    void quoteTrimCutsTheQuotedHistory_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QJsonValue>("expected");
        const QString quote = QStringLiteral("<div class=\"gmail_quote\"><blockquote>old</blockquote></div>");
        // The line break between the new text and the quote goes too, so that no empty line is
        // left at the end.
        QTest::newRow("html reply") << QJsonObject{{"id", "a"}, {"html", "<div>New text</div><br>" + quote}}
                                    << QJsonValue(QStringLiteral("<div>New text</div>"));
        QTest::newRow("html without quote") << QJsonObject{{"id", "a"}, {"html", "<div>Only mine</div>"}}
                                            << QJsonValue(QJsonValue::Null);
        // The result is null and not an empty string, since trimming everything would leave a
        // blank message.
        QTest::newRow("html that is all quote") << QJsonObject{{"id", "a"}, {"html", quote}} << QJsonValue(QJsonValue::Null);
        // The line that introduces the quote, "On ... wrote:", belongs to the quoted part and is
        // cut with it, along with the empty line before it.
        QTest::newRow("plain reply")
            << QJsonObject{{"id", "a"}, {"plain", "Sounds good.\n\nOn Tue, 3 Dec 2024 14:05:09 +0100, Bo <bo@x.org> wrote:\n> Lunch?"}}
            << QJsonValue(QStringLiteral("Sounds good."));
        // There is no introducing line here, so the > alone has to be enough to recognise the
        // quote.
        QTest::newRow("plain with bare quote") << QJsonObject{{"id", "a"}, {"plain", "Yes\n> Lunch?"}}
                                               << QJsonValue(QStringLiteral("Yes"));
        QTest::newRow("no body") << QJsonObject{{"id", "a"}} << QJsonValue(QJsonValue::Null);
    }

    void quoteTrimCutsTheQuotedHistory()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QJsonValue, expected);
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        const Answer a = client.post("api/quotes/trim", {{QStringLiteral("messages"), QJsonArray{message}}});
        QCOMPARE(a.status, 200);
        const QJsonObject results = a.json().value(QStringLiteral("results")).toObject();
        // The id has to appear in the results even when its value is null, so that a client can
        // tell a message without a trimmed version from one that was passed over.
        QVERIFY(results.contains(QStringLiteral("a")));
        QCOMPARE(results.value(QStringLiteral("a")), expected);
    }

    // With autoFire on, the server ends due sends and reminders itself, without
    // completeScheduledSend or finishReminder being called.
    void dueSendsAndRemindersFireOnTheirOwnWhenAsked()
    {
        FakeCloud::Options options = small(10);
        options.autoFire = true;
        // Time stands still at 1,000,000 ms. The send is set for 999,000 and the reminder for
        // 998,000, so both are already due when they are registered and no real time has to pass.
        options.nowMs = [] { return qint64(1'000'000); };
        FakeCloud cloud(options);
        QVERIFY(cloud.start());
        Client client(cloud);
        PushClient push(cloud, cloud.token());
        QVERIFY(spinUntil([&] { return push.frames.size() == 1; }));
        const QString draftId = client.post("api/gmail/drafts", draftPayload({QStringLiteral("a@example.com")}, "Due"))
                                    .json().value(QStringLiteral("id")).toString();
        QCOMPARE(client.post("api/scheduled", {{QStringLiteral("draftId"), draftId},
                                               {QStringLiteral("sendAt"), qint64(999'000)}}).status,
                 200);
        QCOMPARE(client.call("PUT", "api/reminders",
                             R"({"reminders":[{"threadId":"t9","kind":"snooze","remindAt":998000,"createdAt":1}]})").status,
                 200);
        QVERIFY(spinUntil([&] { return push.frames.size() == 3; }));
        QStringList types;
        for (const auto &f : push.frames.mid(1))
            types << QJsonDocument::fromJson(f).object().value(QStringLiteral("type")).toString();
        // The two events may fire in either order, so the types are sorted before they are
        // compared.
        types.sort();
        QCOMPARE(types, (QStringList{"reminder_status", "scheduled_status"}));
        QVERIFY(!cloud.withMailbox([&](FakeMailbox &box) { return box.hasDraft(draftId); }));
        // The firing time is the server's present time, 1,000,000, and not the 998,000 for which
        // the reminder was set.
        QCOMPARE(cloud.reminders().first().value(QStringLiteral("firedAt")).toDouble(), 1'000'000.0);
    }

    // Each row lists the pieces written to the socket and the statuses expected back in order. The
    // requests are spelled out by hand because Qt's own client would not send such forms on
    // demand.
    void rawHttpIsParsedRobustly_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<int>>("statuses");
        const QByteArray auth = "Authorization: Bearer test-token\r\n";
        const QByteArray profile = "POST /api/gmail/sync/profile HTTP/1.1\r\nHost: x\r\n" + auth
                                   + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        const QByteArray labels = "POST /api/gmail/sync/labels HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 0\r\n\r\n";
        // Three requests in one write have to give three answers. The parser must find the end of
        // each body by its length and carry on with what is left.
        QTest::newRow("pipelined") << QList<QByteArray>{profile + labels + profile} << QList<int>{200, 200, 200};
        // Splitting the request into single bytes puts a break at every possible place, including
        // the middle of the blank line that ends the headers.
        QList<QByteArray> bytes;
        for (char c : profile)
            bytes << QByteArray(1, c);
        QTest::newRow("one byte at a time") << bytes << QList<int>{200};
        // Chunk sizes are hexadecimal: 5 covers {"sta and 11 means 17 bytes for the rest, so the
        // split falls inside a key. The 404 shows that the body was put together correctly:
        // history id 1 is too old for this mailbox, whereas a damaged body would have given 400.
        QTest::newRow("chunked body")
            << QList<QByteArray>{"POST /api/gmail/sync/history HTTP/1.1\r\nHost: x\r\n" + auth
                                 + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "5\r\n{\"sta\r\n11\r\nrtHistoryId\":\"1\"}\r\n0\r\n\r\n"}
            << QList<int>{404};
        // The client announces a body and waits for leave to send it. The interim 100 therefore
        // has to come after the headers alone, before the second piece is written.
        QTest::newRow("expect continue")
            << QList<QByteArray>{"POST /api/gmail/sync/profile HTTP/1.1\r\nHost: x\r\n" + auth
                                     + "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n",
                                 "{}"}
            << QList<int>{100, 200};
        QTest::newRow("garbage") << QList<QByteArray>{"NOT HTTP AT ALL\r\n\r\n"} << QList<int>{400};
    }

    // Writes the pieces of the row to a plain socket and compares the sequence of statuses that
    // comes back.
    void rawHttpIsParsedRobustly()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<int>, statuses);
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, cloud.port());
        QVERIFY(socket.waitForConnected(5000));
        QByteArray received;
        // Scans everything received so far for status lines. The marker is 9 characters long, so
        // in "HTTP/1.1 200 OK" the three digits start at offset 9. Moving on by 9 keeps the search
        // from finding the same line again.
        auto statusesSeen = [&] {
            QList<int> out;
            qsizetype at = 0;
            while ((at = received.indexOf("HTTP/1.1 ", at)) >= 0) {
                out << received.mid(at + 9, 3).toInt();
                at += 9;
            }
            return out;
        };
        for (const QByteArray &piece : pieces) {
            socket.write(piece);
            // Asks for each piece to be sent right away, so that the pieces are not gathered in
            // the socket's buffer and sent as one.
            socket.flush();
            // Pieces travel one by one; an interim answer is awaited before the rest.
            if (piece.endsWith("\r\n\r\n") && pieces.size() == 2)
                QVERIFY(spinUntil([&] {
                    received += socket.readAll();
                    return received.contains("100 Continue");
                }));
        }
        QVERIFY(spinUntil([&] {
            received += socket.readAll();
            return statusesSeen().size() >= statuses.size();
        }));
        // The wait ends at the expected number or more, so an answer too many shows up here as a
        // longer list.
        QCOMPARE(statusesSeen(), statuses);
    }

    void largeBodyArrivingInPiecesIsReadWhole_data()
    {
        QTest::addColumn<bool>("pipelined");
        QTest::newRow("last on the connection") << false;
        QTest::newRow("another request follows") << true;
    }

    // A body of many socket reads is gathered whole, and a request that
    // follows it in the same read keeps its own bytes.
    void largeBodyArrivingInPiecesIsReadWhole()
    {
        // The draft request carries an attachment large enough to need many reads on the server.
        // The body is compared three times: in the log, by the status of the answer, and in the
        // raw message made from it.
        QFETCH(bool, pipelined);
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        // 600 KiB are 614,400 bytes, which become 819,200 base64 digits. The buffer starts out
        // uninitialised because the loop below sets every byte.
        QByteArray file(600 * 1024, Qt::Uninitialized);
        // Makes each byte depend on its position, so that lost or shifted data shows. For i = 1
        // the result is 7919 >> 3 = 989, of which the low byte, 221, is kept. At the end of the
        // file the product goes past 32 bits, which a 64-bit qsizetype can hold.
        for (qsizetype i = 0; i < file.size(); ++i)
            file[i] = char((i * 7919) >> 3);
        QJsonObject payload = draftPayload({QStringLiteral("Bob <bob@example.com>")}, QStringLiteral("Scan"));
        payload.insert(QStringLiteral("attachments"),
                       QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("scan.bin")},
                                              {QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")},
                                              {QStringLiteral("data"), QString::fromLatin1(file.toBase64())}}});
        const QByteArray body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        QByteArray wire = "POST /api/gmail/drafts HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer test-token\r\n"
                          "Content-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (pipelined)
            wire += "POST /api/gmail/sync/labels HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer test-token\r\n"
                    "Content-Length: 0\r\n\r\n";
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, cloud.port());
        QVERIFY(socket.waitForConnected(5000));
        // The body alone fills 50 pieces of 16 KiB, and the headers and JSON around it push the
        // total beyond that. The last call to mid simply returns what is left.
        for (qsizetype at = 0; at < wire.size(); at += 16 * 1024) {
            socket.write(wire.mid(at, 16 * 1024));
            QVERIFY(socket.waitForBytesWritten(5000));
        }
        QByteArray received;
        const int answers = pipelined ? 2 : 1;
        QVERIFY(spinUntil([&] {
            received += socket.readAll();
            return received.count("HTTP/1.1 200") >= answers;
        }));
        // The wait counts only answers with 200. Counting all status lines afterwards catches an
        // extra one, such as a 400 for leftover bytes taken for a new request.
        QCOMPARE(received.count("HTTP/1.1 "), answers);
        const auto drafts = cloud.requests(QStringLiteral("api/gmail/drafts"));
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(drafts[0].body, body);
        const qsizetype answer = received.indexOf("\r\n\r\n") + 4;
        // Cuts the first body off where the next status line begins. Without a second answer
        // indexOf gives -1, the length turns negative, and mid returns everything up to the end.
        const QByteArray first = received.mid(answer, received.indexOf("HTTP/1.1 ", answer) - answer);
        const QString messageId =
            QJsonDocument::fromJson(first).object().value(QStringLiteral("messageId")).toString();
        QVERIFY(!messageId.isEmpty());
        // The message handed on carries the same bytes, in lines of 76 digits.
        const QByteArray raw = cloud.withMailbox([&](FakeMailbox &box) { return box.rawMessage(messageId); });
        // The attachment is the last part encoded as base64, so its header is searched for from
        // the back. The text searched for is 10 characters long, and skipping it leads to the
        // first digit.
        const qsizetype start = raw.lastIndexOf("base64\r\n\r\n") + 10;
        // Ends at the next boundary line but keeps the line break before it, hence the + 2.
        // Splitting at \n then leaves every line with its \r and one empty item at the end, which
        // the next line takes off.
        QList<QByteArray> lines = raw.mid(start, raw.indexOf("\r\n--", start) + 2 - start).split('\n');
        QVERIFY(lines.size() > 1 && lines.takeLast().isEmpty());
        QByteArray digits;
        for (const QByteArray &line : lines) {
            // 76 digits and the \r that is still attached make at most 77.
            QVERIFY(line.endsWith('\r') && line.size() <= 77);
            digits += line.chopped(1);
        }
        QCOMPARE(QByteArray::fromBase64(digits), file);
        // When a second request follows, it must be logged once as a request of its own. When none
        // was sent, nothing left over from the body may have been taken for one.
        QCOMPARE(cloud.requests(QStringLiteral("api/gmail/sync/labels")).size(), pipelined ? 1 : 0);
    }

    // The handshake arrives in two parts, and the server must not decide between plain HTTP and
    // WebSocket until it has all the headers.
    void webSocketUpgradeArrivingInPiecesIsAccepted()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, cloud.port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray upgrade = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                   "Authorization: Bearer test-token\r\n\r\n";
        // The first 40 bytes are the request line with 18, the Host line with 17 and then "Upgra".
        // The header that asks for the upgrade is thus cut in the middle of its name.
        socket.write(upgrade.left(40));
        socket.flush();
        // Gives the first part time to be read by itself. Written back to back, both parts could
        // reach the server in one read and the split would not be tested.
        QTest::qWait(50);
        socket.write(upgrade.mid(40));
        QByteArray received;
        QVERIFY(spinUntil([&] {
            received += socket.readAll();
            // Frames from a server are not masked, so the text of the greeting can be found in the
            // raw bytes that follow the headers.
            return received.contains("connected");
        }));
        QVERIFY(received.startsWith("HTTP/1.1 101"));
        QCOMPARE(cloud.socketCount(), 1);
    }

    // Runs through the _control routes, which change the mailbox and script faults over HTTP. They
    // need the server's control token, and an ordinary session token gives 401.
    void controlInterfaceNeedsItsToken()
    {
        FakeCloud cloud(small(10));
        QVERIFY(cloud.start());
        Client client(cloud);
        QCOMPARE(client.post("_control/messages", {{QStringLiteral("count"), 2}}).status, 401);
        client.setToken(cloud.controlToken());
        const QString before = cloud.historyId();
        // With push set to false, the change is made without being announced to the sockets.
        const Answer added = client.post("_control/messages", {{QStringLiteral("count"), 2}, {QStringLiteral("push"), false}});
        QCOMPARE(added.status, 200);
        QStringList ids;
        for (const auto &v : added.json().value(QStringLiteral("ids")).toArray())
            ids << v.toString();
        QCOMPARE(ids.size(), 2);
        QVERIFY(cloud.historyId().toULongLong() > before.toULongLong());
        const QStringList labels = cloud.withMailbox([&](FakeMailbox &box) { return box.message(ids[0])->labels; });
        QVERIFY(labels.contains(QStringLiteral("INBOX")) && labels.contains(QStringLiteral("UNREAD")));
        QCOMPARE(client.post("_control/delete", {{QStringLiteral("messageIds"), QJsonArray{ids[1]}},
                                                 {QStringLiteral("push"), false}}).status,
                 200);
        // A deleted message stays in the mailbox as an entry marked not alive, so looking it up
        // still gives an object to ask.
        QVERIFY(!cloud.withMailbox([&](FakeMailbox &box) { return box.message(ids[1])->alive; }));

        // Opened only now, after the changes made with push set to false, so the greeting is the
        // first frame and the modification below accounts for the second.
        PushClient push(cloud, cloud.token());
        QVERIFY(spinUntil([&] { return push.frames.size() == 1; }));
        // The push field is left out here, and the change is announced: announcing is the default
        // for this route.
        QCOMPARE(client.post("_control/modify", {{QStringLiteral("messageIds"), QJsonArray{ids[0]}},
                                                 {QStringLiteral("remove"), QJsonArray{QStringLiteral("UNREAD")}}}).status,
                 200);
        QVERIFY(spinUntil([&] { return push.frames.size() == 2; }));
        QCOMPARE(push.frames[1], QByteArray(R"({"type":"sync_needed"})"));
        QCOMPARE(client.post("_control/push", {{QStringLiteral("frame"), QJsonObject{{"type", "error"}, {"message", "boom"}}}}).status,
                 200);
        QVERIFY(spinUntil([&] { return push.frames.size() == 3; }));
        // Reads the frame as JSON and not as text, because the order of the keys after the trip
        // through the control route is of no interest.
        QCOMPARE(QJsonDocument::fromJson(push.frames[2]).object().value(QStringLiteral("message")).toString(),
                 QStringLiteral("boom"));

        // Faults and history expiry through the control interface.
        QCOMPARE(client.post("_control/faults", {{QStringLiteral("route"), QStringLiteral("api/user/profile")},
                                                 {QStringLiteral("status"), 503},
                                                 {QStringLiteral("body"), QStringLiteral("{}")}}).status,
                 200);
        // The other client now carries the control token, so the user routes need a client of
        // their own with the session token.
        Client user(cloud);
        QCOMPARE(user.call("GET", "api/user/profile").status, 503);
        // The fault was added without a count, so it covers a single request and the next one is
        // answered normally.
        QCOMPARE(user.call("GET", "api/user/profile").status, 200);
        const QString old = cloud.historyId();
        cloud.addIncoming(1);
        // Without an argument, expiry reaches far enough to drop the id noted before the last
        // message came in, which is why asking from old gives 404.
        QCOMPARE(client.post("_control/expire-history", {}).status, 200);
        QCOMPARE(user.post("api/gmail/sync/history", {{QStringLiteral("startHistoryId"), old}}).status, 404);
    }
};

// The moc output included below has to come after the class, because a class with Q_OBJECT that is
// declared in a .cpp file needs its generated code in the same translation unit.
QH_TEST(FakeCloudTests)
#include "FakeCloudTests.moc"
