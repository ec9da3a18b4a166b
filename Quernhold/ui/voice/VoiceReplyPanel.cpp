/*
 * Turns the state of a voice agent into the texts and flags that the panel's QML binds to. The
 * agent is read afresh by each getter, so nothing of its state is copied here. setAgent relays the
 * agent's signals as changed and transcriptChanged, while the end of work goes through
 * workingChanged, which may also announce the answer. The transcript is cut to the width and font
 * that QML sets, so a change of either one emits transcriptChanged too.
 */
#include "VoiceReplyPanel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QTextLayout>

// Work in progress counts as words, so the working row can show before there is any text.
bool VoiceReplyPanel::hasWords(const VoiceAgent &agent)
{
    return !agent.transcript().isEmpty() || !agent.replyText().isEmpty() || agent.isWorking();
}

// An inactive agent hides the panel even when old text remains. Push-to-talk shows it without
// words, because the talk bar needs a place.
bool VoiceReplyPanel::isVisible(const VoiceAgent &agent)
{
    return agent.isActive() && (agent.pushesToTalk() || hasWords(agent));
}

namespace {

// Lines `text` takes at `width`, and where each starts.
QList<int> lineStarts(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the line is broken inside, so it cannot run past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, since the next line starts where this
        // one ends.
        line.setLineWidth(width);
        starts << line.textStart();
    }
    layout.endLayout();
    return starts;
}

} // namespace

QString VoiceReplyPanel::tail(const QString &text, const QFont &font, qreal width, int lines)
{
    // The width is 0 until QML sets it; the text then passes through uncut.
    if (text.isEmpty() || width <= 0 || lines < 1)
        return text;
    const QList<int> starts = lineStarts(text, font, width);
    if (starts.size() <= lines)
        return text;
    const QChar ellipsis(0x2026);
    // From the first of the last lines on; the ellipsis may push a word to
    // a further line, so words leave the head until it fits.
    int from = starts.at(starts.size() - lines);
    while (from < text.size()) {
        const QString shown = ellipsis + text.mid(from).trimmed();
        if (lineStarts(shown, font, width).size() <= lines)
            return shown;
        // Searching from + 1 steps past a space that `from` already stands on, so the loop
        // advances. Within the last word there is no further space, and single characters are
        // dropped instead.
        const int space = text.indexOf(u' ', from + 1);
        from = space < 0 ? from + 1 : space;
    }
    // Reached when not even one character fits beside the ellipsis.
    return QString(ellipsis);
}

VoiceReplyPanel::VoiceReplyPanel(QObject *parent) : QObject(parent) {}

void VoiceReplyPanel::setAgent(VoiceAgent *agent)
{
    if (agent_ == agent)
        return;
    // The stored handles drop just the links to the former agent.
    for (const QMetaObject::Connection &c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    agent_ = agent;
    if (agent_) {
        // transcriptChanged is relayed twice: here for hasWords and isVisible, which notify
        // through changed, and below for transcriptShown.
        for (auto signal : {&VoiceAgent::stateChanged, &VoiceAgent::transcriptChanged, &VoiceAgent::replyTextChanged,
                            &VoiceAgent::pushesToTalkChanged, &VoiceAgent::isTalkingChanged})
            connections_ << connect(agent_, signal, this, &VoiceReplyPanel::changed);
        connections_ << connect(agent_, &VoiceAgent::isWorkingChanged, this, &VoiceReplyPanel::workingChanged);
        connections_ << connect(agent_, &VoiceAgent::transcriptChanged, this, &VoiceReplyPanel::transcriptChanged);
    }
    emit agentChanged();
    emit changed();
    emit transcriptChanged();
}

void VoiceReplyPanel::workingChanged()
{
    emit changed();
    // Announces when work has ended with an answer; a start of work or an empty reply stops here.
    if (!agent_ || agent_->isWorking() || agent_->replyText().isEmpty())
        return;
    const QString reply = agent_->replyText();
    emit announced(reply);
    if (replyItem_ && QAccessible::isActive()) {
        // An alert of the answer's item, which screen readers speak without
        // the focus moving.
        QAccessibleEvent event(replyItem_.data(), QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

void VoiceReplyPanel::setReplyItem(QObject *item)
{
    if (replyItem_ == item)
        return;
    replyItem_ = item;
    // The replyItem property has agentChanged as its notifier, so this fires although the agent is
    // the same.
    emit agentChanged();
}

VoiceReplyPanel::TalkState VoiceReplyPanel::talkState() const
{
    if (!agent_)
        return TalkState::Ready;
    // Talking is tested first, so a user who already holds the key while the agent connects sees
    // the listening text.
    if (agent_->isTalking())
        return TalkState::Listening;
    if (agent_->phase() == VoiceAgent::Phase::Connecting)
        return TalkState::Connecting;
    return TalkState::Ready;
}

QString VoiceReplyPanel::talkText() const
{
    switch (talkState()) {
    case TalkState::Listening:
        return tr("Listening — let go to send");
    case TalkState::Connecting:
        return tr("Connecting…");
    case TalkState::Ready:
        break;
    }
    return tr("Hold to talk");
}

QString VoiceReplyPanel::transcriptShown() const
{
    return agent_ ? tail(agent_->transcript(), transcriptFont_, transcriptWidth_) : QString();
}

void VoiceReplyPanel::setTranscriptWidth(qreal width)
{
    // qFuzzyCompare compares relatively and is no use against 0, the initial width; adding 1 to
    // both sides avoids that.
    if (qFuzzyCompare(transcriptWidth_ + 1, width + 1))
        return;
    transcriptWidth_ = width;
    emit transcriptChanged();
}

void VoiceReplyPanel::setTranscriptFont(const QFont &font)
{
    if (transcriptFont_ == font)
        return;
    transcriptFont_ = font;
    emit transcriptChanged();
}
