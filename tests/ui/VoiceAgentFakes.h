/*
 * Replaces the audio, speech services, turn events, reply model and credentials of a voice
 * conversation with objects a test steers. Factory builds the parts on request and keeps shared
 * pointers to them, so the test can push events into a part's channel and read what it was sent. A
 * spoken reply runs from a scripted Step in Replies to a request recorded by TextToSpeech; the
 * test answers with audio for that request's context, and Audio::playOut() reports buffers as
 * played. Error fields and the script must be set before the agent asks for the part concerned.
 */
#pragma once

#include "runtime/Completion.h"

#include "runtime/Clock.h"
#include "ui/voice/VoiceAgent.h"
#include "voice/VoiceCue.h"
#include "voice/VoiceError.h"

#include <QJsonDocument>
#include <QMutex>

#include <deque>

// Parts of a voice conversation that a test drives by hand: what the agent
// sends them is recorded, and what they would report is pushed by the test.
namespace VoiceFakes {

// One buffer handed to the player.
struct Buffer {
    QByteArray samples;
    // Empty for a cue; for speech it takes the length of the buffer in seconds.
    std::function<void(double)> onPlayed;
};

class Audio final : public VoiceParts::Audio {
public:
    void setMicReceiver(std::function<void(const QByteArray &)> receiver) override { receiver_ = std::move(receiver); }
    void start() override
    {
        if (startError)
            throw VoiceError(*startError);
        running = true;
    }
    void stop() override
    {
        running = false;
        ++stops;
    }
    double userLevel() const override { return 0.5; }
    double botLevel() const override { return 0; }
    int queued() const override { return int(pending.size()); }
    void enqueue(const QByteArray &samples, std::function<void(double)> onPlayed) override
    {
        // In pieces of at most 2,400 frames, as the engine schedules them.
        for (qsizetype at = 0; at + 4 <= samples.size(); at += 9600) {
            // At four bytes a frame, 9,600 bytes are 2,400 frames or 0.1 s; 24,000 bytes become
            // buffers of 9,600, 9,600 and 4,800. Every piece carries onPlayed, so progress is
            // reported piece by piece. No buffer starts where less than one frame is left, so
            // empty input schedules nothing.
            Buffer buffer{samples.mid(at, 9600), onPlayed};
            scheduled.append(buffer);
            pending.push_back(buffer);
        }
    }
    // Drops what has not played without calling its onPlayed. `scheduled` keeps those buffers, so
    // cues() and speechOrder() still list them.
    void flush() override
    {
        pending.clear();
        ++flushes;
    }

    // The microphone hears `chunk`.
    void hear(const QByteArray &chunk)
    {
        if (receiver_)
            receiver_(chunk);
    }
    // The player finishes its next `count` speech buffers (all with -1),
    // and the cues queued among them.
    void playOut(int count = -1)
    {
        while (!pending.empty()) {
            // A copy, because the report may enqueue or flush and so change `pending`. The buffer
            // is removed first, so queued() no longer counts it during the report.
            const Buffer buffer = pending.front();
            // Only speech uses up the count. With 2, two speech buffers play, cues right after
            // them too, and the third speech buffer stops the loop. -1 counts down from below
            // zero, so it does not stop early.
            if (buffer.onPlayed && count-- == 0)
                return;
            pending.pop_front();
            // A full buffer reports 9,600 / 4 / 24,000 = 0.1 s.
            if (buffer.onPlayed)
                buffer.onPlayed(double(buffer.samples.size() / 4) / 24000.0);
        }
    }
    // The cues among the scheduled buffers, in order: each is the run of
    // buffers without a played report that together hold its samples.
    QList<VoiceCue> cues() const
    {
        QList<VoiceCue> found;
        for (qsizetype i = 0; i < scheduled.size(); ++i) {
            for (VoiceCue cue : allVoiceCues) {
                const QByteArray samples = VoiceCues::cache().value(cue);
                QByteArray joined;
                qsizetype j = i;
                while (j < scheduled.size() && !scheduled[j].onPlayed && joined.size() < samples.size())
                    joined += scheduled[j++].samples;
                // An empty cue must not match: it would join no buffers, i = j - 1 would step back
                // by one, and ++i would return to the same buffer without end. After a real match
                // ++i goes on behind the cue.
                if (!samples.isEmpty() && joined == samples) {
                    found.append(cue);
                    i = j - 1;
                    break;
                }
            }
        }
        return found;
    }
    // The speech buffers scheduled, by their first byte (tests fill each
    // sentence's audio with a byte of its own).
    QByteArray speechOrder() const
    {
        QByteArray order;
        for (const Buffer &buffer : scheduled) {
            // A sentence adds its byte once for each buffer: 0.25 s of audio is three buffers and
            // gives three bytes.
            if (buffer.onPlayed)
                order.append(buffer.samples.at(0));
        }
        return order;
    }

    std::optional<QString> startError;
    bool running = false;
    int stops = 0;
    int flushes = 0;
    QList<Buffer> scheduled;
    std::deque<Buffer> pending;

private:
    std::function<void(const QByteArray &)> receiver_;
};

class SpeechToText final : public VoiceParts::SpeechToText {
public:
    AsyncChannel<SonioxSTT::Event> &events() override { return channel; }
    void send(const QByteArray &audio) override
    {
        // Lets audio arrive on another thread while the test reads. Read it through sentBytes(),
        // which takes the same lock.
        QMutexLocker lock(&mutex);
        sent.append(audio);
    }
    void finalize() override { ++finalizes; }
    void close() override
    {
        closed = true;
        channel.finish();
    }
    QString status() const override { return QStringLiteral("3 messages, last 1200 ms ago, 0 failed sends"); }

    void words(const QString &text) { channel.push({SonioxSTT::Event::Kind::words, text}); }
    void finalized(const QString &text) { channel.push({SonioxSTT::Event::Kind::finalized, text}); }
    void failed(const QString &text) { channel.push({SonioxSTT::Event::Kind::failed, text}); }
    QByteArray sentBytes()
    {
        QMutexLocker lock(&mutex);
        return sent.join();
    }

    AsyncChannel<SonioxSTT::Event> channel;
    QMutex mutex;
    QList<QByteArray> sent;
    int finalizes = 0;
    bool closed = false;
};

class TextToSpeech final : public VoiceParts::TextToSpeech {
public:
    struct Request {
        QString text;
        QString context;
        bool final;
    };
    AsyncChannel<CartesiaTTS::Event> &events() override { return channel; }
    void speak(const QString &text, const QString &context, bool final) override
    {
        requests.append({text, context, final});
    }
    // The call is only noted, so a test can still push audio for a cancelled context.
    void cancel(const QString &context) override { cancelled.append(context); }
    void close() override
    {
        closed = true;
        channel.finish();
    }

    // Sentences count from 0 in the order of the speak() calls. One not yet spoken gives an empty
    // context instead of failing, so let the agent run before pushing audio for it.
    QString context(int sentence) const { return requests.value(sentence).context; }
    // `seconds` of audio for the context of sentence `sentence`, every byte `tag`.
    void audio(int sentence, double seconds, char tag)
    {
        // 0.1 s is 2,400 frames or 9,600 bytes, just one buffer in Audio::enqueue(). The cast
        // comes before the 4, so the audio is whole frames.
        channel.push({CartesiaTTS::Event::Kind::audio,
                      context(sentence),
                      QByteArray(qsizetype(seconds * 24000) * 4, tag),
                      {},
                      {}});
    }
    void words(int sentence, QList<QPair<QString, double>> words)
    {
        // Each number is the second at which the word starts in the sentence's audio.
        channel.push({CartesiaTTS::Event::Kind::words, context(sentence), {}, std::move(words), {}});
    }
    void done(int sentence) { channel.push({CartesiaTTS::Event::Kind::done, context(sentence), {}, {}, {}}); }
    void contextFailed(int sentence)
    {
        channel.push({CartesiaTTS::Event::Kind::contextFailed, context(sentence), {}, {}, QStringLiteral("bad")});
    }
    void failed(const QString &text) { channel.push({CartesiaTTS::Event::Kind::failed, {}, {}, {}, text}); }
    QStringList texts() const
    {
        QStringList out;
        for (const Request &r : requests)
            out.append(r.text);
        return out;
    }

    AsyncChannel<CartesiaTTS::Event> channel;
    QList<Request> requests;
    QStringList cancelled;
    bool closed = false;
};

class Turns final : public VoiceParts::Turns {
public:
    AsyncChannel<TurnEvent> &events() override { return channel; }
    void send(const QByteArray &audio) override
    {
        QMutexLocker lock(&mutex);
        bytes += audio.size();
    }
    void close() override
    {
        closed = true;
        channel.finish();
    }

    AsyncChannel<TurnEvent> channel;
    QMutex mutex;
    qint64 bytes = 0;
    bool closed = false;
};

// The model's answers, one scripted step per request.
class Replies final : public VoiceParts::Replies {
public:
    struct Step {
        QStringList pieces;
        QList<VoiceLLM::ToolCall> calls;
        std::optional<QString> error;
        // Held open after its pieces until the test releases it.
        std::shared_ptr<Completion<void>> gate;
    };

    QCoro::Task<VoiceLLM::Reply> reply(QJsonArray messages, bool spoken, std::function<void(const QString &)> onText,
                                       CancellationToken token) override
    {
        // Noted before anything can throw, so cancelled and failed requests count too.
        requests.append(messages);
        this->spoken = spoken;
        // Copied and taken off at once, so a request that comes while this one waits at its gate
        // gets the next step. With no step left the reply has no text and no calls.
        const Step step = steps.empty() ? Step{} : steps.front();
        if (!steps.empty())
            steps.pop_front();
        VoiceLLM::Reply reply;
        for (const QString &piece : step.pieces) {
            token.throwIfCancelled();
            onText(piece);
            reply.text += piece;
        }
        if (step.gate)
            co_await step.gate->wait(token);
        // Cancellation is checked before the scripted error, so a request cancelled at its gate
        // does not report that error. Text already given to onText is not taken back.
        token.throwIfCancelled();
        if (step.error)
            throw VoiceError(*step.error);
        reply.toolCalls = step.calls;
        co_return reply;
    }

    std::deque<Step> steps;
    QList<QJsonArray> requests;
    bool spoken = false;
};

// Makes the parts above and keeps them for the test to drive.
class Factory final : public VoiceParts::Factory {
public:
    bool microphoneAllowed() override { return microphone; }
    std::shared_ptr<VoiceParts::Audio> audio() override
    {
        auto made = std::make_shared<Audio>();
        made->startError = audioStartError;
        audios.append(made);
        return made;
    }
    std::shared_ptr<VoiceParts::Turns> turns() override
    {
        if (turnsError)
            throw VoiceError(*turnsError);
        auto made = std::make_shared<Turns>();
        QMutexLocker lock(&mutex);
        turnsMade.append(made);
        return made;
    }
    std::shared_ptr<VoiceParts::SpeechToText> speechToText(const VoiceSession &) override
    {
        if (sttError)
            throw VoiceError(*sttError);
        auto made = std::make_shared<SpeechToText>();
        stts.append(made);
        return made;
    }
    std::shared_ptr<VoiceParts::TextToSpeech> textToSpeech(const VoiceSession &) override
    {
        auto made = std::make_shared<TextToSpeech>();
        ttss.append(made);
        return made;
    }
    std::shared_ptr<VoiceParts::Replies> replies(const VoiceSession &) override
    {
        auto made = std::make_shared<Replies>();
        made->steps = std::move(script);
        // A moved-from deque has no promised content, so it is cleared; the next conversation has
        // no script unless the test sets one.
        script = {};
        repliesMade.append(made);
        return made;
    }

    bool microphone = true;
    std::optional<QString> audioStartError;
    std::optional<QString> turnsError;
    std::optional<QString> sttError;
    std::deque<Replies::Step> script; // handed to the next conversation's replies
    // Kept, so a test can read them after the conversation has let go.
    QList<std::shared_ptr<Audio>> audios;
    QMutex mutex;
    QList<std::shared_ptr<Turns>> turnsMade;
    QList<std::shared_ptr<SpeechToText>> stts;
    QList<std::shared_ptr<TextToSpeech>> ttss;
    QList<std::shared_ptr<Replies>> repliesMade;
};

// Credentials handed out when the test says so, or a failure.
struct Sessions {
    std::shared_ptr<Completion<void>> gate; // none: at once
    std::optional<QString> error;
    int asked = 0;

    VoiceAgent::SessionProvider provider()
    {
        return [this]() -> QCoro::Task<VoiceSession> {
            ++asked;
            // Copied before the wait, so the test can set up the next request meanwhile, and the
            // rest of the coroutine does not go through `this`.
            const std::shared_ptr<Completion<void>> waitFor = gate;
            const std::optional<QString> failure = error;
            if (waitFor)
                co_await waitFor->wait();
            if (failure)
                throw VoiceError(*failure);
            co_return VoiceSession{};
        };
    }
};

// `arguments` is raw JSON text passed on unchecked, so a test can hand over broken or non-object
// JSON.
inline VoiceLLM::ToolCall call(const QString &id, const QString &name, const QString &arguments)
{
    return {id, name, arguments};
}

// QJsonObject keeps its keys sorted, so equal contents give equal bytes whatever order the keys
// were added in.
inline QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace VoiceFakes
