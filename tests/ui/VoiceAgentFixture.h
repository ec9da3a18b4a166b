#pragma once

#include "VoiceAgentFakes.h"

#include "AppTestSupport.h"
#include "TestSupport.h"
#include "ui/kit/AppSettings.h"

#include <QCoreApplication>

// One agent over fake parts on a virtual clock.
struct AgentFixture {
    explicit AgentFixture(bool handsFree = false)
    {
        AppTestSupport::clearSettings();
        AppSettings::shared().setVoiceHandsFree(handsFree);
        agent = std::make_unique<VoiceAgent>(parts, clock);
        agent->setSessionProvider(sessions.provider());
    }
    ~AgentFixture() { agent.reset(); }

    // Lets every task that can run, run.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            clock.advance(0);
    }
    // Starts as the window does when Space has been held, and waits until
    // the conversation is connected.
    bool connect()
    {
        agent->start();
        if (agent->pushesToTalk())
            agent->startTalking();
        return spinUntil([&] { return agent->phase() == VoiceAgent::Phase::Connected; });
    }
    // A push-to-talk turn: key down, the words heard, key up, the final words.
    void say(const QString &words)
    {
        agent->startTalking();
        stt().words(words);
        settle();
        agent->stopTalking();
        clock.advance(0.3);
        stt().finalized(words);
        settle();
    }

    VoiceFakes::Audio &audio() { return *parts->audios.last(); }
    VoiceFakes::SpeechToText &stt() { return *parts->stts.last(); }
    VoiceFakes::TextToSpeech &tts() { return *parts->ttss.last(); }
    VoiceFakes::Turns &turns() { return *parts->turnsMade.last(); }
    VoiceFakes::Replies &replies() { return *parts->repliesMade.last(); }

    VirtualClock clock;
    std::shared_ptr<VoiceFakes::Factory> parts = std::make_shared<VoiceFakes::Factory>();
    VoiceFakes::Sessions sessions;
    std::unique_ptr<VoiceAgent> agent;
};

inline QJsonObject message(const QString &role, const QJsonValue &content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}
