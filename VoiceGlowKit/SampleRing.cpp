/*
 * Stores the latest samples in a fixed buffer that wraps around: writeIndex_ is the next slot to
 * fill and filled_ the number of valid samples behind it. Reads copy the newest samples out in
 * time order. Contents, index, count and rate change under one lock, so a reader sees them in
 * step.
 */
#include "SampleRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// memcpy must not see a null pointer, not even for nothing.
void copy(float *to, const float *from, size_t count)
{
    if (count > 0)
        std::memcpy(to, from, count * sizeof(float));
}

} // namespace

// At least one slot, because the index arithmetic divides by the capacity.
SampleRing::SampleRing(size_t capacity)
    : buffer_(std::max<size_t>(capacity, 1), 0.0f)
{
}

void SampleRing::write(const float *samples, size_t count)
{
    const size_t capacity = buffer_.size();
    const size_t k = std::min(count, capacity);
    const float *from = samples + (count - k);
    std::lock_guard guard(lock_);
    // At most two spans: up to the end of the buffer, then from its start.
    const size_t first = std::min(k, capacity - writeIndex_);
    // With capacity 8 and index 6, five samples fill slots 6 and 7, then 0 to 2, and the index
    // becomes 3.
    copy(buffer_.data() + writeIndex_, from, first);
    copy(buffer_.data(), from + first, k - first);
    writeIndex_ = (writeIndex_ + k) % capacity;
    filled_ = std::min(filled_ + count, capacity);
}

// The caller must already hold lock_, which cannot be locked twice by one thread.
SampleRing::Latest SampleRing::latestLocked(size_t count) const
{
    const size_t capacity = buffer_.size();
    const size_t k = std::min(filled_, count);
    // Adding the capacity first keeps the unsigned difference from wrapping: index 3, capacity 8
    // and k = 5 give 6.
    const size_t start = (writeIndex_ + capacity - k) % capacity;
    Latest out;
    out.sampleRate = rate_;
    out.samples.resize(k);
    const size_t first = std::min(k, capacity - start);
    copy(out.samples.data(), buffer_.data() + start, first);
    copy(out.samples.data() + first, buffer_.data(), k - first);
    return out;
}

SampleRing::Latest SampleRing::latest(size_t count) const
{
    std::lock_guard guard(lock_);
    return latestLocked(count);
}

SampleRing::Latest SampleRing::latest(double seconds) const
{
    std::lock_guard guard(lock_);
    if (!(rate_ > 0))
        return {};
    // A negative or endless duration asks for nothing or for everything.
    const double count = seconds * rate_;
    if (!(count > 0))
        return {{}, rate_};
    // Compared as doubles before the cast, since converting a value too large for size_t is
    // undefined.
    return latestLocked(count >= double(buffer_.size()) ? buffer_.size() : size_t(count));
}

void SampleRing::restart(double rate)
{
    std::lock_guard guard(lock_);
    writeIndex_ = 0;
    filled_ = 0;
    rate_ = rate;
}

void SampleRing::clear()
{
    std::lock_guard guard(lock_);
    writeIndex_ = 0;
    filled_ = 0;
}

size_t SampleRing::filled() const
{
    std::lock_guard guard(lock_);
    return filled_;
}

size_t SampleRing::writeIndex() const
{
    std::lock_guard guard(lock_);
    return writeIndex_;
}

double SampleRing::rate() const
{
    std::lock_guard guard(lock_);
    return rate_;
}
