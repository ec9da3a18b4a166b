/*
 * Streams audio to the speech service and turns its JSON token messages into events for one
 * reader. The constructor wires the socket's signals and sends the configuration, which has to
 * precede any audio. onText() gathers final tokens in finalText_ until the end marker hands them
 * over as a finalized event. Whichever of close(), fail() or onEnded() comes first sets ended_,
 * and no event is pushed after that.
 */
#include "SonioxSTT.h"

#include "SpeechSocket.h"

#include "runtime/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Only spaces and tabs count as blank, so a newline is text; an empty string is blank.
bool blank(const QString &text)
{
    for (const QChar c : text)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

// A speaker label in its text form: the number 1 and the string "1" agree.
std::optional<QString> speakerLabel(const QJsonValue &value)
{
    // A missing key arrives as Undefined and gives no label, whereas an explicit null becomes the
    // label "null".
    switch (value.type()) {
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers lose their fraction, so 1.0 becomes "1"; 1.5 stays "1.5".
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray())
                                                               : QJsonDocument(value.toObject()))
                                     .toJson(QJsonDocument::Compact));
    }
}

} // namespace

SonioxSTT::SonioxSTT(const QString &apiKey, const QString &model, const QUrl &endpoint)
{
    // Started before the handlers are connected, since they and status() read elapsed time from
    // it.
    clock_.start();
    socket_ = std::make_unique<SpeechSocket>(endpoint);
    const QJsonObject configuration{{QStringLiteral("api_key"), apiKey},
                                    {QStringLiteral("model"), model},
                                    {QStringLiteral("audio_format"), QStringLiteral("pcm_s16le")},
                                    {QStringLiteral("sample_rate"), 16000},
                                    {QStringLiteral("num_channels"), 1},
                                    {QStringLiteral("language_hints"), QJsonArray{QStringLiteral("en")}},
                                    {QStringLiteral("enable_endpoint_detection"), false},
                                    {QStringLiteral("enable_speaker_diarization"), true}};
    QObject::connect(socket_.get(), &SpeechSocket::textReceived, socket_.get(), [this](const QString &text) { onText(text); });
    QObject::connect(socket_.get(), &SpeechSocket::binaryReceived, socket_.get(), [this](const QByteArray &) {
        const qint64 now = clock_.elapsed();
        health_->withLock([now](Health &h) {
            ++h.messages;
            h.lastMessageMs = now;
        });
    });
    QObject::connect(socket_.get(), &SpeechSocket::sendFailed, socket_.get(), [this](bool binary, const QString &why) {
        // A lost text frame is the configuration or a finalize request, without which the
        // conversation cannot go on, so it is fatal. A lost audio frame is only counted.
        if (!binary) {
            fail(why);
            return;
        }
        // The lambda returns the count before the increment, so only the first failure is logged.
        const int before = health_->withLock([](Health &h) { return h.sendErrors++; });
        if (before == 0)
            Log::error(Log::voice(), "Soniox send failed: %{public}s", why);
    });
    QObject::connect(socket_.get(), &SpeechSocket::ended, socket_.get(), [this] { onEnded(); });
    // The socket holds this frame until it is connected. Being queued first, it also leaves first.
    socket_->sendText(QJsonDocument(configuration).toJson(QJsonDocument::Compact));
}

SonioxSTT::~SonioxSTT()
{
    events_->finish();
}

void SonioxSTT::send(const QByteArray &audio)
{
    socket_->sendBinary(audio);
}

void SonioxSTT::finalize()
{
    socket_->sendText(QByteArrayLiteral(R"({"type": "finalize"})"));
}

void SonioxSTT::close()
{
    // Set before the socket closes, so messages and errors that arrive during the closing
    // handshake produce no events.
    ended_ = true;
    events_->finish();
    socket_->close();
}

QString SonioxSTT::status() const
{
    // Copies the counters under the lock and formats them outside it, giving for example "12
    // messages, last 340 ms ago, 0 failed sends, state 0".
    const Health h = health_->withLock([](const Health &value) { return value; });
    const QString last =
        h.lastMessageMs ? QString::number(clock_.elapsed() - *h.lastMessageMs) + QStringLiteral(" ms ago") : QStringLiteral("never");
    return QString::number(h.messages) + QStringLiteral(" messages, last ") + last + QStringLiteral(", ")
        + QString::number(h.sendErrors) + QStringLiteral(" failed sends, state ") + QString::number(socket_->stateNumber());
}

void SonioxSTT::fail(const QString &text)
{
    if (ended_)
        return;
    // Marks the end before pushing, so only the first failure is reported and it is the last event
    // in the stream.
    ended_ = true;
    events_->push(Event{Event::Kind::failed, text});
    events_->finish();
}

void SonioxSTT::onText(const QString &text)
{
    const qint64 now = clock_.elapsed();
    // Counted before the ended_ test, so status() also reflects messages that are otherwise
    // ignored.
    health_->withLock([now](Health &h) {
        ++h.messages;
        h.lastMessageMs = now;
    });
    if (ended_)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    if (const QJsonValue error = message.value(QLatin1String("error_message")); error.isString()) {
        fail(QStringLiteral("Soniox: ") + SpeechSocket::redacted(error.toString()));
        return;
    }
    // Lives for one message only: words that are not yet final are replaced by the next message's,
    // while final ones accumulate in finalText_.
    QString provisional;
    for (const QJsonValue &value : message.value(QLatin1String("tokens")).toArray()) {
        const QJsonObject token = value.toObject();
        const QString tokenText = token.value(QLatin1String("text")).toString();
        const bool isFinal = token.value(QLatin1String("is_final")).toBool(false);
        const std::optional<QString> speaker = speakerLabel(token.value(QLatin1String("speaker")));
        // The first labelled speaker with a final, non-blank token becomes the user and stays so
        // for the whole connection.
        if (!userSpeaker_ && isFinal && speaker && !blank(tokenText)) {
            userSpeaker_ = speaker;
            Log::debug(Log::voice(), "Soniox: speaker %{public}s is the user", *speaker);
        }
        // Tested before the speaker filter, so the marker is never dropped with another speaker's
        // tokens. The event is pushed even when finalText_ is empty, so a turn without words is
        // answered too.
        if (tokenText == QLatin1String("<fin>")) {
            if (droppedTokens_ > 0)
                Log::debug(Log::voice(), "Soniox: dropped %ld tokens from other speakers", qint64(droppedTokens_));
            droppedTokens_ = 0;
            events_->push(Event{Event::Kind::finalized, finalText_});
            finalText_.clear();
            continue;
        }
        // Drops a token only when both labels are known and differ: with user "1", a token from
        // "2" goes and an unlabelled one stays. Provisional tokens are not counted, as they may
        // come again.
        if (speaker && userSpeaker_ && *speaker != *userSpeaker_) {
            if (isFinal)
                ++droppedTokens_;
            continue;
        }
        (isFinal ? finalText_ : provisional) += tokenText;
    }
    // Carries the whole text since the last marker, not the difference: final "Hello " and
    // provisional "wor" give "Hello wor".
    const QString joined = finalText_ + provisional;
    if (!blank(joined))
        events_->push(Event{Event::Kind::words, joined});
    // Checked after the tokens, so the last words reach the reader before the failure.
    if (const QJsonValue finished = message.value(QLatin1String("finished")); finished.isBool() && finished.toBool()) {
        // The service has ended the stream while the conversation still
        // listens: without an event the conversation would go deaf.
        fail(QStringLiteral("Soniox ended the stream."));
    }
}

void SonioxSTT::onEnded()
{
    Log::error(Log::voice(), "Soniox closed: code %ld, %{public}s, %{public}s", qint64(socket_->closeCode()),
               socket_->closeReason(), socket_->failureText());
    if (socket_->closedByUs() || ended_) {
        ended_ = true;
        events_->finish();
        return;
    }
    // A close with 1000 from the service while the conversation still
    // listens is as fatal as any other end.
    fail(socket_->failureText().isEmpty() ? QStringLiteral("Soniox ended the stream.") : socket_->failureText());
}
