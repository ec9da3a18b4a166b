#pragma once

#include "runtime/AsyncChannel.h"
#include "runtime/Cancellation.h"
#include "voice/CartesiaTTS.h"
#include "voice/SonioxSTT.h"
#include "voice/TurnAnalysis.h"
#include "voice/VoiceEndpoints.h"
#include "voice/VoiceLLM.h"
#include "voice/VoiceSession.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QString>

#include <functional>
#include <memory>

class AudioDevices;

// The objects one voice conversation is made of, as the agent uses them: the
// audio engine, the two speech clients, the turn detector and the reply
// stream. The agent makes them through one factory, so that a test can hand
// it parts of its own; the standard factory makes the real ones.
namespace VoiceParts {

class Audio {
public:
    virtual ~Audio() = default;
    // Receives each microphone chunk (16 kHz mono 16-bit), on an audio
    // thread. Set before start().
    virtual void setMicReceiver(std::function<void(const QByteArray &)> receiver) = 0;
    // Throws VoiceError.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual double userLevel() const = 0;
    virtual double botLevel() const = 0;
    // Buffers scheduled and not yet heard.
    virtual int queued() const = 0;
    // `onPlayed` runs on an audio thread, once per heard buffer.
    virtual void enqueue(const QByteArray &samples, std::function<void(double)> onPlayed) = 0;
    virtual void flush() = 0;
};

class SpeechToText {
public:
    virtual ~SpeechToText() = default;
    virtual AsyncChannel<SonioxSTT::Event> &events() = 0;
    // Any thread.
    virtual void send(const QByteArray &audio) = 0;
    virtual void finalize() = 0;
    virtual void close() = 0;
    virtual QString status() const = 0;
};

class TextToSpeech {
public:
    virtual ~TextToSpeech() = default;
    virtual AsyncChannel<CartesiaTTS::Event> &events() = 0;
    virtual void speak(const QString &text, const QString &context, bool final) = 0;
    virtual void cancel(const QString &context) = 0;
    virtual void close() = 0;
};

class Turns {
public:
    virtual ~Turns() = default;
    virtual AsyncChannel<TurnEvent> &events() = 0;
    // Any thread.
    virtual void send(const QByteArray &audio) = 0;
    virtual void close() = 0;
};

class Replies {
public:
    virtual ~Replies() = default;
    // As VoiceLLM::reply: text pieces in order, then the whole reply; throws
    // CancelledError once `token` is cancelled.
    virtual QCoro::Task<VoiceLLM::Reply>
    reply(QJsonArray messages, bool spoken, std::function<void(const QString &)> onText, CancellationToken token) = 0;
};

class Factory {
public:
    virtual ~Factory() = default;
    // Whether a conversation may use the microphone now.
    virtual bool microphoneAllowed() = 0;
    virtual std::shared_ptr<Audio> audio() = 0;
    // Called off the main thread; loads models and may throw.
    virtual std::shared_ptr<Turns> turns() = 0;
    // Each may throw VoiceError.
    virtual std::shared_ptr<SpeechToText> speechToText(const VoiceSession &session) = 0;
    virtual std::shared_ptr<TextToSpeech> textToSpeech(const VoiceSession &session) = 0;
    virtual std::shared_ptr<Replies> replies(const VoiceSession &session) = 0;
};

// The real parts: the engine over the sound devices `devices` makes, the
// speech clients at `endpoints`.
std::shared_ptr<Factory> standard(std::function<std::unique_ptr<AudioDevices>()> devices,
                                  VoiceEndpoints endpoints = VoiceEndpoints::defaults());

} // namespace VoiceParts
