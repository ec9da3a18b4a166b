#pragma once

#include "ui/voice/VoiceAgent.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// What the voice conversation's floating panel shows: the words heard, the
// answer or a working row, and in push-to-talk the bar that says what Space
// does now. It only reads the agent, so the panel follows it.
class VoiceReplyPanel : public QObject {
    Q_OBJECT
    // The QML file of the panel takes the plain name.
    QML_NAMED_ELEMENT(VoiceReplyPanelModel)
    Q_PROPERTY(VoiceAgent *agent READ agent WRITE setAgent NOTIFY agentChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY changed)
    Q_PROPERTY(bool hasWords READ hasWords NOTIFY changed)
    Q_PROPERTY(bool showsReply READ showsReply NOTIFY changed)
    Q_PROPERTY(bool showsWorking READ showsWorking NOTIFY changed)
    Q_PROPERTY(bool showsTalkBar READ showsTalkBar NOTIFY changed)
    Q_PROPERTY(TalkState talkState READ talkState NOTIFY changed)
    Q_PROPERTY(QString replyText READ replyText NOTIFY changed)
    // The transcript's last two lines at `transcriptWidth` in
    // `transcriptFont`, cut at the head; empty without a transcript.
    Q_PROPERTY(QString transcriptShown READ transcriptShown NOTIFY transcriptChanged)
    Q_PROPERTY(qreal transcriptWidth READ transcriptWidth WRITE setTranscriptWidth NOTIFY transcriptChanged)
    Q_PROPERTY(QFont transcriptFont READ transcriptFont WRITE setTranscriptFont NOTIFY transcriptChanged)
    Q_PROPERTY(QString workingText READ workingText CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
    Q_PROPERTY(QString talkText READ talkText NOTIFY changed)
    // The item that carries the answer for screen readers.
    Q_PROPERTY(QObject *replyItem READ replyItem WRITE setReplyItem NOTIFY agentChanged)

public:
    enum class TalkState { Ready, Connecting, Listening };
    Q_ENUM(TalkState)

    // Connecting or connected, and push-to-talk or something to read.
    static bool isVisible(const VoiceAgent &agent);
    static bool hasWords(const VoiceAgent &agent);
    // The last `lines` lines `text` takes at `width` in `font`; when it
    // takes more, its head gives way to an ellipsis.
    static QString tail(const QString &text, const QFont &font, qreal width, int lines = 2);

    explicit VoiceReplyPanel(QObject *parent = nullptr);

    VoiceAgent *agent() const { return agent_; }
    void setAgent(VoiceAgent *agent);
    bool isVisible() const { return agent_ && isVisible(*agent_); }
    bool hasWords() const { return agent_ && hasWords(*agent_); }
    bool showsReply() const { return agent_ && !agent_->replyText().isEmpty(); }
    bool showsWorking() const { return !showsReply() && agent_ && agent_->isWorking(); }
    bool showsTalkBar() const { return agent_ && agent_->pushesToTalk(); }
    TalkState talkState() const;
    QString talkText() const;
    QString replyText() const { return agent_ ? agent_->replyText() : QString(); }
    QString transcriptShown() const;
    qreal transcriptWidth() const { return transcriptWidth_; }
    void setTranscriptWidth(qreal width);
    QFont transcriptFont() const { return transcriptFont_; }
    void setTranscriptFont(const QFont &font);
    QObject *replyItem() const { return replyItem_; }
    void setReplyItem(QObject *item);
    static QString workingText() { return tr("Thinking…"); }
    static QString closeText() { return tr("Close"); }

signals:
    void agentChanged();
    void changed();
    void transcriptChanged();
    // The answer is complete: screen readers read it once.
    void announced(const QString &reply);

private:
    void workingChanged();

    QPointer<VoiceAgent> agent_;
    QList<QMetaObject::Connection> connections_;
    QPointer<QObject> replyItem_;
    qreal transcriptWidth_ = 0;
    QFont transcriptFont_;
};
