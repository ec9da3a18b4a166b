#pragma once

#include "FakeMailbox.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class Clock;
class FakeHttpServer;
class QThread;
class QWebSocket;
struct HttpRequest;
class HttpReply;

// A local stand-in for the backend: its REST interface and push socket over a
// generated mailbox, on 127.0.0.1 only. Tests drive it in process through this
// class; the fakecloud program serves it to the application.
//
// The network side runs on a thread of its own, so a test that blocks its own
// thread never stalls the server. Every public function may be called from
// any thread.
class FakeCloud : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint64 seed = 1;
        qint64 messages = 100;
        quint16 port = 0;      // 0: any free port
        QString token;         // the session token accepted from the start; random when empty
        QString userId;        // "user-<seed>" when empty
        QString controlToken;  // bearer token of the /_control/ interface; random when empty
        // Wall time in milliseconds for new messages and reminders; the system
        // clock when empty.
        std::function<qint64()> nowMs;
        // Send scheduled drafts and fire reminders on their own when their time
        // comes (on timers of the server thread). Tests leave it off and use
        // completeScheduledSend() and finishReminder() instead.
        bool autoFire = false;
        // Times the answers of delay faults. When absent they wait on a timer
        // of the server thread. A virtual clock must be advanced on the thread
        // that made the stand-in, which runs the waits.
        Clock *clock = nullptr;
        // Push "sync_needed" to an account's sockets after its mailbox changed
        // through the REST interface (the client's own changes included), as
        // the backend does when Gmail reports a change.
        bool pushOnChange = false;
    };

    // A change to how one route answers, for as many requests as `times`.
    struct Fault {
        QString method;        // "" for any method
        QString route;         // a route template such as "api/gmail/sync/history"; "*" for every route
        int status = 0;        // answer with this status and body instead (0: the route's own answer)
        QByteArray body;
        int delayMs = 0;       // answer this much later (see Options::clock)
        bool hold = false;     // leave unanswered until releaseHeld()
        bool reset = false;    // close the connection without an answer
        bool cutShort = false; // send the headers and half the body, then close
        int times = 1;         // -1: every matching request
        int after = 0;         // let this many matching requests through first
        QByteArray bodyContains; // only requests whose body holds these bytes (empty: any)
    };

    struct RecordedRequest {
        QString method;
        QString route;         // the template it matched; empty when none did
        QByteArray target;     // path and query as sent
        QByteArray rawPath;
        QByteArray query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        double time = 0;       // seconds since the stand-in started (monotonic)
        int inFlight = 0;      // requests of the same route in flight when it arrived, itself included
        int status = 0;        // the status answered; 0 while unanswered or when none was

        QByteArray header(const QByteArray &name) const;
    };

    struct ReceivedFrame {
        QByteArray data;
        bool binary = false;
        double time = 0;
    };

    FakeCloud();
    explicit FakeCloud(Options options);
    ~FakeCloud() override;

    // Starts listening on 127.0.0.1; false with `error` when the port is taken.
    bool start(QString *error = nullptr);
    quint16 port() const;
    QUrl baseUrl() const;          // "http://127.0.0.1:<port>/"
    QUrl pushUrl() const;          // "ws://127.0.0.1:<port>/ws"
    QString token() const { return token_; }
    QString userId() const { return userId_; }
    QString controlToken() const { return controlToken_; }

    // Another account served by the same stand-in, with a mailbox of its own
    // generated from `seed`; returns its user id. Sessions, scheduled sends,
    // reminders and push sockets are per account.
    QString addUser(quint64 seed, qint64 messages, const QString &userId = {});
    QStringList userIds();
    // The account that the next browser sign-in signs into (the first one
    // when never set).
    void setNextSignInUser(const QString &userId);

    // Sessions.
    QString issueToken();
    QString issueToken(const QString &userId);
    void revokeToken(const QString &token);
    bool isTokenValid(const QString &token) const;
    // The next browser sign-in redirects with an "error" item instead of a code.
    void setSignInFails(bool fails);

    // Runs `fn` on the first account's mailbox, or on that of `userId`, under
    // the stand-in's lock.
    template<typename F>
    auto withMailbox(F &&fn)
    {
        QMutexLocker lock(&mutex_);
        return fn(*users_.first()->mailbox);
    }
    template<typename F>
    auto withMailbox(const QString &userId, F &&fn)
    {
        QMutexLocker lock(&mutex_);
        User *u = user(userId);
        Q_ASSERT(u);
        return fn(*u->mailbox);
    }
    QString accountAddress();
    QString historyId();
    QStringList addIncoming(int count, const QStringList &labels = defaultIncomingLabels(),
                            const QString &replyTo = {}, bool includeLabelList = true);
    QString addMessage(const QJsonObject &wire, bool includeLabelList = true);
    bool modifyMessage(const QString &id, const QStringList &add, const QStringList &remove,
                       bool includeLabelList = true);
    bool deleteMessage(const QString &id);
    void expireHistoryBefore(const QString &historyId);
    void failInBatch(const QString &messageId, const QString &error);
    static QStringList defaultIncomingLabels();

    // Scheduled sends and reminders as the backend holds them.
    QList<QJsonObject> scheduledSends();
    QList<QJsonObject> reminders();
    // Finishes a scheduled send as "sent" (the draft goes out), "failed" or
    // "cancelled", and pushes its status. False when the draft is not scheduled.
    bool completeScheduledSend(const QString &draftId, const QString &status, const QString &error = {});
    // Fires, cancels or fails a reminder and pushes its status (the first
    // account holding one for the thread, or that of `userId`).
    bool finishReminder(const QString &threadId, const QString &status, std::optional<double> firedAtMs = {},
                        const QString &userId = {});
    int watchStarts();
    // Whether "api/auth/revoke" was called.
    bool gmailRevoked();
    void setOnboarded(bool onboarded);
    QJsonObject lastReleasedSessions();

    // Push socket. Frames without a user id go to every open socket.
    void setSendConnectedOnOpen(bool send);
    int socketCount();
    int socketCount(const QString &userId);
    void pushJson(const QJsonObject &frame);
    void pushJson(const QString &userId, const QJsonObject &frame);
    void pushText(const QByteArray &text);
    void pushBinary(const QByteArray &bytes);
    void pushSyncNeeded();
    void dropSockets();
    QList<ReceivedFrame> receivedFrames();

    // Voice. The body "api/voice/session" answers with (the stand-in speech
    // services' credentials unless replaced).
    void setVoiceSession(const QJsonObject &body);
    QJsonObject voiceSession();
    // The lines "api/voice/reply" streams, one every `intervalMs`, each
    // followed by a line end. With no script it answers the last user
    // message's text back in a few pieces, then "data: [DONE]".
    void setVoiceReplyScript(const QList<QByteArray> &lines, int intervalMs = 0);
    // Lines of reply streams written so far, all streams together.
    int voiceReplyLinesSent();
    // The scripted model (see FakeVoiceReply.h) that answers when no lines
    // are scripted; a turn or pass it lacks gets the said-back answer.
    void setVoiceReplyTurns(const QJsonArray &turns);

    // Requests and faults.
    QList<RecordedRequest> requests();
    QList<RecordedRequest> requests(const QString &route);
    void clearRequests();
    int maxInFlight(const QString &route);
    void addFault(const Fault &fault);
    void clearFaults();
    int heldCount();
    // Answers the held requests of `route` ("" for all), in arrival order.
    void releaseHeld(const QString &route = {});
    // Carries out the held requests of `route` ("" for all), in arrival
    // order, whether or not their callers still wait, and answers those that
    // do: a request that reached the backend while its caller went away.
    // (releaseHeld() answers only callers that still wait and carries out
    // nothing for the others.)
    void applyHeld(const QString &route = {});

private:
    struct User {
        QString userId;
        std::unique_ptr<FakeMailbox> mailbox;
        QList<QJsonObject> scheduled;
        QList<QJsonObject> reminders;
        int watchStarts = 0;
        QJsonObject releasedSessions;
        bool onboarded = false;
        bool gmailRevoked = false;
    };
    struct TokenInfo {
        QString userId;
        QString deviceId;
    };
    User *user(const QString &userId);
    User &primary() { return *users_.first(); }
    struct Route;
    struct Held;
    struct Socket;
    void handle(const HttpRequest &request, std::shared_ptr<HttpReply> reply);
    void answer(const HttpRequest &request, const Route *route, const QStringList &args,
                const std::shared_ptr<HttpReply> &reply, int logIndex, const Fault *fault);
    ModelReply dispatch(const HttpRequest &request, const Route *route, const QStringList &args);
    ModelReply control(const HttpRequest &request, const QStringList &segments);
    std::optional<QString> userFor(const HttpRequest &request) const;
    void pushFrameTo(const QString &userId, const QByteArray &data, bool binary);
    void notifyChanged(const QString &userId); // server thread, lock held
    void onSocket(QWebSocket *socket, const HttpRequest &request);
    void pushFrame(const QByteArray &data, bool binary);
    void runOnServer(const std::function<void()> &fn);
    void streamVoiceReply(const QJsonObject &body, const std::shared_ptr<HttpReply> &reply);
    void setStatus(int logIndex, int status);
    void scheduleFiring(const User &user, const QString &what, const QString &id, double atMs);

    Options options_;
    QString token_;
    QString userId_;
    QString controlToken_;
    QThread *thread_ = nullptr;
    FakeHttpServer *server_ = nullptr;
    QElapsedTimer clock_;
    quint16 port_ = 0;

    mutable QMutex mutex_;
    QList<std::shared_ptr<User>> users_;
    QHash<QString, TokenInfo> tokens_;
    struct SignIn {
        QString challenge;
        QString userId;
        QString deviceId;
        bool used = false;
    };
    QHash<QString, SignIn> signInCodes_;
    bool signInFails_ = false;
    QString nextSignInUser_;
    bool sendConnected_ = true;
    QSet<QString> pendingNotices_;
    QList<RecordedRequest> log_;
    QHash<QString, int> inFlight_;
    QHash<QString, int> maxInFlight_;
    QList<Fault> faults_;
    QList<std::shared_ptr<Held>> held_;
    QList<ReceivedFrame> frames_;
    QList<QWebSocket *> sockets_; // touched on the server thread only
    QHash<QWebSocket *, QString> socketUsers_; // server thread only
    QHash<QString, int> socketCounts_;
    std::vector<Route> routes_;
    QJsonObject voiceSession_;
    QList<QByteArray> voiceReplyScript_;
    int voiceReplyInterval_ = 0;
    int voiceReplyLines_ = 0;
    QJsonArray voiceReplyTurns_;
};
