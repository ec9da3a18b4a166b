#pragma once

#include "Database.h"
#include "DatabaseRegion.h"

#include "runtime/AsyncChannel.h"
#include "runtime/Cancellation.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

// Live queries and their scheduler
// ================================
//
// A live query (an observation) runs its fetch on a reader of the pool, records
// which tables, columns and rows the fetch read (its region), and runs again
// after every commit that changed something in that region. Its values reach
// the consumer on the main thread by default. The scheduler (ObservationHub,
// one per pool) keeps these invariants:
//
// 1. At most one fetch of an observation is queued or running at any time
//    (`scheduled_`), so fetches of one observation never overlap and values
//    arrive in commit order.
// 2. No change is missed: the writer reports each commit after COMMIT. An idle
//    observation whose region the commit touches is scheduled at once; a
//    scheduled one collects the commit in `pending_`, and when its fetch ends
//    it runs again when its new region is touched by what was collected. A
//    fetch clears `pending_` before it begins its read transaction, which then
//    sees every commit collected before.
// 3. Stopping is final and immediate: once stop() has returned, the
//    observation is never scheduled again and delivers nothing, not even a
//    value that was already fetched. Main-thread values are posted to a
//    receiver object that the observation owns, and the delivered call checks
//    on the main thread that the observation is still delivering and that its
//    context object still lives. Values delivered on the reader are handed
//    over under a lock that stop() takes, so stop() also waits for a hand-over
//    in progress.
// 4. The context (a QPointer) is read only on the main thread.
// 5. The bookkeeping fields (`region_`, `pending_`, `scheduled_`, `stopped_`)
//    are guarded by the hub's mutex; the fetch function and the last value
//    (for removeDuplicates) are touched only by the one fetch in flight.
// 6. Closing the pool ends every live observation with the "database is
//    closed" failure, which is delivered (it is not a stop): a consumer that
//    still iterates learns that the database went away.
//
// The services that observe the database stop their observations (and await
// their own stop(), see runtime/ServiceLifetime.h) before the pool is closed.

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
    // ended (its fetch failed). `changes` are the commits since the previous
    // fetch began (everything for the first fetch).
    virtual bool fetchOnce(Database &db, const DatabaseChanges &changes) = 0;
    // Ends the observation with a failure outside the fetch (opening the
    // reader, starting its transaction).
    virtual void fail(std::exception_ptr error) = 0;

protected:
    // False from the moment the consumer stopped the observation.
    std::atomic<bool> delivering_{true};
    // Held while a value is handed over on a reader thread, and by
    // endDelivery(), so that no hand-over runs after stop() returns.
    std::recursive_mutex deliveryMutex_;

private:
    friend class ObservationHub;
    void endDelivery()
    {
        std::lock_guard lock(deliveryMutex_);
        delivering_ = false;
    }
    DatabaseRegion region_;
    // Commits since the last fetch began: the next fetch is told of them.
    DatabaseChanges pending_;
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
    using Fetch = std::function<T(Database &, const DatabaseChanges &)>;

    ObservationCore(Fetch fetch, ObservationOptions options, Sink sink, QPointer<QObject> context)
        : fetch_(std::move(fetch)), options_(options), sink_(std::move(sink)), context_(std::move(context)),
          hasContext_(!context_.isNull())
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (options_.deliverOnMainThread && app) {
            receiver_.reset(new QObject);
            if (receiver_->thread() != app->thread())
                receiver_->moveToThread(app->thread());
        }
    }

    bool fetchOnce(Database &db, const DatabaseChanges &changes) override
    {
        try {
            T value = fetch_(db, changes);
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
    // Deletes the receiver on its own thread, after any call already posted
    // to it has been dropped.
    struct LaterDeleter {
        void operator()(QObject *object) const { object->deleteLater(); }
    };

    void deliver(ObservationItem<T> item)
    {
        if (!receiver_) {
            // Straight to the consumer on this thread (asked for, or a program
            // without an application object).
            std::lock_guard lock(deliveryMutex_);
            if (delivering_)
                sink_(std::move(item));
            return;
        }
        // The context is not looked at here: it belongs to the main thread.
        std::weak_ptr<ObservationBase> weak = weak_from_this();
        auto holder = std::make_shared<ObservationItem<T>>(std::move(item));
        QMetaObject::invokeMethod(
            receiver_.get(),
            [weak, holder] {
                if (auto self = weak.lock())
                    static_cast<ObservationCore &>(*self).deliverOnMainThread(std::move(*holder));
            },
            Qt::QueuedConnection);
    }

    void deliverOnMainThread(ObservationItem<T> item)
    {
        Q_ASSERT(QThread::currentThread() == receiver_->thread());
        if (!delivering_)
            return; // stopped after the value was posted
        if (hasContext_ && !context_)
            return; // the receiver is gone
        sink_(std::move(item));
    }

    Fetch fetch_;
    ObservationOptions options_;
    Sink sink_;
    QPointer<QObject> context_;
    bool hasContext_;
    std::unique_ptr<QObject, LaterDeleter> receiver_;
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
// destroyed. After stop() (or destroying the handle) neither is called again,
// even for a value already fetched.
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
    using Fetch = typename detail::ObservationCore<T>::Fetch;

    ValueObservation(std::shared_ptr<ObservationHub> hub, Fetch fetch, ObservationOptions options)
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
    Fetch fetch_;
    ObservationOptions options_;
};
