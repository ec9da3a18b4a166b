#include "QueueServiceLoop.h"


struct QueueServiceLoop::Shared {
    Clock *clock;
    const QLoggingCategory *category;
    QString name;
    Drain drain;
    // Outlives any one run, so that a kick between stop() and start() is
    // still seen by the next run.
    bool kicked = false;
    ServiceLifetime lifetime;
    // The run started last, until stop(); a kick reaches its sleeper.
    std::shared_ptr<Run> run;
};

// One started loop. Each run owns its sleeper, so a stopped run that wakes
// late can only ever touch its own.
struct QueueServiceLoop::Run {
    CancellationToken token;
    std::shared_ptr<CancellationSource> sleeper;
};

QueueServiceLoop::QueueServiceLoop(Clock &clock, const QLoggingCategory &category, QString name, Drain drain)
    : shared_(std::make_shared<Shared>())
{
    shared_->clock = &clock;
    shared_->category = &category;
    shared_->name = std::move(name);
    shared_->drain = std::move(drain);
}

QueueServiceLoop::~QueueServiceLoop()
{
    shared_->lifetime.cancel();
}

void QueueServiceLoop::start()
{
    if (shared_->run)
        return;
    shared_->lifetime.start();
    shared_->run = std::make_shared<Run>(Run{shared_->lifetime.token(), {}});
    shared_->lifetime.spawnDetached(loop(shared_, shared_->run), *shared_->category, shared_->name);
}

QCoro::Task<void> QueueServiceLoop::stop()
{
    shared_->run.reset();
    return shared_->lifetime.stop();
}

void QueueServiceLoop::kick()
{
    kickIn(*shared_);
}

bool QueueServiceLoop::isRunning() const
{
    return bool(shared_->run);
}

std::function<void()> QueueServiceLoop::kicker() const
{
    return [weak = std::weak_ptr<Shared>(shared_)] {
        if (const std::shared_ptr<Shared> shared = weak.lock())
            kickIn(*shared);
    };
}

void QueueServiceLoop::kickIn(Shared &shared)
{
    shared.kicked = true;
    if (shared.run && shared.run->sleeper)
        shared.run->sleeper->cancel();
}

QCoro::Task<void> QueueServiceLoop::loop(std::shared_ptr<Shared> shared, std::shared_ptr<Run> run)
{
    const CancellationToken token = run->token;
    while (!token.isCancelled()) {
        shared->kicked = false;
        std::optional<double> delay;
        try {
            delay = co_await shared->drain(token);
        } catch (const CancelledError &) {
            if (token.isCancelled())
                break;
        } catch (...) {
            // A drain reports its own failures through the delay it returns;
            // one that throws anyway is logged and waits as if idle.
            detail::logTaskFailure(*shared->category, shared->name, std::current_exception());
        }
        if (token.isCancelled())
            break;
        if (shared->kicked)
            continue;

        // The sleeper is cancelled by a kick or, through the link, by stop().
        auto sleeper = std::make_shared<CancellationSource>(token);
        run->sleeper = sleeper;
        try {
            co_await shared->clock->sleep(delay.value_or(idleDelay), sleeper->token());
        } catch (const CancelledError &) {
        }
        if (run->sleeper == sleeper)
            run->sleeper.reset();
    }
}
