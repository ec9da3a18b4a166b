/*
 * Gives the glow one change notification out of three of the agent's signals, while the level is
 * read on request and never signalled.
 */
#include "VoiceAgentGlow.h"

QVariantMap VoiceAgentGlow::options()
{
    return {{QStringLiteral("idle"), 0.35},
            {QStringLiteral("scale"), 2.6},
            {QStringLiteral("saturation"), 2.0},
            {QStringLiteral("strength"), 1.0}};
}

VoiceAgentGlow::VoiceAgentGlow(QObject *parent) : QObject(parent) {}

void VoiceAgentGlow::setAgent(VoiceAgent *agent)
{
    if (agent_ == agent)
        return;
    for (const QMetaObject::Connection &c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    agent_ = agent;
    if (agent_) {
        for (auto signal : {&VoiceAgent::stateChanged, &VoiceAgent::pushesToTalkChanged, &VoiceAgent::isTalkingChanged})
            connections_ << connect(agent_, signal, this, &VoiceAgentGlow::changed);
    }
    emit changed();
}

double VoiceAgentGlow::level() const
{
    if (!agent_)
        return 0;
    const VoiceParts::Audio *audio = agent_->audio();
    // Without an audio engine the agent's voice counts as silent. A user level of 0.5 against an
    // agent level of 0.6 gives 0.7, since the user's is raised first.
    return level(agent_->userLevel(), audio ? audio->botLevel() : 0);
}
