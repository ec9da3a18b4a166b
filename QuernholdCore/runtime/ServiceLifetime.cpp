/*
 * Counts a service's tasks in a shared State so that stop() can wait for the count to reach zero.
 * began() adds a task and ended() takes it off when its watcher resumes. The watcher holds the
 * State itself, so the count stays valid after the front is destroyed.
 */
#include "ServiceLifetime.h"

#include <QThread>

struct ServiceLifetime::State {
    std::unique_ptr<CancellationSource> source = std::make_unique<CancellationSource>();
    bool stopped = false;
    int running = 0;
    // Set when the last task ends while somebody waits in stop().
    std::shared_ptr<Completion<void>> idle;
    QThread *thread = QThread::currentThread();

    void checkThread() const { Q_ASSERT_X(QThread::currentThread() == thread, "ServiceLifetime", "wrong thread"); }
};

ServiceLifetime::ServiceLifetime() : state_(std::make_shared<State>()) {}

ServiceLifetime::~ServiceLifetime()
{
    cancel();
}

CancellationToken ServiceLifetime::token() const
{
    return state_->source->token();
}

bool ServiceLifetime::isStopped() const
{
    return state_->stopped;
}

int ServiceLifetime::running() const
{
    return state_->running;
}

void ServiceLifetime::start()
{
    state_->checkThread();
    if (!state_->stopped)
        return;
    state_->stopped = false;
    // A cancelled source cannot be used again, so the new run gets its own.
    state_->source = std::make_unique<CancellationSource>();
}

void ServiceLifetime::cancel()
{
    state_->checkThread();
    state_->stopped = true;
    state_->source->cancel();
}

QCoro::Task<void> ServiceLifetime::stop()
{
    cancel();
    // Only the shared state from here on: the owner may await this after
    // moving the service, and nothing below needs the front.
    const std::shared_ptr<State> state = state_;
    // The count is read again after each wake, since start() and a spawn may have added tasks
    // before this coroutine resumed.
    while (state->running > 0) {
        if (!state->idle)
            state->idle = std::make_shared<Completion<void>>();
        const std::shared_ptr<Completion<void>> idle = state->idle;
        co_await idle->wait();
    }
}

void ServiceLifetime::spawnDetached(QCoro::Task<void> task, const QLoggingCategory &category, QString what)
{
    // Captures nothing: parameters are moved into the coroutine's frame, while captures would die
    // with the closure when this function returns.
    auto logged = [](QCoro::Task<void> inner, const QLoggingCategory *log, QString name) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            detail::logTaskFailure(*log, name, std::current_exception());
        }
    };
    spawn(logged(std::move(task), &category, std::move(what)));
}

void ServiceLifetime::began()
{
    state_->checkThread();
    Q_ASSERT_X(!state_->stopped, "ServiceLifetime::spawn", "a stopped service starts no task");
    ++state_->running;
}

void ServiceLifetime::ended(State &state)
{
    state.checkThread();
    Q_ASSERT(state.running > 0);
    if (--state.running > 0)
        return;
    // Taken out of the state before it is set, so that a later stop() waits on a new completion,
    // not on one already finished.
    if (auto idle = std::exchange(state.idle, nullptr))
        idle->set();
}
