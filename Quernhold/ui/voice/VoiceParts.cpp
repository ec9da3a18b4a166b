/*
 * Connects the interfaces of a conversation's parts to the real audio engine, speech clients, turn
 * detector and model client. Each adapter owns the object it forwards to, so both live and die
 * together. The factory keeps the device maker and the endpoints, and builds a new part on each
 * request, taking credentials from the session it is given.
 */
#include "VoiceParts.h"

#include "voice/AudioDevices.h"
#include "voice/EchoCanceller.h"
#include "voice/TurnDetector.h"
#include "voice/VoiceAudio.h"

namespace {

class EngineAudio final : public VoiceParts::Audio {
public:
    // The engine takes ownership of the devices and is given its echo canceller here, so neither
    // can be changed on an existing part.
    explicit EngineAudio(std::unique_ptr<AudioDevices> devices)
        : engine_(std::move(devices), EchoCanceller::make(QStringLiteral("webrtc")))
    {
    }
    void setMicReceiver(std::function<void(const QByteArray &)> receiver) override
    {
        // A plain assignment without a lock, which is why the receiver has to be in place before
        // the audio thread starts calling it.
        engine_.onMicAudio = std::move(receiver);
    }
    void start() override { engine_.start(); }
    void stop() override { engine_.stop(); }
    double userLevel() const override { return engine_.userLevel(); }
    double botLevel() const override { return engine_.botLevel(); }
    int queued() const override { return engine_.queued(); }
    void enqueue(const QByteArray &samples, std::function<void(double)> onPlayed) override
    {
        engine_.enqueue(samples, std::move(onPlayed));
    }
    void flush() override { engine_.flush(); }

private:
    VoiceAudio engine_;
};

// Key and model are read from the session at construction, so a new session needs a new object.
class ServiceSpeechToText final : public VoiceParts::SpeechToText {
public:
    ServiceSpeechToText(const VoiceSession &session, const QUrl &endpoint)
        : client_(session.sonioxKey, session.sonioxModel, endpoint)
    {
    }
    // The channel belongs to the client inside this object. Whoever reads it must keep the object
    // alive, which is why VoiceAgent::listen() takes a shared pointer to the part.
    AsyncChannel<SonioxSTT::Event> &events() override { return client_.events(); }
    void send(const QByteArray &audio) override { client_.send(audio); }
    void finalize() override { client_.finalize(); }
    void close() override { client_.close(); }
    QString status() const override { return client_.status(); }

private:
    SonioxSTT client_;
};

class ServiceTextToSpeech final : public VoiceParts::TextToSpeech {
public:
    ServiceTextToSpeech(const VoiceSession &session, const QUrl &endpoint)
        : client_(session.cartesiaToken, session.cartesiaVersion, session.cartesiaModel, session.cartesiaVoice,
                  endpoint)
    {
    }
    AsyncChannel<CartesiaTTS::Event> &events() override { return client_.events(); }
    // The context comes back with the audio and ties it to its sentence. The agent gives each
    // sentence a context of its own and passes true for `final`, as one call holds the whole text.
    void speak(const QString &text, const QString &context, bool final) override
    {
        client_.speak(text, context, final);
    }
    void cancel(const QString &context) override { client_.cancel(context); }
    void close() override { client_.close(); }

private:
    CartesiaTTS client_;
};

// Needs no session and no endpoint. The detector is a direct member, so whatever its construction
// costs is paid when the factory makes this object.
class DetectorTurns final : public VoiceParts::Turns {
public:
    AsyncChannel<TurnEvent> &events() override { return detector_.events(); }
    void send(const QByteArray &audio) override { detector_.send(audio); }
    void close() override { detector_.close(); }

private:
    TurnDetector detector_;
};

class ModelReplies final : public VoiceParts::Replies {
public:
    explicit ModelReplies(const VoiceSession &session) : llm_(session) {}
    QCoro::Task<VoiceLLM::Reply> reply(QJsonArray messages, bool spoken, std::function<void(const QString &)> onText,
                                       CancellationToken token) override
    {
        // Hands on the client's task without being a coroutine itself. The task may use the client
        // until it ends, so the caller has to hold this object meanwhile, as
        // VoiceAgent::runReply() does with its local pointer.
        return llm_.reply(std::move(messages), spoken, std::move(onText), std::move(token));
    }

private:
    VoiceLLM llm_;
};

// Calls the device maker for each microphone probe and again for each engine, so the maker must be
// callable repeatedly and give a separate object each time.
class StandardFactory final : public VoiceParts::Factory {
public:
    StandardFactory(std::function<std::unique_ptr<AudioDevices>()> devices, VoiceEndpoints endpoints)
        : devices_(std::move(devices)), endpoints_(std::move(endpoints))
    {
    }
    bool microphoneAllowed() override
    {
        // The devices are asked again by the engine that uses them; this
        // probe only answers whether the sound server offers a microphone.
        const std::unique_ptr<AudioDevices> probe = devices_();
        // A maker that returns null counts as having no microphone. The probe is destroyed on
        // return, before an engine asks for its own devices.
        return probe && VoiceAudio::requestAccess(*probe);
    }
    std::shared_ptr<VoiceParts::Audio> audio() override { return std::make_shared<EngineAudio>(devices_()); }
    std::shared_ptr<VoiceParts::Turns> turns() override { return std::make_shared<DetectorTurns>(); }
    std::shared_ptr<VoiceParts::SpeechToText> speechToText(const VoiceSession &session) override
    {
        return std::make_shared<ServiceSpeechToText>(session, endpoints_.speechToText);
    }
    std::shared_ptr<VoiceParts::TextToSpeech> textToSpeech(const VoiceSession &session) override
    {
        return std::make_shared<ServiceTextToSpeech>(session, endpoints_.textToSpeech);
    }
    std::shared_ptr<VoiceParts::Replies> replies(const VoiceSession &session) override
    {
        return std::make_shared<ModelReplies>(session);
    }

private:
    std::function<std::unique_ptr<AudioDevices>()> devices_;
    VoiceEndpoints endpoints_;
};

} // namespace

// Stores the maker without calling it: no devices are made until microphoneAllowed() or audio() is
// called.
std::shared_ptr<VoiceParts::Factory> VoiceParts::standard(std::function<std::unique_ptr<AudioDevices>()> devices,
                                                          VoiceEndpoints endpoints)
{
    return std::make_shared<StandardFactory>(std::move(devices), std::move(endpoints));
}
