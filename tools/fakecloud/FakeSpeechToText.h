#pragma once

#include "FakeSpeechServer.h"

#include <QHash>
#include <QStringList>

#include <optional>

// A loopback stand-in of the streaming speech-to-text service. After the
// configuration frame it "hears" one scripted word per `bytesPerWord` of
// voiced audio (silence, such as the zeros sent after a key is let go,
// advances nothing): the word arrives first provisional, then final when the
// next one is heard. The words are those of the current utterance: the first
// voiced audio takes the next one from the queue (`words` once the queue is
// empty). A finalize request answers with the rest of the utterance's words
// as final and the "<fin>" marker, which ends the utterance; with nothing
// heard yet, with "<fin>" alone; with nothing at all when told not to answer.
// An empty audio frame (the end of the audio) answers the words heard and
// "finished", after which it closes with 1000. A wrong key in the
// configuration gets an "error_message".
class FakeSpeechToText final : public FakeSpeechServer {
public:
    struct Options {
        QString apiKey = QStringLiteral("stand-in-stt-key");
        QStringList words = {QStringLiteral("Hello"), QStringLiteral(" there")};
        int bytesPerWord = 9600; // 0.3 s of 16 kHz 16-bit audio
        QString speaker = QStringLiteral("1");
        // A 16-bit sample beyond this makes its chunk voiced.
        int voicedPeak = 600;
    };
    FakeSpeechToText();
    explicit FakeSpeechToText(Options options);
    ~FakeSpeechToText() override;

    // The configuration of the last connection, as received.
    QByteArray configuration();
    // The utterances the next voiced audio starts, in order, each as its
    // words ("Archive", " the", " thread.").
    void queueUtterances(const QList<QStringList> &utterances);
    // Utterances not yet started.
    int utterancesLeft();
    // Drops the utterances not yet started, so that a test's words are the
    // next heard whatever an earlier test left unsaid.
    void clearUtterances();
    // Whether a finalize request is answered (default true).
    void setAnswersFinalize(bool answers);

private:
    struct Stream {
        bool configured = false;
        qint64 bytes = 0;                 // all audio, for the processed-time figure
        std::optional<QStringList> words; // the utterance being heard
        qint64 voiced = 0;                // voiced bytes of it
        int heard = 0;                    // its words heard so far
        int finalSent = 0;                // its words already sent as final
    };
    void textFrom(QWebSocket *socket, const QByteArray &text) override;
    void binaryFrom(QWebSocket *socket, const QByteArray &bytes) override;
    void closed(QWebSocket *socket) override;
    void sendTokens(QWebSocket *socket, Stream &stream, bool finishAll, const QByteArray &marker);

    Options options_;
    QByteArray configuration_;
    QList<QStringList> utterances_;       // under mutex_
    bool answersFinalize_ = true;         // under mutex_
    QHash<QWebSocket *, Stream> streams_; // server thread only
};
