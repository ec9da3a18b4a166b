#pragma once

#include "ui/voice/VoiceParts.h"
#include "ui/voice/VoiceSpeech.h"

#include "runtime/Completion.h"
#include "voice/VoiceCue.h"
#include "voice/VoiceSession.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class MicSink;

// The controller of a spoken conversation with the mail assistant. The main
// window owns one for its whole life, installs how credentials are fetched
// and how tools run, and drives it from the keyboard: a conversation starts
// when Space is held, listens, takes each finished user turn, has the model
// answer it (running the tools the model asks for), speaks the answer
// sentence by sentence, and ends by a key, after 120 s without a turn, or on
// a failure. Lives on the main thread; the reply panel and the glow only
// read its properties.
class VoiceAgent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window owns the voice agent.")
    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY stateChanged)
    Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(QString replyText READ replyText NOTIFY replyTextChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool pushesToTalk READ pushesToTalk NOTIFY pushesToTalkChanged)
    Q_PROPERTY(bool isTalking READ isTalking NOTIFY isTalkingChanged)

public:
    enum class Phase { Idle, Connecting, Connected, Failed };
    Q_ENUM(Phase)
    struct State {
        Phase phase = Phase::Idle;
        QString message; // Failed only
        bool operator==(const State &) const = default;
        static State failed(QString message) { return {Phase::Failed, std::move(message)}; }
    };

    using ToolHandler = std::function<QCoro::Task<QJsonObject>(QString name, QJsonObject arguments)>;
    using SessionProvider = std::function<QCoro::Task<VoiceSession>()>;

    // With the computer's sound devices and speech services.
    explicit VoiceAgent(QObject *parent = nullptr);
    // The sound devices a conversation of the application uses.
    static std::function<std::unique_ptr<AudioDevices>()> systemDevices();
    VoiceAgent(std::shared_ptr<VoiceParts::Factory> parts, Clock &clock, QObject *parent = nullptr);
    // Ends a running conversation: nothing of it outlives the agent.
    ~VoiceAgent() override;

    State state() const { return state_; }
    Phase phase() const { return state_.phase; }
    QString failureText() const { return state_.message; }
    // Connecting or connected: the window hands Space and Esc to the agent.
    bool isActive() const { return state_.phase == Phase::Connecting || state_.phase == Phase::Connected; }
    QString transcript() const { return transcript_; }
    QString replyText() const { return replyText_; }
    bool isWorking() const { return isWorking_; }
    bool pushesToTalk() const { return pushesToTalk_; }
    bool isTalking() const { return isTalking_; }
    // The microphone level 0...1 for the glow.
    double userLevel() const;
    // The conversation's audio engine (the glow reads the agent's level).
    const VoiceParts::Audio *audio() const { return audio_.get(); }
    // The conversation so far, as the model is sent it.
    QJsonArray history() const { return history_; }

    void setToolHandler(ToolHandler handler) { toolHandler_ = std::move(handler); }
    void setSessionProvider(SessionProvider provider) { sessionProvider_ = std::move(provider); }

    // Starts a conversation unless one is connecting or connected; a
    // question is answered as if spoken.
    void start(std::optional<QString> asking = std::nullopt);
    // The push-to-talk key went down / up.
    Q_INVOKABLE void startTalking();
    Q_INVOKABLE void stopTalking();
    // Ends the conversation at once.
    Q_INVOKABLE void close();

signals:
    void stateChanged();
    void transcriptChanged();
    void replyTextChanged();
    void isWorkingChanged();
    void pushesToTalkChanged();
    void isTalkingChanged();
    // A user turn was taken and is about to be answered; `number` counts
    // the turns of the agent's life from 1.
    void userTurnTaken(int number);

private:
    // A task of the agent: cancellable, and awaitable by the next reply.
    struct Job {
        std::shared_ptr<CancellationSource> source;
        std::shared_ptr<Completion<void>> finished;
        explicit operator bool() const { return bool(source); }
        bool isCancelled() const { return source && source->isCancelled(); }
        void cancel() const
        {
            if (source)
                source->cancel();
        }
    };
    // Makes `slot` the job before its body starts, so a body that ends at
    // once may clear its own slot.
    void launchInto(Job &slot, std::function<QCoro::Task<void>(CancellationToken)> body);
    static QCoro::Task<void> runJob(std::function<QCoro::Task<void>(CancellationToken)> body,
                                    std::shared_ptr<CancellationSource> source,
                                    std::shared_ptr<Completion<void>> finished);

    void setState(State state);
    void setTranscript(const QString &text);
    void setReplyText(const QString &text);
    void setWorking(bool working);
    void setTalking(bool talking);

    // Lifecycle.
    QCoro::Task<void> run(int number, std::optional<QString> asking);
    QCoro::Task<void> connect(int number);
    void closeWhenIdle();
    QCoro::Task<void> idleCloseAfter(int number, CancellationToken token);
    QCoro::Task<void> talkEndAfter(CancellationToken token);
    void fail(const QString &message);
    void teardown();
    void cue(VoiceCue kind);
    void cueOn(VoiceParts::Audio &audio, VoiceCue kind);
    template<typename Event, typename Part>
    QCoro::Task<void> listen(std::shared_ptr<Part> part, int number, bool isSpeechService, CancellationToken token);

    // Turn taking.
    void handle(const SonioxSTT::Event &event);
    void handle(const TurnEvent &event);
    void handle(const CartesiaTTS::Event &event);
    void turnEnded();
    QCoro::Task<void> finalizationWait(CancellationToken token);
    void endTurnIfReady();
    void userTurn(const QString &text);
    void interrupt();

    // Speech output.
    void say(const QString &sentence);
    void sendDueSentences(bool all);
    void audioArrived(const QString &context, const QByteArray &samples);
    void play(const QByteArray &samples, const QString &context);
    void playHeldAudio();
    void played(double seconds, const QString &context);
    bool allPlayed() const;
    QCoro::Task<void> waitUntilPlayed(CancellationToken token);

    // The reply loop.
    void respond(QJsonObject message);
    void recordInterrupted(const QString &streamed);
    void replyFailed(const std::exception_ptr &error);
    QCoro::Task<void> replyTask(QJsonObject message, int id, int number, Job previous, CancellationToken token);
    QCoro::Task<void> runReply(int number, CancellationToken token);
    void show(const QString &text);

    std::shared_ptr<VoiceParts::Factory> parts_;
    Clock &clock_;
    // Lets audio-thread reports find the agent on the main thread, or not.
    std::shared_ptr<VoiceAgent *> anchor_;

    State state_;
    ToolHandler toolHandler_;
    SessionProvider sessionProvider_;
    QString transcript_;
    QString replyText_;
    bool isWorking_ = false;
    bool pushesToTalk_ = true;
    bool isTalking_ = false;
    std::shared_ptr<VoiceParts::Audio> audio_;
    std::shared_ptr<VoiceParts::SpeechToText> stt_;
    std::shared_ptr<VoiceParts::Turns> turns_;
    QString turnText_;
    // Words of the current turn not yet final: what a turn whose final words
    // never come is taken as.
    QString provisional_;
    bool turnComplete_ = false;
    bool wordsFinal_ = false;
    Job finalizationTimeout_;
    std::shared_ptr<VoiceParts::TextToSpeech> tts_;
    std::shared_ptr<VoiceParts::Replies> llm_;
    bool speaks_ = false;
    QList<Job> listeners_;
    Job connecting_;
    Job reply_;
    int replyID_ = 0;
    Job idleClose_;
    QJsonArray history_;
    std::optional<VoiceSpeech::Speech> speech_;
    QSet<QString> liveContexts_;
    std::optional<double> turnStart_;
    int conversation_ = 0;
    std::shared_ptr<std::atomic<bool>> micOpen_ = std::make_shared<std::atomic<bool>>(false);
    Job talkEnd_;
    std::shared_ptr<MicSink> micSink_;
    bool talkEndedEarly_ = false;
    int userTurns_ = 0;
};
