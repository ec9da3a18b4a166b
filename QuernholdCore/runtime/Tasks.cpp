#include "Tasks.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void detail::logTaskFailure(const QLoggingCategory &category, const QString &what, const std::exception_ptr &error)
{
    if (isCancellation(error))
        return;
    qCWarning(category).noquote() << what << "failed:" << describeException(error);
}

static QCoro::Task<void> runDetached(QCoro::Task<void> task, const QLoggingCategory *category, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        detail::logTaskFailure(*category, what, std::current_exception());
    }
}

void spawnDetached(QCoro::Task<void> task, const QLoggingCategory &category, QString what)
{
    runDetached(std::move(task), &category, std::move(what));
}

struct TaskGroup::State {
    explicit State(const CancellationToken &parent) : source(parent) {}
    CancellationSource source;
    int pending = 0;
    std::exception_ptr firstError;
    Completion<void> allDone;
};

TaskGroup::TaskGroup(const CancellationToken &parent) : state_(std::make_shared<State>(parent)) {}

TaskGroup::~TaskGroup()
{
    // Children still running lose their reason to run; they end on their own.
    if (state_->pending > 0)
        state_->source.cancel();
}

CancellationToken TaskGroup::token() const
{
    return state_->source.token();
}

void TaskGroup::cancel()
{
    state_->source.cancel();
}

void TaskGroup::spawn(Child child)
{
    ++state_->pending;
    runChild(state_, std::move(child));
}

QCoro::Task<void> TaskGroup::runChild(std::shared_ptr<State> state, Child child)
{
    std::exception_ptr error;
    try {
        co_await child(state->source.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (error && !state->firstError) {
        state->firstError = error;
        state->source.cancel();
    }
    if (--state->pending == 0)
        state->allDone.set();
}

QCoro::Task<void> TaskGroup::wait()
{
    auto state = state_;
    if (state->pending > 0)
        co_await state->allDone.wait();
    state->allDone = Completion<void>();
    if (state->firstError)
        std::rethrow_exception(state->firstError);
}

bool detail::spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The wait sleeps until an event comes: processing for a time span never
    // sleeps, and kept a core busy for as long as the wait lasted, slowing
    // the very work waited for. The tick wakes it to look at `done` again
    // when that changes without an event reaching this thread, and to notice
    // the time-out.
    const bool canSleep = QAbstractEventDispatcher::instance() != nullptr;
    QTimer tick;
    if (canSleep)
        tick.start(5);
    while (!done()) {
        if (timeoutMs >= 0 && timer.elapsed() > timeoutMs)
            return false;
        if (canSleep)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            QThread::yieldCurrentThread();
    }
    return true;
}
