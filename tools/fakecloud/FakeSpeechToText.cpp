#include "FakeSpeechToText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

FakeSpeechToText::FakeSpeechToText() : FakeSpeechToText(Options()) {}

FakeSpeechToText::FakeSpeechToText(Options options)
    : FakeSpeechServer("/transcribe-websocket"), options_(std::move(options))
{
}

FakeSpeechToText::~FakeSpeechToText()
{
    shutdown();
}

QByteArray FakeSpeechToText::configuration()
{
    QMutexLocker lock(&mutex_);
    return configuration_;
}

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
    if (message.value(QLatin1String("type")).toString() == QLatin1String("finalize"))
        sendTokens(socket, stream, true, "<fin>");
}

void FakeSpeechToText::binaryFrom(QWebSocket *socket, const QByteArray &bytes)
{
    Stream &stream = streams_[socket];
    if (!stream.configured)
        return;
    if (bytes.isEmpty()) {
        sendTokens(socket, stream, true, {});
        socket->sendTextMessage(QStringLiteral(R"({"tokens":[],"finished":true})"));
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    stream.bytes += bytes.size();
    const int heard = int(std::min<qint64>(stream.bytes / std::max(1, options_.bytesPerWord), options_.words.size()));
    if (heard > stream.heard) {
        stream.heard = heard;
        sendTokens(socket, stream, false, {});
    }
}

// Final tokens go out once; the provisional last word with every message.
void FakeSpeechToText::sendTokens(QWebSocket *socket, Stream &stream, bool finishAll, const QByteArray &marker)
{
    QJsonArray tokens;
    const int finalUpTo = finishAll ? stream.heard : std::max(0, stream.heard - 1);
    for (; stream.finalSent < finalUpTo; ++stream.finalSent)
        tokens.append(QJsonObject{{QStringLiteral("text"), options_.words[stream.finalSent]},
                                  {QStringLiteral("is_final"), true},
                                  {QStringLiteral("speaker"), options_.speaker}});
    if (!finishAll && stream.heard > stream.finalSent)
        tokens.append(QJsonObject{{QStringLiteral("text"), options_.words[stream.heard - 1]},
                                  {QStringLiteral("is_final"), false},
                                  {QStringLiteral("speaker"), options_.speaker}});
    if (!marker.isEmpty())
        tokens.append(QJsonObject{{QStringLiteral("text"), QString::fromLatin1(marker)}, {QStringLiteral("is_final"), true}});
    const QJsonObject message{{QStringLiteral("tokens"), tokens},
                              {QStringLiteral("final_audio_proc_ms"), 0},
                              {QStringLiteral("total_audio_proc_ms"), int(stream.bytes / 32)}};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}
