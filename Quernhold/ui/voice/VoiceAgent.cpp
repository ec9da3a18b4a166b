/*
 * Runs one spoken conversation at a time: it joins microphone, speech-to-text, turn detection,
 * speech output and replies, and turns their events into user turns. start() launches run(), which
 * awaits connect(); connect() starts a listener per event stream, and the handle() overloads
 * collect words until endTurnIfReady() passes the text to userTurn(). run(), connect(), the
 * listeners and the idle timer compare their conversation number with conversation_ after waiting,
 * so work left from an ended conversation drops out. close(), the idle timer and fail() end it
 * through teardown(), which releases the parts and clears the turn state.
 */
#include "VoiceAgent.h"

#include "ui/kit/AppSettings.h"

#include "account/AppConfig.h"
#include "runtime/Clock.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "runtime/WorkerThread.h"
#include "voice/FileAudioDevices.h"
#include "voice/MicSink.h"
#include "voice/VoiceAudio.h"
#include "voice/VoiceError.h"
#include "voice/qtaudio/QtAudioDevices.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// All four are seconds. The first keeps the microphone open after the key goes up, the second
// limits how long an ended turn waits for its final words.
constexpr double talkEndDelay = 0.3;
constexpr double finalizationDelay = 2.0;
constexpr double idleDelay = 120.0;
constexpr double errorCueDelay = 0.45;

QString microphoneRefused()
{
    return QStringLiteral("Quernhold can't use the microphone. Allow it in system settings, Privacy, Microphone.");
}

// Stops an engine kept for the error cue once the cue has played; nothing
// cancels it.
QCoro::Task<void> stopLater(Clock &clock, std::shared_ptr<VoiceParts::Audio> audio)
{
    try {
        co_await clock.sleep(errorCueDelay, {});
    } catch (...) {
    }
    // Reached even when the sleep throws, so the engine does not keep running.
    audio->stop();
}

} // namespace

VoiceAgent::VoiceAgent(QObject *parent)
    : VoiceAgent(VoiceParts::standard(systemDevices(), VoiceEndpoints::fromBundle(BundleInfo::main())), Clock::system(),
                 parent)
{
}

std::function<std::unique_ptr<AudioDevices>()> VoiceAgent::systemDevices()
{
    // A machine without a sound card (the test machines) speaks and hears
    // through WAV files in the folder QUERNHOLD_VOICE_AUDIO_DIR names.
    const QString folder = qEnvironmentVariable("QUERNHOLD_VOICE_AUDIO_DIR");
    // A variable that is unset or names no existing folder falls through to the real devices.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return [folder]() -> std::unique_ptr<AudioDevices> { return std::make_unique<FileAudioDevices>(folder); };
    return []() -> std::unique_ptr<AudioDevices> { return std::make_unique<QtAudioDevices>(); };
}

VoiceAgent::VoiceAgent(std::shared_ptr<VoiceParts::Factory> parts, Clock &clock, QObject *parent)
    : QObject(parent), parts_(std::move(parts)), clock_(clock), anchor_(std::make_shared<VoiceAgent *>(this))
{
}

VoiceAgent::~VoiceAgent()
{
    // The tasks of a conversation hold the agent only weakly; ending them here
    // leaves no microphone, socket or timer running for an agent that is gone.
    anchor_.reset();
    connecting_.cancel();
    // A run() or connect() still waiting compares its number with this one and leaves.
    ++conversation_;
    // teardown() changes observable properties; blocked signals keep observers from being called
    // on an object that is being destroyed.
    QSignalBlocker blocker(this);
    teardown();
}

// Tasks.

void VoiceAgent::launchInto(Job &slot, std::function<QCoro::Task<void>(CancellationToken)> body)
{
    // The slot is filled before the body starts, because a QCoro task runs at once up to its first
    // wait and may cancel or clear this very slot. runJob() gets its own copies of both pointers,
    // so that does no harm. Callers that restart a timer cancel the old job first.
    slot = Job{std::make_shared<CancellationSource>(), std::make_shared<Completion<void>>()};
    runJob(std::move(body), slot.source, slot.finished);
}

// The parameters are taken by value so that they live in the coroutine's frame for as long as the
// body runs. An exception ends only this task: it is logged and does not reach fail(), and
// `finished` is set either way.
QCoro::Task<void> VoiceAgent::runJob(std::function<QCoro::Task<void>(CancellationToken)> body,
                                     std::shared_ptr<CancellationSource> source,
                                     std::shared_ptr<Completion<void>> finished)
{
    try {
        co_await body(source->token());
    } catch (...) {
        detail::logTaskFailure(Log::voice(), QStringLiteral("A voice task"), std::current_exception());
    }
    finished->set();
}

// Observable properties: each tells its observers only of a real change.

void VoiceAgent::setState(State state)
{
    if (state_ == state)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

void VoiceAgent::setTranscript(const QString &text)
{
    if (transcript_ == text)
        return;
    transcript_ = text;
    emit transcriptChanged();
}

void VoiceAgent::setReplyText(const QString &text)
{
    if (replyText_ == text)
        return;
    replyText_ = text;
    emit replyTextChanged();
}

void VoiceAgent::setWorking(bool working)
{
    if (isWorking_ == working)
        return;
    isWorking_ = working;
    emit isWorkingChanged();
}

void VoiceAgent::setTalking(bool talking)
{
    if (isTalking_ == talking)
        return;
    isTalking_ = talking;
    emit isTalkingChanged();
}

double VoiceAgent::userLevel() const
{
    // In push-to-talk the engine already runs while the key is up, so the closed gate has to be
    // checked for the level to read zero.
    if ((pushesToTalk_ && !micOpen_->load()) || !audio_)
        return 0;
    return audio_->userLevel();
}

// Starting and connecting.

void VoiceAgent::start(std::optional<QString> asking)
{
    // A call during a conversation does nothing, and its question is dropped.
    if (isActive())
        return;
    const int number = ++conversation_;
    // Set before the launch, because run() may fail before it first waits, and its failed state
    // must not be overwritten by Connecting.
    setState({Phase::Connecting, {}});
    const bool pushes = !AppSettings::shared().voiceHandsFree();
    if (pushesToTalk_ != pushes) {
        pushesToTalk_ = pushes;
        emit pushesToTalkChanged();
    }
    launchInto(connecting_, [this, number, asking](CancellationToken) { return run(number, asking); });
}

// Turns the outcome of connect() into a state. The error is kept until the conversation number has
// been checked, so a failure that belongs to a closed conversation is not shown in the next one.
QCoro::Task<void> VoiceAgent::run(int number, std::optional<QString> asking)
{
    QPointer<VoiceAgent> self(this);
    std::exception_ptr error;
    try {
        co_await connect(number);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || conversation_ != number)
        co_return;
    if (error) {
        fail(describeException(error));
        co_return;
    }
    // A failure reported while connecting has already ended it.
    if (state_.phase != Phase::Connecting)
        co_return;
    setState({Phase::Connected, {}});
    // Starts the idle countdown before the opening question, if there is one, is taken as an
    // ordinary user turn.
    closeWhenIdle();
    if (asking)
        userTurn(*asking);
}

QCoro::Task<void> VoiceAgent::connect(int number)
{
    QPointer<VoiceAgent> self(this);
    if (!sessionProvider_)
        throw VoiceError(QStringLiteral("Voice is not set up."));
    if (!parts_->microphoneAllowed())
        throw VoiceError(microphoneRefused());
    if (conversation_ != number)
        co_return;

    if (pushesToTalk_) {
        // The microphone runs before anything is fetched; the sink holds what
        // it hears until the speech-to-text client exists.
        auto sink = std::make_shared<MicSink>();
        std::shared_ptr<VoiceParts::Audio> audio = parts_->audio();
        // The receiver captures the sink and the shared gate, not the agent, so a late chunk
        // touches no member of an agent that is gone.
        audio->setMicReceiver([sink, open = micOpen_](const QByteArray &chunk) { sink->send(chunk, open->load()); });
        micSink_ = sink;
        // Stored before start(), so that teardown() still finds the engine and stops it if
        // starting throws.
        audio_ = audio;
        audio->start();
        // Marked only after start() has returned: fail() plays its error cue only on an engine
        // that got this far.
        sink->setStarted();
        cue(VoiceCue::wake);
    }

    // The models load on a worker while the credentials are fetched.
    std::shared_ptr<VoiceParts::Factory> parts = parts_;
    const TaskHandle<std::shared_ptr<VoiceParts::Turns>> building(runInPool([parts] { return parts->turns(); }));
    // A local copy, so the provider's callable outlives the wait even if the agent does not.
    const SessionProvider provider = sessionProvider_;
    std::optional<VoiceSession> session;
    std::exception_ptr sessionError;
    try {
        session = co_await provider();
    } catch (...) {
        sessionError = std::current_exception();
    }
    std::shared_ptr<VoiceParts::Turns> turns;
    std::exception_ptr turnsError;
    try {
        // Awaited even when the session has already failed. Both errors are held until the
        // conversation is known to be current, and the session's is reported first.
        turns = co_await building.wait();
    } catch (...) {
        turnsError = std::current_exception();
    }
    if (!self || conversation_ != number)
        co_return;
    if (sessionError)
        std::rethrow_exception(sessionError);
    if (turnsError)
        std::rethrow_exception(turnsError);

    std::shared_ptr<VoiceParts::SpeechToText> stt = parts_->speechToText(*session);
    std::shared_ptr<VoiceParts::TextToSpeech> tts = parts_->textToSpeech(*session);
    speaks_ = true;
    if (pushesToTalk_) {
        if (!micSink_)
            co_return;
        // Hands over the audio held since the microphone started and gives the sink its way to the
        // client for what follows.
        const MicSink::Handed handed = micSink_->attach([stt](const QByteArray &audio) { stt->send(audio); });
        Log::debug(Log::voice(), "Sent %f s of audio held while connecting; dropped %f s", handed.sent, handed.dropped);
    } else {
        std::shared_ptr<VoiceParts::Audio> audio = parts_->audio();
        // Without a key, the turn detector has to hear the same audio as speech-to-text to find
        // where a turn ends. In push-to-talk the microphone feeds speech-to-text only, and
        // talkEndAfter() ends the turn.
        audio->setMicReceiver([stt, turns](const QByteArray &chunk) {
            stt->send(chunk);
            turns->send(chunk);
        });
        audio_ = audio;
    }
    stt_ = stt;
    turns_ = turns;
    tts_ = tts;
    llm_ = parts_->replies(*session);
    history_ = QJsonArray();

    // An event already waiting is handled as its listener starts, and may
    // end the conversation there.
    listeners_.append(Job{});
    launchInto(listeners_.last(), [this, stt, number](CancellationToken token) {
        return listen<SonioxSTT::Event>(stt, number, true, token);
    });
    // teardown() resets stt_, so a difference from the local pointer means the conversation ended
    // inside the launch. Going on would add listeners to a conversation already torn down.
    if (!self || stt_ != stt)
        co_return;
    listeners_.append(Job{});
    // Passed as not a speech service: when the turn detector's stream ends, its listener stops but
    // the conversation goes on.
    launchInto(listeners_.last(), [this, turns, number](CancellationToken token) {
        return listen<TurnEvent>(turns, number, false, token);
    });
    if (!self || stt_ != stt)
        co_return;
    listeners_.append(Job{});
    launchInto(listeners_.last(), [this, tts, number](CancellationToken token) {
        return listen<CartesiaTTS::Event>(tts, number, true, token);
    });
    if (!self || stt_ != stt)
        co_return;

    // Hands-free capture begins only now, with the clients stored and their listeners started.
    if (!pushesToTalk_) {
        audio_->start();
        cue(VoiceCue::wake);
    }
    if (talkEndedEarly_) {
        // The key went up while connecting: the turn ends now, with a little
        // silence so the service hears the speech end.
        talkEndedEarly_ = false;
        micSink_->sendSilence(0.2);
        stt_->finalize();
        turnEnded();
    }
}

// Feeds one part's events to the handle() overload for their type, one at a time and in order. An
// exception from the stream, for instance on cancelling, ends the listener without failing the
// conversation.
template<typename Event, typename Part>
QCoro::Task<void> VoiceAgent::listen(std::shared_ptr<Part> part, int number, bool isSpeechService,
                                     CancellationToken token)
{
    QPointer<VoiceAgent> self(this);
    for (;;) {
        std::optional<Event> event;
        try {
            event = co_await part->events().next(token);
        } catch (...) {
            co_return;
        }
        // Checked before the end of the stream is looked at: teardown() cancels the listeners and
        // then closes the parts, and that must not be reported as a lost service.
        if (!self || token.isCancelled() || conversation_ != number)
            co_return;
        if (!event) {
            // A service whose stream ends without saying why has still gone:
            // the conversation cannot hear or speak any more.
            if (isSpeechService && isActive())
                fail(QStringLiteral("The speech service closed the connection."));
            co_return;
        }
        handle(*event);
    }
}

// Push-to-talk.

void VoiceAgent::startTalking()
{
    // Also works while connecting: the sink then holds the speech until the client exists.
    if (!pushesToTalk_ || !isActive())
        return;
    // A press within 0.3 s of the release cancels the pending end, so the talk carries on as one
    // turn.
    talkEnd_.cancel();
    talkEnd_ = {};
    micOpen_->store(true);
    setTalking(true);
    closeWhenIdle();
    talkEndedEarly_ = false;
    // Takes back an end of turn still waiting for its final words. turnText_ is kept, so words
    // already finalized but not yet answered become the start of this turn.
    turnComplete_ = false;
    wordsFinal_ = false;
    provisional_.clear();
    finalizationTimeout_.cancel();
    finalizationTimeout_ = {};
    interrupt();
}

void VoiceAgent::stopTalking()
{
    // A second release while the delay runs is ignored and does not lengthen it.
    if (!pushesToTalk_ || !micOpen_->load() || talkEnd_)
        return;
    launchInto(talkEnd_, [this](CancellationToken token) { return talkEndAfter(token); });
}

QCoro::Task<void> VoiceAgent::talkEndAfter(CancellationToken token)
{
    QPointer<VoiceAgent> self(this);
    co_await clock_.sleep(talkEndDelay, token);
    if (!self || token.isCancelled())
        co_return;
    // Emptied first, because stopTalking() takes a filled slot to mean that a release is already
    // under way.
    talkEnd_ = {};
    micOpen_->store(false);
    setTalking(false);
    if (stt_) {
        stt_->finalize();
        turnEnded();
    } else {
        // There is no client to finalize yet; connect() reads this flag once it has one and ends
        // the turn there.
        talkEndedEarly_ = true;
    }
}

// The idle close.

void VoiceAgent::closeWhenIdle()
{
    // Each call starts the full delay again: called at 0 s and again at 100 s, the check runs at
    // 220 s.
    idleClose_.cancel();
    const int number = conversation_;
    launchInto(idleClose_, [this, number](CancellationToken token) { return idleCloseAfter(number, token); });
}

QCoro::Task<void> VoiceAgent::idleCloseAfter(int number, CancellationToken token)
{
    QPointer<VoiceAgent> self(this);
    co_await clock_.sleep(idleDelay, token);
    if (!self || token.isCancelled() || conversation_ != number || state_.phase != Phase::Connected)
        co_return;
    // Someone is talking, a reply job is held or a turn is unfinished, so the conversation is not
    // idle and another full delay begins.
    if (isTalking_ || reply_ || !turnText_.isEmpty() || turnComplete_) {
        closeWhenIdle();
        co_return;
    }
    Log::debug(Log::voice(), "No turn for %s: closing", QStringLiteral("120 s"));
    // Raised before teardown(), so that tasks which resume later find their number out of date.
    ++conversation_;
    teardown();
    setState({Phase::Idle, {}});
}

// Ending.

void VoiceAgent::close()
{
    // While connecting, this is what stops the start: run() resumes, sees another number and
    // leaves the Idle state alone.
    ++conversation_;
    teardown();
    setState({Phase::Idle, {}});
}

void VoiceAgent::fail(const QString &message)
{
    Log::error(Log::voice(), "Voice failed: %{public}s", message);
    std::shared_ptr<VoiceParts::Audio> kept;
    if (state_.phase == Phase::Connecting && micSink_ && micSink_->isStarted() && audio_) {
        // A push-to-talk start whose microphone already ran answers with the
        // error cue on its engine, which stops once the cue has played.
        micSink_->close();
        // Moved out of audio_, so teardown() finds no engine to stop and the cue can be heard.
        kept = std::move(audio_);
        cueOn(*kept, VoiceCue::error);
    }
    teardown();
    setState(State::failed(message));
    if (kept)
        spawnDetached(stopLater(clock_, std::move(kept)), Log::voice(), QStringLiteral("Stopping the audio"));
}

// Can run in any phase and more than once, since each part is checked before use and reset after.
// It leaves state_ and conversation_ to its callers. Tasks are cancelled before the parts close,
// so that the listeners do not take the closing for a failure.
void VoiceAgent::teardown()
{
    reply_.cancel();
    reply_ = {};
    idleClose_.cancel();
    idleClose_ = {};
    for (const Job &listener : std::as_const(listeners_))
        listener.cancel();
    listeners_.clear();
    if (stt_)
        stt_->close();
    if (turns_)
        turns_->close();
    if (tts_)
        tts_->close();
    if (audio_)
        audio_->stop();
    stt_.reset();
    turns_.reset();
    turnText_.clear();
    provisional_.clear();
    turnComplete_ = false;
    wordsFinal_ = false;
    finalizationTimeout_.cancel();
    finalizationTimeout_ = {};
    talkEnd_.cancel();
    talkEnd_ = {};
    talkEndedEarly_ = false;
    if (micSink_)
        micSink_->close();
    micSink_.reset();
    // The gate is closed rather than replaced, because microphone receivers share this same
    // object.
    micOpen_->store(false);
    setTalking(false);
    tts_.reset();
    audio_.reset();
    llm_.reset();
    speech_.reset();
    liveContexts_.clear();
    history_ = QJsonArray();
    setTranscript({});
    setReplyText({});
    setWorking(false);
}

void VoiceAgent::cue(VoiceCue kind)
{
    if (audio_)
        cueOn(*audio_, kind);
}

// Queues the cue in pieces of at most one buffer: a cue of two and a half buffers becomes three
// pieces, the last half as long. A cue missing from the cache is silently skipped.
void VoiceAgent::cueOn(VoiceParts::Audio &audio, VoiceCue kind)
{
    const auto &cache = VoiceCues::cache();
    const auto found = cache.constFind(kind);
    if (found == cache.constEnd())
        return;
    constexpr qsizetype bufferBytes = VoiceAudio::pieceFrames * VoiceSpeech::bytesPerFrame;
    for (qsizetype at = 0; at < found->size(); at += bufferBytes)
        audio.enqueue(found->mid(at, bufferBytes), {});
}

// Turn taking.

void VoiceAgent::handle(const SonioxSTT::Event &event)
{
    switch (event.kind) {
    case SonioxSTT::Event::Kind::words: {
        Log::debug(Log::voice(), "Hearing %ld characters", qint64(VoiceSpeech::characterCount(event.text)));
        // These words replace the previous provisional ones, while finalized text is appended.
        // With "Read the " in turnText_, "mail" and then "mail today" show "Read the mail" and
        // then "Read the mail today".
        provisional_ = event.text;
        setTranscript(turnText_ + event.text);
        wordsFinal_ = false;
        static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
        // Counts the whole transcript of the turn, so the third word silences a reply: "stop the"
        // lets it play on, "stop the music" does not.
        if (transcript_.split(whitespace, Qt::SkipEmptyParts).size() > 2)
            interrupt();
        break;
    }
    case SonioxSTT::Event::Kind::finalized:
        Log::debug(Log::voice(), "Soniox finalized %ld characters", qint64(VoiceSpeech::characterCount(event.text)));
        // The service has caught up. If the end of the turn was already reported, the turn is
        // taken here; otherwise the text waits in turnText_.
        wordsFinal_ = true;
        provisional_.clear();
        turnText_ += event.text;
        setTranscript(turnText_);
        endTurnIfReady();
        break;
    case SonioxSTT::Event::Kind::failed:
        fail(event.text);
        break;
    }
}

void VoiceAgent::handle(const TurnEvent &event)
{
    switch (event.kind) {
    case TurnEvent::Kind::speechStopped:
        Log::debug(Log::voice(), "Speech stopped, Smart Turn %f", double(event.probability));
        // Asks for the final words at every pause, before it is known whether the turn is over, so
        // they may already be there when it ends.
        if (stt_)
            stt_->finalize();
        break;
    case TurnEvent::Kind::speechStarted:
        Log::debug(Log::voice(), "Speech started");
        // The user went on speaking, so an end still waiting for its words is withdrawn. turnText_
        // stays, and the new words are added to it.
        turnComplete_ = false;
        wordsFinal_ = false;
        finalizationTimeout_.cancel();
        finalizationTimeout_ = {};
        break;
    case TurnEvent::Kind::turnEnded:
        turnEnded();
        break;
    }
}

void VoiceAgent::handle(const CartesiaTTS::Event &event)
{
    switch (event.kind) {
    case CartesiaTTS::Event::Kind::audio:
        audioArrived(event.context, event.samples);
        break;
    case CartesiaTTS::Event::Kind::words:
        if (speech_) {
            if (VoiceSpeech::Segment *segment = speech_->segment(event.context))
                segment->words.append(event.words);
        }
        break;
    case CartesiaTTS::Event::Kind::done:
        liveContexts_.remove(event.context);
        if (speech_) {
            // The segment may be missing, as contexts can outlast the speech they belonged to.
            if (VoiceSpeech::Segment *segment = speech_->segment(event.context))
                segment->done = true;
        }
        playHeldAudio();
        break;
    case CartesiaTTS::Event::Kind::contextFailed:
        // interrupt() clears this set, so an error for a context it cancelled is ignored here.
        if (!liveContexts_.remove(event.context))
            break;
        Log::error(Log::voice(), "Speech failed: %{public}s", event.text);
        if (speech_) {
            // A failed segment counts as finished, so one lost piece of speech does not end the
            // conversation, unlike `failed` below.
            if (VoiceSpeech::Segment *segment = speech_->segment(event.context))
                segment->done = true;
        }
        playHeldAudio();
        break;
    case CartesiaTTS::Event::Kind::failed:
        fail(event.text);
        break;
    }
}

void VoiceAgent::turnEnded()
{
    turnComplete_ = true;
    endTurnIfReady();
    // endTurnIfReady() clears the flag when it takes the turn. Still set, it means the final words
    // are outstanding, and the timeout makes sure the turn does not wait for them forever.
    if (!turnComplete_)
        return;
    finalizationTimeout_.cancel();
    launchInto(finalizationTimeout_, [this](CancellationToken token) { return finalizationWait(token); });
}

QCoro::Task<void> VoiceAgent::finalizationWait(CancellationToken token)
{
    QPointer<VoiceAgent> self(this);
    co_await clock_.sleep(finalizationDelay, token);
    if (!self || token.isCancelled() || !turnComplete_)
        co_return;
    Log::error(Log::voice(), "Soniox did not finalize the turn in time: %{public}s", stt_ ? stt_->status() : QString());
    // Treats what has been heard as final, which lets endTurnIfReady() pass.
    wordsFinal_ = true;
    // Only words heard in this turn may become it: the transcript may still
    // show the turn before, which must not be answered twice.
    if (turnText_.isEmpty())
        turnText_ = provisional_;
    endTurnIfReady();
}

// Needs both signals, the end of the turn and the final words, and is called after either, so
// their order does not matter. A turn with only blank text is cleared without an answer.
void VoiceAgent::endTurnIfReady()
{
    if (!turnComplete_ || !wordsFinal_)
        return;
    const QString text = turnText_.trimmed();
    // Cleared before userTurn(), so the same words cannot be taken twice and the next turn starts
    // empty.
    turnText_.clear();
    provisional_.clear();
    turnComplete_ = false;
    finalizationTimeout_.cancel();
    finalizationTimeout_ = {};
    if (!text.isEmpty())
        userTurn(text);
}

void VoiceAgent::userTurn(const QString &text)
{
    Log::debug(Log::voice(), "User turn, %ld characters", qint64(VoiceSpeech::characterCount(text)));
    turnStart_ = clock_.now();
    closeWhenIdle();
    // Comes before the cue, because interrupt() flushes the audio queue and would take the cue
    // with it.
    interrupt();
    cue(VoiceCue::heard);
    setReplyText({});
    setWorking(true);
    const int number = conversation_;
    QPointer<VoiceAgent> self(this);
    emit userTurnTaken(++userTurns_);
    // A slot of the signal may have closed the conversation or deleted the agent; no reply may
    // start then.
    if (!self || conversation_ != number)
        return;
    respond(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}});
}

void VoiceAgent::interrupt()
{
    // The cancelled job stays in the slot, so this check makes repeated calls, such as one per
    // words event, do nothing.
    if (!reply_ || reply_.isCancelled())
        return;
    Log::debug(Log::voice(), "Interrupted");
    reply_.cancel();
    if (speech_) {
        // Text not yet spoken and audio held back go first, then the contexts still being
        // synthesized, then the sound already queued, so that no stage refills the next.
        speech_->pending.clear();
        for (VoiceSpeech::Segment &segment : speech_->segments)
            segment.held.clear();
    }
    if (tts_) {
        for (const QString &context : std::as_const(liveContexts_))
            tts_->cancel(context);
    }
    liveContexts_.clear();
    if (audio_)
        audio_->flush();
}
