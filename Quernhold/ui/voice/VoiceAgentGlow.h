#pragma once

#include "ui/voice/VoiceAgent.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// What the window's glow reads of the voice agent: whether it glows, how
// strongly it shows, and the level of both voices each frame.
class VoiceAgentGlow : public QObject {
    Q_OBJECT
    // The QML file of the overlay takes the plain name.
    QML_NAMED_ELEMENT(VoiceAgentGlowModel)
    Q_PROPERTY(VoiceAgent *agent READ agent WRITE setAgent NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)
    Q_PROPERTY(QVariantMap options READ options CONSTANT)

public:
    // The larger of the user's level, raised by 1.4, and the agent's own.
    static double level(double userLevel, double botLevel) { return std::max(userLevel * 1.4, botLevel); }
    // The glow's tuning over its defaults.
    static QVariantMap options();

    explicit VoiceAgentGlow(QObject *parent = nullptr);

    VoiceAgent *agent() const { return agent_; }
    void setAgent(VoiceAgent *agent);
    // While the agent connects or converses.
    bool active() const { return agent_ && agent_->isActive(); }
    // Dimmed in push-to-talk while the key is up.
    double opacity() const { return agent_ && agent_->pushesToTalk() && !agent_->isTalking() ? 0.45 : 1.0; }
    // This frame's level, for the glow's level provider.
    Q_INVOKABLE double level() const;

signals:
    void changed();

private:
    QPointer<VoiceAgent> agent_;
    QList<QMetaObject::Connection> connections_;
};
