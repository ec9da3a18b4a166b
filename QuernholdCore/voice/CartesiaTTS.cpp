/*
 * Turns requests to speak into JSON messages on one socket, and the service's JSON replies into
 * events on a channel. The constructor wires the socket's signals to the handlers; speak() and
 * cancel() write, onText() parses what comes back, and the channel carries it to the reader.
 * close() sets closed_ before it closes the socket, so that onEnded() does not report an end that
 * was asked for as a failure.
 */
#include "CartesiaTTS.h"

#include "SpeechSocket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

CartesiaTTS::CartesiaTTS(const QString &token, const QString &version, const QString &model, const QString &voice,
                         const QUrl &endpoint)
    : model_(model), voice_(voice)
{
    QUrl url = endpoint;
    // setQuery() replaces any query the endpoint already had. Both values are percent-encoded so
    // that their own characters cannot split the query: "a&b" travels as "a%26b".
    url.setQuery(QStringLiteral("cartesia_version=") + QString::fromLatin1(QUrl::toPercentEncoding(version))
                 + QStringLiteral("&access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
    socket_ = std::make_unique<SpeechSocket>(url);
    // The socket is also the context object of these connections, as this class is no QObject;
    // they end with the socket, which this object owns.
    QObject::connect(socket_.get(), &SpeechSocket::textReceived, socket_.get(), [this](const QString &text) { onText(text); });
    QObject::connect(socket_.get(), &SpeechSocket::sendFailed, socket_.get(), [this](bool, const QString &why) {
        // The context stays empty because a failed send concerns the connection, not one context.
        // The channel is not finished here; that is left to onEnded(), close() or the destructor.
        events_->push(Event{Event::Kind::failed, {}, {}, {}, why});
    });
    QObject::connect(socket_.get(), &SpeechSocket::ended, socket_.get(), [this] { onEnded(); });
}

CartesiaTTS::~CartesiaTTS()
{
    // Ends the stream also when close() was never called. events_ is declared before socket_ and
    // so is destroyed after it, which keeps the channel there for the handlers as long as the
    // socket exists.
    events_->finish();
}

void CartesiaTTS::speak(const QString &text, const QString &context, bool final)
{
    // "continue" is the opposite of final: the last piece of a context's text goes out with false.
    // The output format must stay in step with Event::samples: 4 bytes a sample at 24,000 samples
    // a second make 96,000 bytes for one second.
    const QJsonObject request{
        {QStringLiteral("transcript"), text},
        {QStringLiteral("continue"), !final},
        {QStringLiteral("context_id"), context},
        {QStringLiteral("model_id"), model_},
        {QStringLiteral("voice"), QJsonObject{{QStringLiteral("mode"), QStringLiteral("id")}, {QStringLiteral("id"), voice_}}},
        {QStringLiteral("output_format"), QJsonObject{{QStringLiteral("container"), QStringLiteral("raw")},
                                                      {QStringLiteral("encoding"), QStringLiteral("pcm_f32le")},
                                                      {QStringLiteral("sample_rate"), 24000}}},
        {QStringLiteral("language"), QStringLiteral("en")},
        {QStringLiteral("add_timestamps"), true},
        {QStringLiteral("use_normalized_timestamps"), false},
        {QStringLiteral("max_buffer_delay_ms"), 0}};
    socket_->sendText(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

void CartesiaTTS::cancel(const QString &context)
{
    // Nothing is taken out of the channel: events of this context that are already queued still
    // reach the reader, who has to pass over them by their id.
    const QJsonObject message{{QStringLiteral("context_id"), context}, {QStringLiteral("cancel"), true}};
    socket_->sendText(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void CartesiaTTS::close()
{
    closed_ = true;
    // The reader's stream ends without waiting for the socket to finish closing. onEnded() and the
    // destructor call finish() again later, so it must bear repeated calls.
    events_->finish();
    socket_->close();
}

QString CartesiaTTS::describe(int refusedStatus, const QString &failureText)
{
    // Tested before the general case, which would otherwise swallow it. A status below 400, such
    // as the 0 that stands for no refusal, falls through to the socket's own text.
    if (refusedStatus == 402)
        return QStringLiteral("Cartesia is out of credits (HTTP 402).");
    if (refusedStatus >= 400)
        return QStringLiteral("Cartesia refused the connection (HTTP %1).").arg(refusedStatus);
    return failureText;
}

void CartesiaTTS::onText(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    const QJsonValue context = message.value(QLatin1String("context_id"));
    const QJsonValue type = message.value(QLatin1String("type"));
    if (!context.isString() || !type.isString())
        return;
    const QString id = context.toString();
    const QString kind = type.toString();
    if (kind == QLatin1String("chunk")) {
        const QJsonValue data = message.value(QLatin1String("data"));
        if (!data.isString())
            return;
        // A chunk is taken whole or not at all. The length test also turns away text without its
        // "=" padding, which the decoder alone can accept.
        auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || data.toString().size() % 4 != 0)
            return;
        events_->push(Event{Event::Kind::audio, id, decoded.decoded, {}, {}});
    } else if (kind == QLatin1String("timestamps")) {
        const QJsonObject stamps = message.value(QLatin1String("word_timestamps")).toObject();
        const QJsonValue wordsValue = stamps.value(QLatin1String("words"));
        const QJsonValue startsValue = stamps.value(QLatin1String("start"));
        QStringList words;
        QList<double> starts;
        // One entry of the wrong type discards its whole list, so that words and starts cannot
        // shift against each other.
        bool wordsOk = wordsValue.isArray(), startsOk = startsValue.isArray();
        for (const QJsonValue &w : wordsValue.toArray())
            wordsOk = wordsOk && w.isString();
        for (const QJsonValue &s : startsValue.toArray())
            startsOk = startsOk && s.isDouble();
        if (wordsOk)
            for (const QJsonValue &w : wordsValue.toArray())
                words << w.toString();
        if (startsOk)
            for (const QJsonValue &s : startsValue.toArray())
                starts << s.toDouble();
        Event event{Event::Kind::words, id, {}, {}, {}};
        // Pairs run to the shorter list: three words with two starts give two pairs. If either
        // list was discarded, the event still goes out, with no words.
        for (qsizetype i = 0; i < std::min(words.size(), starts.size()); ++i)
            event.words.append({words[i], starts[i]});
        events_->push(std::move(event));
    } else if (kind == QLatin1String("done")) {
        events_->push(Event{Event::Kind::done, id, {}, {}, {}});
    } else if (kind == QLatin1String("error")) {
        const QJsonValue error = message.value(QLatin1String("error"));
        // An error that is not a string is reported by the whole message. Only this context is
        // failed; the connection stays open for the others.
        const QString why = error.isString() ? error.toString() : text;
        events_->push(Event{Event::Kind::contextFailed, id, {}, {}, QStringLiteral("Cartesia: ") + SpeechSocket::redacted(why)});
    }
}

void CartesiaTTS::onEnded()
{
    if (!closed_ && !socket_->closedByUs()) {
        // A close with 1000 from the service while the conversation still
        // speaks is as fatal as any other end: without an event the
        // conversation would wait for audio that never comes.
        const QString text = socket_->failureText().isEmpty() && socket_->refusedStatus() == 0
            ? QStringLiteral("Cartesia ended the stream.")
            : describe(socket_->refusedStatus(), socket_->failureText());
        events_->push(Event{Event::Kind::failed, {}, {}, {}, text});
    }
    // Comes after the push, so that the reason is in the channel before its end.
    events_->finish();
}
