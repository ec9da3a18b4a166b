#pragma once

#include "Database.h"
#include "DatabaseRegion.h"

#include "runtime/AsyncChannel.h"
#include "runtime/Cancellation.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

struct DatabasePoolCore;

struct ObservationOptions {
    // Deliver each value on the main thread (true), or straight to the
    // consumer from the reader that fetched it (false).
    bool deliverOnMainThread = true;
    // Skip a value equal to the previous one (requires operator==).
    bool removeDuplicates = false;
};

// One live query inside the pool's bookkeeping. The pool runs `fetchOnce` on a
// reader with the region recorder on, and decides from the region when to run
// it again.
class ObservationBase : public std::enable_shared_from_this<ObservationBase> {
public:
    virtual ~ObservationBase() = default;
    // Runs the fetch and hands its result on. False when the observation has
    // ended (its fetch failed).
    virtual bool fetchOnce(Database &db) = 0;
    // Ends the observation with a failure outside the fetch (opening the
    // reader, starting its transaction).
    virtual void fail(std::exception_ptr error) = 0;

private:
    friend class ObservationHub;
    DatabaseRegion region_;
    DatabaseChanges pending_; // commits seen while a fetch was on its way
    bool scheduled_ = false;
    bool stopped_ = false;
};

// The pool's set of live queries: it hears every commit on the writer and
// schedules the fetches that the commit concerns.
class ObservationHub {
public:
    explicit ObservationHub(DatabasePoolCore *pool) : pool_(pool) {}

    void start(const std::shared_ptr<ObservationBase> &observation);
    void stop(const std::shared_ptr<ObservationBase> &observation);
    // Called on the writer after each commit.
    void didCommit(const DatabaseChanges &changes);
    // The pool is going away: nothing is fetched any more.
    void detach();
    int count() const;

private:
    void schedule(const std::shared_ptr<ObservationBase> &observation);
    void fail(const std::shared_ptr<ObservationBase> &observation, std::exception_ptr error);
    void runFetch(const std::shared_ptr<ObservationBase> &observation, Database &db);

    mutable std::mutex mutex_;
    DatabasePoolCore *pool_;
    std::vector<std::shared_ptr<ObservationBase>> observations_;
};

namespace detail {
template<typename T>
using ObservationItem = std::variant<T, std::exception_ptr>;

template<typename T>
class ObservationCore final : public ObservationBase {
public:
    using Sink = std::function<void(ObservationItem<T>)>;

    ObservationCore(std::function<T(Database &)> fetch, ObservationOptions options, Sink sink,
                    QPointer<QObject> context)
        : fetch_(std::move(fetch)), options_(options), sink_(std::move(sink)), context_(std::move(context)),
          hasContext_(!context_.isNull())
    {
    }

    bool fetchOnce(Database &db) override
    {
        try {
            T value = fetch_(db);
            if constexpr (std::equality_comparable<T>) {
                if (options_.removeDuplicates) {
                    if (last_ && *last_ == value)
                        return true;
                    last_ = value;
                }
            }
            deliver(ObservationItem<T>(std::in_place_index<0>, std::move(value)));
            return true;
        } catch (...) {
            deliver(ObservationItem<T>(std::in_place_index<1>, std::current_exception()));
            return false;
        }
    }

    void fail(std::exception_ptr error) override
    {
        deliver(ObservationItem<T>(std::in_place_index<1>, std::move(error)));
    }

private:
    void deliver(ObservationItem<T> item)
    {
        if (!options_.deliverOnMainThread) {
            sink_(std::move(item));
            return;
        }
        if (hasContext_ && !context_)
            return; // the receiver is gone
        QObject *target = hasContext_ ? context_.data() : QCoreApplication::instance();
        if (!target) {
            sink_(std::move(item));
            return;
        }
        auto holder = std::make_shared<ObservationItem<T>>(std::move(item));
        QMetaObject::invokeMethod(
            target, [sink = sink_, holder]() { sink(std::move(*holder)); }, Qt::QueuedConnection);
    }

    std::function<T(Database &)> fetch_;
    ObservationOptions options_;
    Sink sink_;
    QPointer<QObject> context_;
    bool hasContext_;
    std::optional<T> last_;
};
} // namespace detail

// A running live query read as an asynchronous sequence:
//
//     auto values = database.observe(fetch).values();
//     while (auto value = co_await values.next(token)) { ... }
//
// next() gives the next value (the first one is the initial fetch), throws the
// fetch's error once when a fetch fails (the sequence then ends: next() gives
// nothing), and stops the query when its wait is cancelled. Values not yet
// taken are buffered. Destroying the stream stops the query.
template<typename T>
class ObservationStream {
public:
    ObservationStream() = default;
    ObservationStream(std::shared_ptr<ObservationHub> hub, std::shared_ptr<ObservationBase> core,
                      std::shared_ptr<AsyncChannel<detail::ObservationItem<T>>> channel)
        : hub_(std::move(hub)), core_(std::move(core)), channel_(std::move(channel))
    {
    }
    ObservationStream(ObservationStream &&) noexcept = default;
    ObservationStream &operator=(ObservationStream &&other) noexcept
    {
        if (this != &other) {
            stop();
            hub_ = std::move(other.hub_);
            core_ = std::move(other.core_);
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    ~ObservationStream() { stop(); }

    QCoro::Task<std::optional<T>> next(CancellationToken token = {})
    {
        if (!channel_)
            co_return std::nullopt;
        std::optional<detail::ObservationItem<T>> item;
        try {
            item = co_await channel_->next(token);
        } catch (const CancelledError &) {
            stop();
            throw;
        }
        if (!item)
            co_return std::nullopt;
        if (item->index() == 1) {
            std::exception_ptr error = std::get<1>(*item);
            stop();
            channel_.reset();
            std::rethrow_exception(error);
        }
        co_return std::optional<T>(std::move(std::get<0>(*item)));
    }

    // Stops the query; values already queued can still be taken.
    void stop()
    {
        if (auto hub = std::exchange(hub_, nullptr))
            hub->stop(core_);
        if (channel_)
            channel_->finish();
    }

private:
    std::shared_ptr<ObservationHub> hub_;
    std::shared_ptr<ObservationBase> core_;
    std::shared_ptr<AsyncChannel<detail::ObservationItem<T>>> channel_;
};

// A running live query that calls functions instead: `onValue` with each value
// and `onError` once when a fetch fails (then it stops). With main-thread
// delivery both run on the main thread, and not at all once `context` is
// destroyed. Destroying the handle stops the query.
class ObservationHandle {
public:
    ObservationHandle() = default;
    ObservationHandle(std::shared_ptr<ObservationHub> hub, std::shared_ptr<ObservationBase> core)
        : hub_(std::move(hub)), core_(std::move(core))
    {
    }
    ObservationHandle(ObservationHandle &&) noexcept = default;
    ObservationHandle &operator=(ObservationHandle &&other) noexcept
    {
        if (this != &other) {
            stop();
            hub_ = std::move(other.hub_);
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~ObservationHandle() { stop(); }
    void stop()
    {
        if (auto hub = std::exchange(hub_, nullptr))
            hub->stop(core_);
    }
    bool isActive() const { return bool(hub_); }

private:
    std::shared_ptr<ObservationHub> hub_;
    std::shared_ptr<ObservationBase> core_;
};

// The description of a live query; each values() or start() runs a query of
// its own.
template<typename T>
class ValueObservation {
public:
    ValueObservation(std::shared_ptr<ObservationHub> hub, std::function<T(Database &)> fetch,
                     ObservationOptions options)
        : hub_(std::move(hub)), fetch_(std::move(fetch)), options_(options)
    {
    }

    ObservationStream<T> values() const
    {
        auto channel = std::make_shared<AsyncChannel<detail::ObservationItem<T>>>();
        auto sink = [channel](detail::ObservationItem<T> item) { channel->push(std::move(item)); };
        auto core = std::make_shared<detail::ObservationCore<T>>(fetch_, options_, sink, QPointer<QObject>());
        hub_->start(core);
        return ObservationStream<T>(hub_, core, channel);
    }

    [[nodiscard]] ObservationHandle start(QObject *context, std::function<void(const T &)> onValue,
                                          std::function<void(std::exception_ptr)> onError = {}) const
    {
        auto sink = [onValue = std::move(onValue), onError = std::move(onError)](detail::ObservationItem<T> item) {
            if (item.index() == 0) {
                if (onValue)
                    onValue(std::get<0>(item));
            } else if (onError) {
                onError(std::get<1>(item));
            }
        };
        auto core = std::make_shared<detail::ObservationCore<T>>(fetch_, options_, sink, QPointer<QObject>(context));
        hub_->start(core);
        return ObservationHandle(hub_, core);
    }

private:
    std::shared_ptr<ObservationHub> hub_;
    std::function<T(Database &)> fetch_;
    ObservationOptions options_;
};
