/*
 * Turns the sentences of a reply into sound, in order and paced by listening. say() queues a
 * sentence, sendDueSentences() sends it to the speech client as a segment with its own context,
 * and audioArrived() uses that context to play the returned samples or hold them until earlier
 * segments are done. Reports of heard audio return to the main thread through played(), which may
 * send the next sentence.
 */
#include "VoiceAgent.h"

#include "runtime/Clock.h"
#include "runtime/Log.h"

#include <QCoreApplication>
#include <QUuid>

namespace {
// Seconds of speech kept queued ahead of what has been heard.
constexpr double aheadLimit = 2.5;
// After this many seconds waitUntilPlayed() returns normally, so that speech which never finishes
// cannot keep a reply open.
constexpr double playedWaitLimit = 300.0;
constexpr double playedPoll = 0.05;
} // namespace

void VoiceAgent::say(const QString &sentence)
{
    const QString text = VoiceSpeech::withoutMarkup(sentence).trimmed();
    if (text.isEmpty() || reply_.isCancelled())
        return;
    if (speech_)
        speech_->pending.append(text);
    sendDueSentences(false);
}

void VoiceAgent::sendDueSentences(bool all)
{
    while (speech_ && !speech_->pending.isEmpty()) {
        // Compared before the next sentence goes in: the first sentence of a
        // pass always goes at once.
        if (!all && speech_->ahead() >= aheadLimit)
            return;
        VoiceSpeech::Segment segment;
        segment.context = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        segment.text = speech_->pending.takeFirst();
        const int characters = VoiceSpeech::characterCount(segment.text);
        segment.estimate = characters * VoiceSpeech::secondsPerCharacter;
        speech_->segments.append(segment);
        // Registered before speak(), because audioArrived() drops samples whose context is not in
        // this set.
        liveContexts_.insert(segment.context);
        Log::debug(Log::voice(), "Speech %{public}s sent: %ld characters, %f s ahead", segment.context.left(4),
                   qint64(characters), speech_->ahead());
        if (tts_)
            tts_->speak(segment.text, segment.context, true);
    }
}

void VoiceAgent::audioArrived(const QString &context, const QByteArray &samples)
{
    if (!liveContexts_.contains(context))
        return;
    if (speech_) {
        for (qsizetype i = 0; i < speech_->segments.size(); ++i) {
            VoiceSpeech::Segment &segment = speech_->segments[i];
            if (segment.context != context)
                continue;
            segment.received += double(samples.size() / VoiceSpeech::bytesPerFrame) / VoiceSpeech::speechRate;
            // Audio can arrive out of order. If the first segment is done but the second is not,
            // samples of the third are held.
            for (qsizetype earlier = 0; earlier < i; ++earlier) {
                if (!speech_->segments[earlier].done) {
                    segment.held.append(samples);
                    return;
                }
            }
            play(samples, context);
            return;
        }
    }
    play(samples, context);
}

void VoiceAgent::playHeldAudio()
{
    // Releases held audio up to and including the first unfinished segment. With segments done,
    // unfinished, unfinished, the second one's audio plays and the third's stays held.
    for (qsizetype i = 0; speech_ && i < speech_->segments.size(); ++i) {
        const QList<QByteArray> held = std::exchange(speech_->segments[i].held, {});
        const QString context = speech_->segments[i].context;
        const bool done = speech_->segments[i].done;
        for (const QByteArray &chunk : held)
            play(chunk, context);
        if (!done)
            return;
    }
}

void VoiceAgent::play(const QByteArray &samples, const QString &context)
{
    if (!audio_)
        return;
    if (turnStart_) {
        Log::debug(Log::voice(), "First audio %ld ms after the turn", qint64((clock_.now() - *turnStart_) * 1000));
        turnStart_.reset();
    }
    // The report comes on an audio thread; it reaches the agent on the main
    // thread, if the agent is still there.
    const std::weak_ptr<VoiceAgent *> anchor = anchor_;
    audio_->enqueue(samples, [anchor, context](double seconds) {
        // Queued on the application object, so the audio thread never touches the agent. The weak
        // pointer is locked on the main thread, and a report for a departed agent is dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [anchor, context, seconds] {
                if (const std::shared_ptr<VoiceAgent *> agent = anchor.lock())
                    (*agent)->played(seconds, context);
            },
            Qt::QueuedConnection);
    });
}

void VoiceAgent::played(double seconds, const QString &context)
{
    if (speech_) {
        if (VoiceSpeech::Segment *segment = speech_->segment(context))
            segment->played += seconds;
    }
    // Heard audio shortens the lead, which may make room for a waiting sentence even if the
    // report's own segment is no longer known.
    sendDueSentences(false);
}

bool VoiceAgent::allPlayed() const
{
    if (!speech_ || !speech_->written || !speech_->pending.isEmpty())
        return false;
    for (const VoiceSpeech::Segment &segment : speech_->segments) {
        if (!segment.done)
            return false;
    }
    // A finished segment has received its audio, but the engine may still have buffers to play.
    return !audio_ || audio_->queued() <= 0;
}

QCoro::Task<void> VoiceAgent::waitUntilPlayed(CancellationToken token)
{
    QPointer<VoiceAgent> self(this);
    // Nothing was spoken, as in a silent reply, so there is nothing to wait for.
    if (!speech_ || (speech_->segments.isEmpty() && speech_->pending.isEmpty()))
        co_return;
    const double deadline = clock_.now() + playedWaitLimit;
    while (clock_.now() < deadline) {
        if (allPlayed())
            co_return;
        co_await clock_.sleep(playedPoll, token);
        // The loop reads members again, so a destroyed agent must leave here. The exception makes
        // callers treat it like a cancellation.
        if (!self)
            throw CancelledError();
    }
}
