#pragma once

#include "DatabaseObservation.h"

#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// How long a failed live query waits before it starts again: `first` after the
// first failure, twice as long after each further one, never longer than
// `longest`.
struct RetryPolicy {
    std::chrono::milliseconds first{250};
    std::chrono::milliseconds longest{30'000};

    std::chrono::milliseconds delayAfter(int failures) const;
};

// A live query that a failed read does not end. A plain ObservationHandle stops
// for good at its first failure (a busy or locked file, a row that does not
// decode), and whatever it feeds would stop updating without a word. This one
// logs each failure, starts the query again after a back-off that grows up to
// RetryPolicy::longest (so a read that keeps failing costs one attempt and one
// log line per interval, never a storm), and begins afresh with the first
// value it gets. Only a closed database ends it: nothing would ever read again.
//
// Values and failures arrive on the main thread (the query's default delivery);
// after stop() (or destruction) `onValue` is not called again and no attempt
// is pending.
class RetryingObservation {
public:
    RetryingObservation();
    ~RetryingObservation();
    RetryingObservation(RetryingObservation &&) noexcept;
    RetryingObservation &operator=(RetryingObservation &&) noexcept;

    // `what` names the query in the log ("the mailbox counts").
    template<typename T>
    [[nodiscard]] static RetryingObservation start(const ValueObservation<T> &query, QObject *context,
                                                   std::type_identity_t<std::function<void(const T &)>> onValue,
                                                   QString what, RetryPolicy policy = {})
    {
        RetryingObservation out(std::move(what), policy);
        Runner *runner = out.runner_.get();
        runner->begin = [runner, query, context, onValue = std::move(onValue)] {
            return query.start(
                context,
                [runner, onValue](const T &value) {
                    runner->succeeded();
                    onValue(value);
                },
                [runner](std::exception_ptr error) { runner->failed(std::move(error)); });
        };
        runner->handle = runner->begin();
        return out;
    }

    void stop();
    // True from start() until stop(), or until the database closed under it.
    bool isActive() const;
    // Failed reads since the last value arrived.
    int failuresInARow() const;

private:
    struct Runner {
        Runner(QString what, RetryPolicy policy);
        void succeeded();
        void failed(std::exception_ptr error);
        void retry();

        QString what;
        RetryPolicy policy;
        std::function<ObservationHandle()> begin;
        ObservationHandle handle;
        QTimer timer;
        int failures = 0;
        bool ended = false;
    };

    RetryingObservation(QString what, RetryPolicy policy);

    std::unique_ptr<Runner> runner_;
};
