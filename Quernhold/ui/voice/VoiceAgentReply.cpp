/*
 * Answers one user turn. respond() starts a task that waits for the previous reply, replyTask()
 * puts the user's message into the history, and runReply() asks the model, shows and speaks the
 * text as it streams, runs the requested tools and asks again with their results until a pass
 * requests none. The history, the speech state and the reply slot are shared with the rest of the
 * agent, so code resuming from a wait checks that the agent exists and the conversation number is
 * unchanged before it touches them.
 */
#include "VoiceAgent.h"

#include "runtime/Clock.h"
#include "runtime/Log.h"

#include <QJsonDocument>

namespace {

// Requests one user turn may make.
constexpr int maxPasses = 8;

const QString apology = QStringLiteral("Sorry, that didn't work.");

// Text that is empty, malformed or not a JSON object becomes an empty object, so the tool still
// runs and the model still gets a result for its call.
QJsonObject parsedArguments(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// Truncates toward zero: 0.0159 s gives 15.
qint64 milliseconds(double seconds)
{
    return qint64(seconds * 1000);
}

} // namespace

void VoiceAgent::respond(QJsonObject message)
{
    const int id = ++replyID_;
    const int number = conversation_;
    // Copied before launchInto() fills the slot with the new job, which would otherwise lose the
    // one to wait for.
    const Job previous = reply_;
    launchInto(reply_, [this, message, id, number, previous](CancellationToken token) {
        return replyTask(message, id, number, previous, token);
    });
}

QCoro::Task<void> VoiceAgent::replyTask(QJsonObject message, int id, int number, Job previous, CancellationToken token)
{
    QPointer<VoiceAgent> self(this);
    // The interrupted reply records what was heard of it before this turn
    // goes into the history.
    if (previous)
        co_await previous.finished->wait();
    if (!self || conversation_ != number)
        co_return;
    // Recorded even when this reply was cancelled while it waited, so the next request still
    // contains what the user said.
    history_.append(message);
    if (!token.isCancelled())
        co_await runReply(number, token);
    if (!self || conversation_ != number)
        co_return;
    // A newer respond() has already put its own job into the slot. If reply 3 ends after reply 4
    // was started, clearing here would drop job 4 and could close the conversation under it.
    if (replyID_ == id) {
        reply_ = {};
        closeWhenIdle();
    }
}

QCoro::Task<void> VoiceAgent::runReply(int number, CancellationToken token)
{
    QPointer<VoiceAgent> self(this);
    if (!llm_)
        co_return;
    // The local pointer keeps the model client alive through the waits below, even if the member
    // is reset meanwhile.
    const std::shared_ptr<VoiceParts::Replies> llm = llm_;
    speech_ = VoiceSpeech::Speech();
    for (int pass = 0;; ++pass) {
        const double passStart = clock_.now();
        std::optional<double> firstText;
        QString streamed;
        VoiceSpeech::Sentences sentences;
        const auto onText = [&, self](const QString &chunk) {
            if (!self)
                return;
            if (!firstText)
                firstText = clock_.now() - passStart;
            // Without speech the delay of a turn is measured to its first text; with speech,
            // play() measures it to the first audio. Resetting the start makes it count once per
            // turn.
            if (!speaks_ && turnStart_) {
                Log::debug(Log::voice(), "First text %ld ms after the turn", milliseconds(clock_.now() - *turnStart_));
                turnStart_.reset();
            }
            streamed += chunk;
            show(chunk);
            if (speaks_) {
                for (const QString &sentence : sentences.add(chunk))
                    say(sentence);
            }
        };

        VoiceLLM::Reply reply;
        std::exception_ptr error;
        try {
            reply = co_await llm->reply(history_, speaks_, onText, token);
        } catch (...) {
            // Kept for later, because both ways of handling it use members that are gone if the
            // agent was destroyed during the request.
            error = std::current_exception();
        }
        if (!self || conversation_ != number)
            co_return;
        if (error) {
            if (token.isCancelled() || isCancellation(error))
                recordInterrupted(streamed);
            else
                replyFailed(error);
            co_return;
        }
        Log::debug(Log::voice(), "LLM: first text %ld ms, done %ld ms, %ld tool calls",
                   firstText ? milliseconds(*firstText) : qint64(-1), milliseconds(clock_.now() - passStart),
                   qint64(reply.toolCalls.size()));
        // The last words may lack a sentence end, so they are still in the buffer and would never
        // be spoken. Without speech nothing was added to it.
        if (!sentences.buffer.isEmpty())
            say(std::exchange(sentences.buffer, {}));
        // Tells allPlayed() that this pass adds no more sentences; until it is set, the wait for
        // playback cannot succeed.
        if (speech_)
            speech_->written = true;

        if (reply.toolCalls.isEmpty()) {
            setWorking(false);
            try {
                co_await waitUntilPlayed(token);
            } catch (...) {
                error = std::current_exception();
            }
            if (!self || conversation_ != number)
                co_return;
            // Cut short while being spoken: the history gets the part that was heard instead of
            // the whole text appended below.
            if (error) {
                recordInterrupted(streamed);
                co_return;
            }
            Log::debug(Log::voice(), "Reply done, %ld characters, %f s spoken",
                       qint64(VoiceSpeech::characterCount(reply.text)), speech_ ? speech_->played() : 0.0);
            history_.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                        {QStringLiteral("content"), reply.text}});
            if (!speaks_)
                cue(reply.text.trimmed().endsWith(u'?') ? VoiceCue::question : VoiceCue::done);
            co_return;
        }

        // What the model said before its tools is heard while they run.
        sendDueSentences(true);
        setWorking(true);
        // Calls and results are collected and appended together after the loop. A conversation
        // that ends midway therefore leaves no call in the history without its result, which the
        // next request would need.
        QJsonArray calls;
        QJsonArray results;
        for (const VoiceLLM::ToolCall &call : std::as_const(reply.toolCalls)) {
            Log::debug(Log::voice(), "Tool %{public}s", call.name);
            const QJsonObject arguments = parsedArguments(call.arguments);
            const double started = clock_.now();
            QJsonObject result;
            // A copy, so that replacing the handler while a tool runs does not destroy the
            // function object its coroutine may still use.
            if (const ToolHandler handler = toolHandler_) {
                try {
                    result = co_await handler(call.name, arguments);
                } catch (...) {
                    // A tool reports its failures as results; one that throws
                    // anyway still answers the model, which must hear back.
                    result = QJsonObject{{QStringLiteral("error"), QStringLiteral("The tool failed.")}};
                }
                if (!self || conversation_ != number)
                    co_return;
            } else {
                result = QJsonObject{{QStringLiteral("error"), QStringLiteral("Tools are not available.")}};
            }
            Log::debug(Log::voice(), "Tool %{public}s took %ld ms", call.name, milliseconds(clock_.now() - started));
            calls.append(
                QJsonObject{{QStringLiteral("id"), call.id},
                            {QStringLiteral("type"), QStringLiteral("function")},
                            {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), call.name},
                                                                     {QStringLiteral("arguments"), call.arguments}}}});
            results.append(QJsonObject{
                {QStringLiteral("role"), QStringLiteral("tool")},
                {QStringLiteral("tool_call_id"), call.id},
                {QStringLiteral("content"), QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact))}});
        }
        history_.append(QJsonObject{
            {QStringLiteral("role"), QStringLiteral("assistant")},
            {QStringLiteral("content"), reply.text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reply.text)},
            {QStringLiteral("tool_calls"), calls}});
        for (const QJsonValue &result : std::as_const(results))
            history_.append(result);
        // Set before the cancellation check, so that recordInterrupted() does not append this
        // pass's text a second time.
        if (speech_)
            speech_->recorded = true;
        if (token.isCancelled()) {
            recordInterrupted(streamed);
            co_return;
        }
        // Passes count from 0, so pass 7 is the eighth and last request. Its tool results stay in
        // the history for the next user turn.
        if (pass == maxPasses - 1) {
            // No further request: the answer so far is over once it has been
            // heard, and the user may still cut it short.
            setWorking(false);
            try {
                co_await waitUntilPlayed(token);
            } catch (...) {
            }
            co_return;
        }
        speech_ = speech_ ? speech_->next() : VoiceSpeech::Speech();
    }
}

void VoiceAgent::recordInterrupted(const QString &streamed)
{
    // With speech, text the user has not heard is left out, so the model does not assume it was
    // said.
    const QString heard = speaks_ ? (speech_ ? speech_->heard() : QString()) : streamed;
    Log::debug(Log::voice(), "Interrupted after %ld characters; %ld sent to speech",
               qint64(VoiceSpeech::characterCount(heard)), qint64(speech_ ? speech_->sentCharacters() : 0));
    if (speech_ && speech_->recorded)
        return;
    if (!heard.isEmpty())
        history_.append(
            QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), heard}});
}

void VoiceAgent::replyFailed(const std::exception_ptr &error)
{
    Log::error(Log::voice(), "Reply failed: %{public}s", describeException(error));
    setWorking(false);
    // The apology follows any text already shown, after a space. It is not added to the history.
    show(replyText_.isEmpty() ? apology : u' ' + apology);
    if (speaks_) {
        say(apology);
        if (speech_)
            speech_->written = true;
    } else {
        cue(VoiceCue::error);
    }
}

void VoiceAgent::show(const QString &text)
{
    QString shown = replyText_;
    // The first text after a tool run continues the earlier text, so a space keeps the two passes
    // from running together.
    if (isWorking_) {
        if (!shown.isEmpty())
            shown += u' ';
        setWorking(false);
    }
    setReplyText(shown + VoiceSpeech::withoutMarkup(text));
}
