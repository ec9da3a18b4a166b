#pragma once

#include "FakeSpeechServer.h"

#include <QHash>
#include <QStringList>

// A loopback stand-in of the streaming speech-to-text service. After the
// configuration frame it "hears" one scripted word per `bytesPerWord` of
// audio: the word arrives first provisional, then final when the next one
// is heard. A finalize request answers with the remaining final words and
// the "<fin>" marker; an empty audio frame (the end of the audio) with the
// remaining words and "finished", after which it closes with 1000. A wrong
// key in the configuration gets an "error_message".
class FakeSpeechToText final : public FakeSpeechServer {
public:
    struct Options {
        QString apiKey = QStringLiteral("stand-in-stt-key");
        QStringList words = {QStringLiteral("Hello"), QStringLiteral(" there")};
        int bytesPerWord = 9600; // 0.3 s of 16 kHz 16-bit audio
        QString speaker = QStringLiteral("1");
    };
    FakeSpeechToText();
    explicit FakeSpeechToText(Options options);
    ~FakeSpeechToText() override;

    // The configuration of the last connection, as received.
    QByteArray configuration();

private:
    struct Stream {
        bool configured = false;
        qint64 bytes = 0;
        int heard = 0;     // words heard so far
        int finalSent = 0; // words already sent as final
    };
    void textFrom(QWebSocket *socket, const QByteArray &text) override;
    void binaryFrom(QWebSocket *socket, const QByteArray &bytes) override;
    void closed(QWebSocket *socket) override;
    void sendTokens(QWebSocket *socket, Stream &stream, bool finishAll, const QByteArray &marker);

    Options options_;
    QByteArray configuration_;
    QHash<QWebSocket *, Stream> streams_; // server thread only
};
