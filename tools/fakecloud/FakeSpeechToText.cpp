/*
 * Plays a speech recogniser whose transcript is scripted: audio content matters only as loud or
 * silent, and the amount of loud audio decides how many words count as heard. The first text frame
 * on a socket must carry the key; until then audio is dropped. After that, audio frames advance
 * the socket's stream and a finalize request completes its utterance, and both report through
 * sendTokens(). Stream state belongs to the server thread, while the script queue, the saved
 * configuration and the finalize switch are shared with test threads under mutex_.
 */
#include "FakeSpeechToText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <cstdlib>

FakeSpeechToText::FakeSpeechToText() : FakeSpeechToText(Options()) {}

FakeSpeechToText::FakeSpeechToText(Options options)
    : FakeSpeechServer("/transcribe-websocket"), options_(std::move(options))
{
}

FakeSpeechToText::~FakeSpeechToText()
{
    // The handlers use streams_ and options_ on the server thread, so that thread has to be done
    // with them before these members are destroyed.
    shutdown();
}

QByteArray FakeSpeechToText::configuration()
{
    QMutexLocker lock(&mutex_);
    return configuration_;
}

void FakeSpeechToText::queueUtterances(const QList<QStringList> &utterances)
{
    QMutexLocker lock(&mutex_);
    utterances_ += utterances;
}

int FakeSpeechToText::utterancesLeft()
{
    QMutexLocker lock(&mutex_);
    return int(utterances_.size());
}

void FakeSpeechToText::clearUtterances()
{
    QMutexLocker lock(&mutex_);
    utterances_.clear();
}

void FakeSpeechToText::setAnswersFinalize(bool answers)
{
    QMutexLocker lock(&mutex_);
    answersFinalize_ = answers;
}

namespace {

// Whether a chunk of 16-bit little-endian samples holds more than silence.
bool isVoiced(const QByteArray &bytes, int peak)
{
    // The bound at + 1 leaves out an odd last byte, which is half a sample.
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
        // Going through quint8 stops a low byte of 0x80 or more from being sign-extended and
        // overwriting the high byte.
        const qint16 sample = qint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8));
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        if (std::abs(int(sample)) > peak)
            return true;
    }
    return false;
}

} // namespace

void FakeSpeechToText::closed(QWebSocket *socket)
{
    streams_.remove(socket);
}

void FakeSpeechToText::textFrom(QWebSocket *socket, const QByteArray &text)
{
    Stream &stream = streams_[socket];
    const QJsonObject message = QJsonDocument::fromJson(text).object();
    if (!stream.configured) {
        {
            // Saved before the key is checked, so a rejected configuration can be read back too.
            QMutexLocker lock(&mutex_);
            configuration_ = text;
        }
        if (message.value(QLatin1String("api_key")).toString() != options_.apiKey) {
            socket->sendTextMessage(QStringLiteral(R"({"error_code":401,"error_message":"Invalid API key."})"));
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            return;
        }
        stream.configured = true;
        return;
    }
    if (message.value(QLatin1String("type")).toString() != QLatin1String("finalize"))
        return;
    {
        QMutexLocker lock(&mutex_);
        if (!answersFinalize_)
            return;
    }
    // With no word heard the stream is left as it is: an utterance already taken stays current and
    // keeps its voiced bytes.
    if (!stream.words || stream.heard == 0) {
        sendTokens(socket, stream, false, "<fin>");
        return;
    }
    // Counts the whole utterance as heard, so that finishAll also sends the words the audio never
    // reached.
    stream.heard = int(stream.words->size());
    sendTokens(socket, stream, true, "<fin>");
    // Clearing words makes the next voiced chunk take a new utterance. The byte total stays, as it
    // covers the whole connection.
    stream.words.reset();
    stream.voiced = 0;
    stream.heard = 0;
    stream.finalSent = 0;
}

void FakeSpeechToText::binaryFrom(QWebSocket *socket, const QByteArray &bytes)
{
    Stream &stream = streams_[socket];
    if (!stream.configured)
        return;
    if (bytes.isEmpty()) {
        // Unlike finalize, this leaves heard alone, so words not yet reached are never sent.
        sendTokens(socket, stream, true, {});
        socket->sendTextMessage(QStringLiteral(R"({"tokens":[],"finished":true})"));
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    stream.bytes += bytes.size();
    if (!isVoiced(bytes, options_.voicedPeak))
        return;
    if (!stream.words) {
        QMutexLocker lock(&mutex_);
        stream.words = utterances_.isEmpty() ? options_.words : utterances_.takeFirst();
    }
    stream.voiced += bytes.size();
    // With 9600 bytes per word, 20000 voiced bytes give 2 words, capped at the utterance's length.
    // The max() keeps a zero setting from dividing by zero.
    const int heard = int(std::min<qint64>(stream.voiced / std::max(1, options_.bytesPerWord), stream.words->size()));
    if (heard > stream.heard) {
        stream.heard = heard;
        sendTokens(socket, stream, false, {});
    }
}

// Final tokens go out once; the provisional last word with every message.
void FakeSpeechToText::sendTokens(QWebSocket *socket, Stream &stream, bool finishAll, const QByteArray &marker)
{
    const QStringList words = stream.words.value_or(QStringList());
    QJsonArray tokens;
    // The newest word is held back as provisional unless finishing: with heard at 3 and finalSent
    // at 0, words 0 and 1 go out final and word 2 provisional.
    const int finalUpTo = finishAll ? stream.heard : std::max(0, stream.heard - 1);
    for (; stream.finalSent < finalUpTo; ++stream.finalSent)
        tokens.append(QJsonObject{{QStringLiteral("text"), words[stream.finalSent]},
                                  {QStringLiteral("is_final"), true},
                                  {QStringLiteral("speaker"), options_.speaker}});
    if (!finishAll && stream.heard > stream.finalSent)
        tokens.append(QJsonObject{{QStringLiteral("text"), words[stream.heard - 1]},
                                  {QStringLiteral("is_final"), false},
                                  {QStringLiteral("speaker"), options_.speaker}});
    if (!marker.isEmpty())
        tokens.append(QJsonObject{{QStringLiteral("text"), QString::fromLatin1(marker)}, {QStringLiteral("is_final"), true}});
    // 16 kHz 16-bit mono audio is 32 bytes per millisecond, so 9600 bytes report 300.
    const QJsonObject message{{QStringLiteral("tokens"), tokens},
                              {QStringLiteral("final_audio_proc_ms"), 0},
                              {QStringLiteral("total_audio_proc_ms"), int(stream.bytes / 32)}};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}
