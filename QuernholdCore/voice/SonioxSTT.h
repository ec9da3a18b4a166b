#pragma once

#include "runtime/AsyncChannel.h"
#include "runtime/Mutex.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class SpeechSocket;

// The client of the streaming speech-to-text service for one conversation:
// sends the microphone's audio, asks for final words at the end of a turn,
// and turns the service's token messages into the words heard so far and
// finalised stretches of speech, keeping to the speech of one speaker.
// Made and driven on one thread; send(audio:) may be called from any thread.
class SonioxSTT {
public:
    struct Event {
        enum class Kind { words, finalized, failed };
        Kind kind;
        QString text;
        bool operator==(const Event &) const = default;
    };

    static QUrl defaultEndpoint() { return QUrl(QStringLiteral("wss://stt-rt.soniox.com/transcribe-websocket")); }

    // Opens the connection at `endpoint` and sends the configuration.
    SonioxSTT(const QString &apiKey, const QString &model, const QUrl &endpoint = defaultEndpoint());
    ~SonioxSTT();
    SonioxSTT(const SonioxSTT &) = delete;
    SonioxSTT &operator=(const SonioxSTT &) = delete;

    // The one reader's stream of events; it ends with the connection.
    AsyncChannel<Event> &events() { return *events_; }
    void send(const QByteArray &audio);
    void finalize();
    // Closes with code 1000 and ends the event stream at once.
    void close();
    // The health counters, for the log when the service is slow.
    QString status() const;

private:
    struct Health {
        int messages = 0;
        std::optional<qint64> lastMessageMs; // on `clock_`
        int sendErrors = 0;
    };
    void onText(const QString &text);
    void onEnded();
    void fail(const QString &text);

    std::shared_ptr<AsyncChannel<Event>> events_ = std::make_shared<AsyncChannel<Event>>();
    std::unique_ptr<SpeechSocket> socket_;
    std::shared_ptr<Mutex<Health>> health_ = std::make_shared<Mutex<Health>>();
    QElapsedTimer clock_;
    bool ended_ = false;
    // The receive loop's own state.
    QString finalText_;
    std::optional<QString> userSpeaker_;
    int droppedTokens_ = 0;
};
