#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class FakeHttpServer;
class QThread;
class QWebSocket;
struct HttpRequest;

// What the two speech services' stand-ins share: one WebSocket path on
// 127.0.0.1, served on a thread of its own, with refusals of the handshake,
// a record of what clients sent, and frames and closes a test pushes.
// Every public function may be called from any thread. A subclass answers
// frames in its handlers (on the server thread) and calls shutdown() first
// in its destructor.
class FakeSpeechServer : public QObject {
public:
    struct Frame {
        QByteArray data;
        bool binary = false;
    };

    explicit FakeSpeechServer(QByteArray path);
    ~FakeSpeechServer() override;

    bool start(QString *error = nullptr);
    // "ws://127.0.0.1:<port>" and the path.
    QUrl url() const;
    // Handshakes are refused with this status (0: accepted).
    void refuseWith(int status);
    // The request targets of accepted and refused handshakes, query included.
    QList<QByteArray> handshakes();
    QList<Frame> received();
    int openSockets();
    // To every open socket.
    void sendText(const QByteArray &text);
    void closeSockets(int code);

protected:
    virtual void opened(QWebSocket *socket, const HttpRequest &request);
    virtual void textFrom(QWebSocket *socket, const QByteArray &text) = 0;
    virtual void binaryFrom(QWebSocket *socket, const QByteArray &bytes) = 0;
    virtual void closed(QWebSocket *socket);
    // Upgrades are checked here too; nothing means accepted.
    virtual std::optional<int> refusal(const HttpRequest &request);
    void runOnServer(const std::function<void()> &fn);
    void shutdown();
    QObject *serverContext() const;
    QMutex mutex_;

private:
    QByteArray path_;
    QThread *thread_ = nullptr;
    FakeHttpServer *server_ = nullptr;
    quint16 port_ = 0;
    int refuse_ = 0;
    QList<QByteArray> handshakes_;
    QList<Frame> received_;
    QList<QWebSocket *> sockets_; // server thread only
};
