#pragma once

#include "FakeSpeechServer.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringList>

// A loopback stand-in of the streaming text-to-speech service. Each
// generation request is spoken by espeak-ng and answered, in the requested
// raw format (float32 or signed 16-bit at the requested rate), as base64
// "chunk" messages of `chunkSamples` samples, one per turn of the server's
// event loop, so that contexts in flight together interleave; then the
// words' start times and "done". A request without text, or with a format
// it cannot make, gets an "error" for its context; a cancelled context
// stops. The token travels as the "access_token" query item; a wrong one
// refuses the handshake with 401.
class FakeTextToSpeech final : public FakeSpeechServer {
public:
    struct Options {
        QString token = QStringLiteral("stand-in-tts-token");
        int chunkSamples = 2400;
        int chunkIntervalMs = 0; // between one context's chunks
    };
    FakeTextToSpeech();
    explicit FakeTextToSpeech(Options options);
    ~FakeTextToSpeech() override;

    // Seconds the last request spent in synthesis, before its first chunk.
    double lastSynthesisSeconds();

    // The speech of `text` at `rate` Hz as float samples, with each word's
    // start in seconds; empty when espeak-ng is not available.
    static std::vector<float> synthesize(const QString &text, int rate, QList<QPair<QString, double>> *words);

private:
    void textFrom(QWebSocket *socket, const QByteArray &text) override;
    void binaryFrom(QWebSocket *socket, const QByteArray &bytes) override;
    std::optional<int> refusal(const HttpRequest &request) override;
    void sendChunks(QWebSocket *socket, QString context, QList<QByteArray> chunks, QByteArray words, qsizetype at);

    Options options_;
    double lastSynthesis_ = 0;
    QSet<QString> cancelled_; // server thread only
};
