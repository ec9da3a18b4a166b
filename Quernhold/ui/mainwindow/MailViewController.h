#pragma once

#include "runtime/Cancellation.h"
#include "ui/kit/KeyMonitor.h"
#include "ui/mainwindow/KeyMap.h"
#include "ui/voice/VoiceAgent.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class Clock;
class MailStore;

// The mail view's voice conversation: it owns the view's one `VoiceAgent`
// for the view's whole life, wires it to the account each time the view comes
// on screen, turns a Space held for 0.35 s into a conversation and steers it
// with Space and Escape, and ends it when the view leaves the screen. The key
// map asks it what the conversation is doing and hands it the voice keys; the
// key monitor asks it which keys a running conversation takes even from a
// focused text field.
class MailViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(VoiceAgent *voice READ voice CONSTANT)
    Q_PROPERTY(bool isHoldPending READ isHoldPending NOTIFY isHoldPendingChanged)

public:
    // Where the view's agent comes from. The application's agent speaks
    // through the computer's sound devices and the public speech services;
    // a window test points it at the stand-ins.
    using AgentMaker = std::function<std::unique_ptr<VoiceAgent>()>;
    static void setAgentMaker(AgentMaker maker);

    // How long Space is held before a conversation starts.
    static constexpr double holdDelay = 0.35;

    explicit MailViewController(QObject *parent = nullptr);
    MailViewController(std::unique_ptr<VoiceAgent> agent, Clock &clock, QObject *parent = nullptr);
    ~MailViewController() override;

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    VoiceAgent *voice() const { return agent_.get(); }
    bool isHoldPending() const { return bool(hold_); }

    // The view came on screen: the agent fetches its credentials through
    // the account's cloud client from now on.
    Q_INVOKABLE void appeared();
    // The view left the screen: a running conversation ends.
    Q_INVOKABLE void disappeared() { closeVoice(); }
    // Ends the conversation; a connection that completes later is ignored.
    Q_INVOKABLE void closeVoice();

    // The conversation as the key map reads it, and what it may do to it.
    KeyMap::VoiceView keyView() const;
    KeyMap::VoiceHooks keyHooks();
    // Space and Escape reach the key map from anywhere in the window (a
    // focused text field too) while a conversation connects or runs.
    bool captures(const KeyMonitor::Event &event) const;

    // Points between the window's bottom edge and the reply panel.
    static int replyPanelPadding(bool hintBarShown, bool toastShown);
    Q_INVOKABLE int replyPanelBottomPadding(bool hintBarShown, bool toastShown) const
    {
        return replyPanelPadding(hintBarShown, toastShown);
    }

signals:
    void storeChanged();
    void isHoldPendingChanged();

private:
    void startHold();
    void cancelHold();
    void releaseSpace();
    void startTalking();
    QCoro::Task<void> holdThenStart(CancellationToken token);

    std::unique_ptr<VoiceAgent> agent_;
    Clock &clock_;
    QPointer<MailStore> store_;
    std::shared_ptr<CancellationSource> hold_;
};
