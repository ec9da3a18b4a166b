#include "Cancellation.h"

#include <map>
#include <mutex>
#include <vector>

struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;

    void cancel()
    {
        std::map<quint64, std::function<void()>> toRun;
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            cancelled = true;
            toRun.swap(callbacks);
        }
        for (auto &[id, callback] : toRun)
            callback();
    }
};

CancellationRegistration::CancellationRegistration(std::weak_ptr<CancellationState> state, quint64 id)
    : state_(std::move(state)), id_(id)
{
}

CancellationRegistration::CancellationRegistration(CancellationRegistration &&other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0))
{
}

CancellationRegistration &CancellationRegistration::operator=(CancellationRegistration &&other) noexcept
{
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    reset();
}

void CancellationRegistration::reset()
{
    if (id_ == 0)
        return;
    if (auto state = state_.lock()) {
        std::function<void()> dropped;
        {
            std::lock_guard lock(state->mutex);
            auto it = state->callbacks.find(id_);
            if (it != state->callbacks.end()) {
                dropped = std::move(it->second);
                state->callbacks.erase(it);
            }
        }
    }
    state_.reset();
    id_ = 0;
}

bool CancellationToken::isCancelled() const
{
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!state_)
        return {};
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            const quint64 id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(state_, id);
        }
    }
    callback();
    return {};
}

CancellationSource::CancellationSource() : state_(std::make_shared<CancellationState>()) {}

CancellationSource::CancellationSource(const CancellationToken &parent)
    : state_(std::make_shared<CancellationState>())
{
    std::weak_ptr<CancellationState> weak = state_;
    parentRegistration_ = parent.onCancel([weak] {
        if (auto state = weak.lock())
            state->cancel();
    });
}

CancellationSource::~CancellationSource() = default;

bool CancellationSource::isCancelled() const
{
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void CancellationSource::cancel()
{
    state_->cancel();
}
