/*
 * Posts one conversation turn and turns the streamed answer into text pieces and whole tool calls.
 * replyIn() alternates between takeLine(), which empties what has arrived, and waitForData(),
 * which suspends until the network reports something new. throwIfFailed() tells a broken transfer
 * from a normal end. The coroutine shares ownership of State, so the network access it uses
 * outlives the VoiceLLM object if need be.
 */
#include "VoiceLLM.h"

#include "VoiceError.h"

#include "runtime/Completion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Until `reply` has more to read or has finished; aborts it when cancelled.
QCoro::Task<void> waitForData(QNetworkReply &reply, const CancellationToken &token)
{
    // Callers must first see that the reply is unfinished, since a finished one emits no further
    // signal to end the wait. They must also look at the reply again afterwards: a wake-up does
    // not promise a whole line.
    Completion<void> ready;
    const auto a = QObject::connect(&reply, &QIODevice::readyRead, &reply, [ready]() mutable { ready.set(); });
    const auto b = QObject::connect(&reply, &QNetworkReply::finished, &reply, [ready]() mutable { ready.set(); });
    // Headers can arrive before any of the body, and this signal lets the wait for the HTTP status
    // end then.
    const auto c = QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [ready]() mutable { ready.set(); });
    try {
        co_await ready.wait(token);
    } catch (...) {
        // Disconnected before abort(), which itself emits finished() and would otherwise still
        // reach the lambdas.
        QObject::disconnect(a);
        QObject::disconnect(b);
        QObject::disconnect(c);
        reply.abort();
        throw;
    }
    QObject::disconnect(a);
    QObject::disconnect(b);
    QObject::disconnect(c);
}

QByteArray chomp(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray trimSpacesAndTabs(const QByteArray &text)
{
    // The range is half open; text of blanks only leaves from equal to to and gives an empty
    // array.
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.mid(from, to - from);
}

// The next whole line, or the unterminated rest once the body has ended;
// nothing when neither is there yet.
std::optional<QByteArray> takeLine(QNetworkReply &reply)
{
    // Whole lines go first even after the end, so readAll() below only meets a last piece without
    // a newline. A blank line comes back as an empty array, which is not the same as nullopt.
    if (reply.canReadLine())
        return chomp(reply.readLine());
    if (reply.isFinished() && reply.bytesAvailable() > 0)
        return chomp(reply.readAll());
    return std::nullopt;
}

// A reply that ended with an error we did not cause by cancelling: the
// transport failed. Qt ends a transfer that stalled past its time-out as
// "cancelled" too, which must not pass for the end of the answer.
void throwIfFailed(const QNetworkReply &reply, const CancellationToken &token)
{
    const int error = reply.error();
    // Errors Qt derives from the answer's HTTP status (content and server
    // errors): the status is judged on its own.
    const bool fromStatus = (error > 200 && error < 300) || (error > 400 && error < 500);
    if (error == QNetworkReply::NoError || fromStatus)
        return;
    // Our own cancelling also leaves OperationCanceledError, so the token is asked first; only if
    // it was not cancelled does that code mean a stalled transfer.
    token.throwIfCancelled();
    if (reply.error() == QNetworkReply::OperationCanceledError)
        throw CloudError::transport(QStringLiteral("The reply stopped arriving and timed out."));
    throw CloudError::transport(reply.errorString());
}

// Deleter for the reply: leaving replyIn() early, by an exception or after "[DONE]", stops the
// transfer. deleteLater() is used because a reply must not be deleted from within its own signals.
struct AbortReply {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

struct VoiceLLM::State {
    State(VoiceSession session, std::chrono::milliseconds transferTimeout)
        : session(std::move(session)), transferTimeout(transferTimeout)
    {
    }

    const VoiceSession session;
    const std::chrono::milliseconds transferTimeout;
    QNetworkAccessManager network;
    // Cancelled when the object goes.
    CancellationSource ended;
};

VoiceLLM::VoiceLLM(VoiceSession session, std::chrono::milliseconds transferTimeout)
    : state_(std::make_shared<State>(std::move(session), transferTimeout))
{
}

VoiceLLM::~VoiceLLM()
{
    // Nothing is waited for here: a running replyIn() keeps its own reference to the state and
    // unwinds through its token.
    state_->ended.cancel();
}

QCoro::Task<VoiceLLM::Reply> VoiceLLM::reply(QJsonArray messages, bool spoken,
                                             std::function<void(const QString &)> onText, CancellationToken token)
{
    return replyIn(state_, std::move(messages), spoken, std::move(onText), std::move(token));
}

QCoro::Task<VoiceLLM::Reply> VoiceLLM::replyIn(std::shared_ptr<State> state, QJsonArray messages, bool spoken,
                                               std::function<void(const QString &)> onText,
                                               CancellationToken caller)
{
    // Cancelled by the caller or by the end of the object.
    CancellationSource cancelling(caller);
    // Declared after `cancelling`, and therefore destroyed before it, because the callback refers
    // to that local.
    const CancellationRegistration ended = state->ended.token().onCancel([&cancelling] { cancelling.cancel(); });
    const CancellationToken token = cancelling.token();
    CloudClient::PreparedRequest prepared = co_await state->session.replyRequest();
    // The object or the caller may have cancelled while the request was being prepared; nothing is
    // sent then.
    token.throwIfCancelled();
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("spoken"), spoken}, {QStringLiteral("messages"), messages}})
            .toJson(QJsonDocument::Compact);
    QNetworkRequest request = prepared.request;
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(state->transferTimeout.count()));
    std::unique_ptr<QNetworkReply, AbortReply> reply(state->network.sendCustomRequest(request, prepared.method, body));

    // Until the status is known.
    while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished())
        co_await waitForData(*reply, token);
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Finished without a status normally means a transport failure, which throws here. Otherwise
    // the status counts as 0 and the reply is reported as an HTTP failure below.
    if (!statusValue.isValid())
        throwIfFailed(*reply, token);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;

    if (status != 200) {
        QString text;
        // Collects the error body for the message, joining lines without their breaks, and stops
        // reading once 501 UTF-16 units are there. If the transfer itself breaks first, the
        // transport error is thrown instead.
        while (text.size() < 501) {
            if (auto line = takeLine(*reply)) {
                text += QString::fromUtf8(*line);
                continue;
            }
            if (reply->isFinished()) {
                throwIfFailed(*reply, token);
                break;
            }
            co_await waitForData(*reply, token);
        }
        throw VoiceError(QStringLiteral("The LLM answered HTTP ") + QString::number(status) + QStringLiteral(": ") + text);
    }

    Reply result;
    // Keyed by stream index and sorted by QMap, so values() gives the calls in ascending order
    // however their fragments were interleaved.
    QMap<qint64, ToolCall> calls;
    for (;;) {
        std::optional<QByteArray> line = takeLine(*reply);
        if (!line) {
            if (reply->isFinished()) {
                // Reached only when every buffered line has been used. An answer that closes
                // without "[DONE]" is accepted as complete, while a broken transfer throws,
                // although its earlier pieces have already gone to onText.
                throwIfFailed(*reply, token);
                break;
            }
            co_await waitForData(*reply, token);
            continue;
        }
        // Several lines may be buffered and taken without any wait in between, so cancelling is
        // checked for each line before its text can reach onText.
        token.throwIfCancelled();
        // Blank separators and other event-stream fields are skipped.
        if (!line->startsWith("data:"))
            continue;
        // The space after the colon is optional: "data: {}" and "data:{}" give the same payload.
        const QByteArray payload = trimSpacesAndTabs(line->mid(5));
        if (payload == "[DONE]")
            break;
        QJsonParseError error;
        const QJsonDocument chunk = QJsonDocument::fromJson(payload, &error);
        if (error.error != QJsonParseError::NoError || !chunk.isObject())
            continue;
        const QJsonArray choices = chunk.object().value(QLatin1String("choices")).toArray();
        if (choices.isEmpty() || !choices.first().isObject())
            continue;
        const QJsonValue deltaValue = choices.first().toObject().value(QLatin1String("delta"));
        if (!deltaValue.isObject())
            continue;
        const QJsonObject delta = deltaValue.toObject();
        const QJsonValue content = delta.value(QLatin1String("content"));
        if (content.isString() && !content.toString().isEmpty()) {
            result.text += content.toString();
            if (onText)
                onText(content.toString());
        }
        for (const QJsonValue &fragmentValue : delta.value(QLatin1String("tool_calls")).toArray()) {
            const QJsonObject fragment = fragmentValue.toObject();
            const QJsonValue indexValue = fragment.value(QLatin1String("index"));
            const double number = indexValue.toDouble();
            // A missing, non-numeric or fractional index counts as 0: 2 stays 2, 1.5 becomes 0.
            const qint64 index = indexValue.isDouble() && number == double(qint64(number)) ? qint64(number) : 0;
            // The first fragment of an index creates the call and later ones append to it:
            // arguments "{\"a\":" and then "1}" become {"a":1}. Fragments without an id or a name
            // leave those as they are.
            ToolCall &call = calls[index];
            if (const QJsonValue id = fragment.value(QLatin1String("id")); id.isString())
                call.id += id.toString();
            const QJsonObject function = fragment.value(QLatin1String("function")).toObject();
            if (const QJsonValue name = function.value(QLatin1String("name")); name.isString())
                call.name += name.toString();
            if (const QJsonValue arguments = function.value(QLatin1String("arguments")); arguments.isString())
                call.arguments += arguments.toString();
        }
    }
    // A cancel during the last line must still end in CancelledError and not in a complete reply.
    token.throwIfCancelled();
    result.toolCalls = calls.values();
    co_return result;
}
