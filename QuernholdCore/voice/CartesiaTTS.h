#pragma once

#include "runtime/AsyncChannel.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class SpeechSocket;

// The client of the streaming text-to-speech service for one conversation.
// Many generation contexts share its one connection; the client keeps no
// state per context: every event names its context. Made and driven on one
// thread.
class CartesiaTTS {
public:
    struct Event {
        enum class Kind { audio, words, done, contextFailed, failed };
        Kind kind;
        QString context;
        QByteArray samples;                   // audio: float32 little-endian, 24 kHz mono
        QList<QPair<QString, double>> words; // words: word and start in seconds
        QString text;                         // contextFailed, failed
    };

    static QUrl defaultEndpoint() { return QUrl(QStringLiteral("wss://api.cartesia.ai/tts/websocket")); }

    // Opens the connection; the token and version travel as query items.
    CartesiaTTS(const QString &token, const QString &version, const QString &model, const QString &voice,
                const QUrl &endpoint = defaultEndpoint());
    ~CartesiaTTS();
    CartesiaTTS(const CartesiaTTS &) = delete;
    CartesiaTTS &operator=(const CartesiaTTS &) = delete;

    AsyncChannel<Event> &events() { return *events_; }
    void speak(const QString &text, const QString &context, bool final);
    void cancel(const QString &context);
    // Closes with code 1000 and ends the event stream at once.
    void close();

    // The text of a connection failure.
    static QString describe(int refusedStatus, const QString &failureText);

private:
    void onText(const QString &text);
    void onEnded();

    std::shared_ptr<AsyncChannel<Event>> events_ = std::make_shared<AsyncChannel<Event>>();
    std::unique_ptr<SpeechSocket> socket_;
    QString model_;
    QString voice_;
    bool closed_ = false;
};
