/*
 * Runs a hold of Space as a cancellable coroutine: startHold() sets hold_ and spawns
 * holdThenStart(), which starts the agent after the delay unless cancelHold() came first. A set
 * hold_ is the whole pending state, so the code that sets or clears it then emits
 * isHoldPendingChanged. keyView() gives the key map a snapshot of the agent, and keyHooks() gives
 * it the calls that act back on it.
 */
#include "MailViewController.h"

#include "store/MailStore.h"
#include "ui/voice/VoiceTools.h"

#include "account/Backend.h"
#include "runtime/Clock.h"
#include "runtime/Error.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "voice/VoiceError.h"
#include "voice/VoiceSession.h"

namespace {

MailViewController::AgentMaker &agentMaker()
{
    // Built on first use, so it exists however early a controller is constructed.
    static MailViewController::AgentMaker maker = [] { return std::make_unique<VoiceAgent>(); };
    return maker;
}

// The credentials of one conversation, from the account's backend; the
// store's backend is held for the request's length.
QCoro::Task<VoiceSession> sessionOf(QPointer<MailStore> store)
{
    const std::shared_ptr<Backend> backend = store ? store->backend() : nullptr;
    if (!backend)
        throw VoiceError(QStringLiteral("Voice is not set up."));
    co_return co_await VoiceSession::make(backend->cloud());
}

} // namespace

void MailViewController::setAgentMaker(AgentMaker maker)
{
    agentMaker() = std::move(maker);
}

// The first call fetches the maker, the second makes the agent; a maker set later affects only
// controllers constructed after it.
MailViewController::MailViewController(QObject *parent) : MailViewController(agentMaker()(), Clock::system(), parent) {}

MailViewController::MailViewController(std::unique_ptr<VoiceAgent> agent, Clock &clock, QObject *parent)
    : QObject(parent), agent_(std::move(agent)), clock_(clock)
{
    // The panel hides on a failure; its text shows as the window's toast.
    connect(agent_.get(), &VoiceAgent::stateChanged, this, [this] {
        if (agent_->phase() == VoiceAgent::Phase::Failed && store_)
            store_->showNotice(agent_->failureText());
    });
}

MailViewController::~MailViewController()
{
    // The sleeping coroutine is detached and outlives this object; cancelling makes it return
    // before it touches a member.
    if (hold_)
        hold_->cancel();
}

void MailViewController::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    store_ = store;
    // The model's tools act on this view's account; tools of a previous
    // store go with the handler they replace.
    if (store_)
        VoiceTools::install(*agent_, std::make_shared<VoiceTools>(*store_));
    emit storeChanged();
}

void MailViewController::appeared()
{
    // The store is read when a conversation starts: the view may be given
    // its account after it appeared.
    agent_->setSessionProvider(
        [self = QPointer<MailViewController>(this)] { return sessionOf(self ? self->store_ : QPointer<MailStore>()); });
}

void MailViewController::closeVoice()
{
    // The hold goes first, or its delay could run out later and start a conversation again after
    // the close.
    cancelHold();
    agent_->close();
}

KeyMap::VoiceView MailViewController::keyView() const
{
    KeyMap::VoiceView view;
    switch (agent_->phase()) {
    case VoiceAgent::Phase::Idle:
        view.state = KeyMap::VoiceState::idle;
        break;
    case VoiceAgent::Phase::Connecting:
        view.state = KeyMap::VoiceState::connecting;
        break;
    case VoiceAgent::Phase::Connected:
        view.state = KeyMap::VoiceState::connected;
        break;
    case VoiceAgent::Phase::Failed:
        view.state = KeyMap::VoiceState::failed;
        break;
    }
    view.pushesToTalk = agent_->pushesToTalk();
    view.holdPending = isHoldPending();
    return view;
}

KeyMap::VoiceHooks MailViewController::keyHooks()
{
    // The hooks may be kept longer than the controller; the guarded pointer turns a late call into
    // nothing.
    QPointer<MailViewController> self(this);
    auto hook = [self](void (MailViewController::*member)()) {
        return [self, member] {
            if (self)
                (self->*member)();
        };
    };
    // Positional: the order must match the fields of KeyMap::VoiceHooks.
    return {hook(&MailViewController::releaseSpace), hook(&MailViewController::closeVoice),
            hook(&MailViewController::startTalking), hook(&MailViewController::startHold)};
}

bool MailViewController::captures(const KeyMonitor::Event &event) const
{
    return agent_->isActive() && (event.key == Qt::Key_Space || event.key == Qt::Key_Escape);
}

int MailViewController::replyPanelPadding(bool hintBarShown, bool toastShown)
{
    return 24 + (hintBarShown ? 32 : 0) + (toastShown ? 56 : 0);
}

void MailViewController::startHold()
{
    if (hold_)
        return;
    // Set before the spawn, because the coroutine's token comes from this source and a second
    // startHold() must find it.
    hold_ = std::make_shared<CancellationSource>();
    emit isHoldPendingChanged();
    spawnDetached(holdThenStart(hold_->token()), Log::voice(), QStringLiteral("Holding Space"));
}

QCoro::Task<void> MailViewController::holdThenStart(CancellationToken token)
{
    QPointer<MailViewController> self(this);
    try {
        co_await clock_.sleep(holdDelay, token);
    } catch (const CancelledError &) {
    }
    // Checked before any member is used. The token is this hold's own, so a cancelled hold cannot
    // clear or start a newer one.
    if (!self || token.isCancelled())
        co_return;
    // Cleared before the agent starts, so the hold no longer reads as pending once the
    // conversation begins.
    hold_.reset();
    emit isHoldPendingChanged();
    agent_->start();
    agent_->startTalking();
}

void MailViewController::cancelHold()
{
    if (!hold_)
        return;
    // Moved out first: hold_ is already null if cancelling resumes other code, and the local keeps
    // the source alive through the call.
    const std::shared_ptr<CancellationSource> hold = std::move(hold_);
    hold->cancel();
    emit isHoldPendingChanged();
}

void MailViewController::releaseSpace()
{
    cancelHold();
    agent_->stopTalking();
}

void MailViewController::startTalking()
{
    agent_->startTalking();
}
