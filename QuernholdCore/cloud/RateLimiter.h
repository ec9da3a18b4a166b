#pragma once

#include "runtime/Cancellation.h"
#include "runtime/Clock.h"

#include <QCoroTask>

// A token bucket that paces an account's cloud requests by their cost. A
// consumer that finds too few tokens waits until the bucket has refilled to
// its cost and then takes the whole cost, even into debt; the debt delays the
// consumers after it. Waiting never holds the bucket: consumers that wait at
// the same time all charge when they wake.
class RateLimiter {
public:
    RateLimiter(double capacity, double refillPerSecond, Clock &clock = Clock::system());

    // Returns once `cost` has been charged. Never fails: a cancelled token
    // only cuts the wait short, and the cost is charged all the same.
    QCoro::Task<void> consume(double cost, CancellationToken token = {});

    double capacity() const { return capacity_; }
    double refillPerSecond() const { return refillPerSecond_; }
    // The balance as last brought up to date (negative while in debt).
    double tokens() const { return tokens_; }
    // Everything charged since construction.
    double charged() const { return charged_; }

private:
    void refill();

    double capacity_;
    double refillPerSecond_;
    double tokens_;
    double lastRefill_;
    double charged_ = 0;
    Clock &clock_;
};
