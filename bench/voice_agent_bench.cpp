// The voice agent's own share of a conversation's delays, over parts that
// answer at once (no network, no synthesis): from a turn's final words to the
// reply request, from the turn to the first answer sample handed to the
// player, and the longest the main thread is kept from its event loop in a
// scripted three-turn conversation with tool passes.
//
// Usage: voice_agent_bench [TURNS]   (default 200)

#include "Figures.h"
#include "VoiceAgentFakes.h"

#include "ui/kit/AppSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

using Step = VoiceFakes::Replies::Step;

// Answers every speech request at once with 0.3 s of audio, its words and
// its end, and plays whatever reaches the player.
void serve(VoiceFakes::TextToSpeech &tts, VoiceFakes::Audio &audio, int &answered)
{
    for (; answered < tts.requests.size(); ++answered) {
        tts.audio(answered, 0.3, 's');
        tts.words(answered, {{QStringLiteral("Word"), 0.0}});
        tts.done(answered);
    }
    audio.playOut();
}

bool spin(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QuernholdBench"));
    QCoreApplication::setApplicationName(QStringLiteral("voice_agent_bench"));
    AppSettings::shared().setVoiceHandsFree(true);
    const int turns = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    auto parts = std::make_shared<VoiceFakes::Factory>();
    for (int i = 0; i < turns; ++i)
        parts->script.push_back(Step{{QStringLiteral("Here you are. "), QStringLiteral("That is all.")}, {}, {}, {}});
    VoiceAgent agent(parts, Clock::system());
    agent.setSessionProvider([]() -> QCoro::Task<VoiceSession> { co_return VoiceSession{}; });
    agent.setToolHandler([](QString, QJsonObject) -> QCoro::Task<QJsonObject> { co_return QJsonObject{{"ok", true}}; });
    agent.start();
    if (!spin([&] { return agent.phase() == VoiceAgent::Phase::Connected; })) {
        std::fprintf(stderr, "the conversation did not connect\n");
        return 1;
    }
    VoiceFakes::SpeechToText &stt = *parts->stts.last();
    VoiceFakes::Turns &detector = *parts->turnsMade.last();
    VoiceFakes::TextToSpeech &tts = *parts->ttss.last();
    VoiceFakes::Audio &audio = *parts->audios.last();
    VoiceFakes::Replies &replies = *parts->repliesMade.last();
    int answered = 0;

    Figures toRequest;
    Figures toAudio;
    for (int i = 0; i < turns; ++i) {
        stt.words(QStringLiteral("Read my mail"));
        detector.channel.push(TurnEvent::turnEnded());
        spin([&] { return stt.channel.pending() == 0 && detector.channel.pending() == 0; });
        const qsizetype requests = replies.requests.size();
        const qsizetype scheduled = audio.speechOrder().size();
        QElapsedTimer timer;
        timer.start();
        stt.finalized(QStringLiteral("Read my mail"));
        spin([&] { return replies.requests.size() > requests; });
        toRequest.ms.append(double(timer.nsecsElapsed()) / 1e6);
        spin([&] {
            serve(tts, audio, answered);
            return audio.speechOrder().size() > scheduled;
        });
        toAudio.ms.append(double(timer.nsecsElapsed()) / 1e6);
        spin([&] {
            serve(tts, audio, answered);
            return !agent.isWorking() && tts.requests.size() == answered && audio.queued() == 0;
        });
        spin([&] { return false; }, 60); // the reply's last poll
    }

    // Three turns, each answered after two tool passes, on a watched loop.
    for (int turn = 0; turn < 3; ++turn) {
        for (int pass = 0; pass < 2; ++pass)
            replies.steps.push_back(Step{{QStringLiteral("Looking. ")},
                                         {VoiceFakes::call(QString::number(pass), "search_threads", "{}")},
                                         {},
                                         {}});
        replies.steps.push_back(Step{{QStringLiteral("Found three. "), QStringLiteral("Want more?")}, {}, {}, {}});
    }
    double worstGap = 0;
    QElapsedTimer ticks;
    ticks.start();
    qint64 last = ticks.nsecsElapsed();
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = ticks.nsecsElapsed();
        worstGap = std::max(worstGap, double(now - last) / 1e6);
        last = now;
    });
    watch.start();
    for (int turn = 0; turn < 3; ++turn) {
        const qsizetype requests = replies.requests.size();
        stt.words(QStringLiteral("Find the invoices"));
        detector.channel.push(TurnEvent::turnEnded());
        stt.finalized(QStringLiteral("Find the invoices"));
        spin([&] {
            serve(tts, audio, answered);
            return replies.requests.size() == requests + 3 && !agent.isWorking() && audio.queued() == 0;
        });
        spin([&] { return false; }, 100);
    }
    watch.stop();

    std::printf("final words to reply request: median %.3f ms (p90 %.3f), %d turns\n", toRequest.median(),
                toRequest.percentile(0.9), turns);
    std::printf("turn to first answer sample at the player, no synthesis: median %.3f ms (p90 %.3f)\n",
                toAudio.median(), toAudio.percentile(0.9));
    std::printf("worst main-thread stall, three turns with tool passes: %.3f ms (timer interval 1 ms)\n", worstGap);
    agent.close();
    return 0;
}
