/*
 * Charges costs against a balance that is brought up to date from the clock on demand, with no
 * timer running in between.
 */
#include "RateLimiter.h"

#include <algorithm>

RateLimiter::RateLimiter(double capacity, double refillPerSecond, Clock &clock)
    : capacity_(capacity), refillPerSecond_(refillPerSecond), tokens_(capacity), lastRefill_(clock.now()), clock_(clock)
{
}

void RateLimiter::refill()
{
    const double now = clock_.now();
    tokens_ = std::min(capacity_, tokens_ + (now - lastRefill_) * refillPerSecond_);
    lastRefill_ = now;
}

QCoro::Task<void> RateLimiter::consume(double cost, CancellationToken token)
{
    refill();
    if (cost > tokens_) {
        try {
            co_await clock_.sleep((cost - tokens_) / refillPerSecond_, token);
        } catch (const CancelledError &) {
            // A cancelled wait only ends early; the charge below still happens.
        }
        // With capacity 10 and 2 tokens per second, a cost of 15 on a full bucket waits 2.5 s; the
        // cap still gives 10, so the charge leaves -5.
        refill();
    }
    tokens_ -= cost;
    charged_ += cost;
}
