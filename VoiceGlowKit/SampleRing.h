#pragma once

#include <mutex>
#include <span>
#include <vector>

// The most recent audio samples of a run, written from the audio thread and
// read from any thread. Every access takes the ring's own lock.
class SampleRing {
public:
    explicit SampleRing(size_t capacity);

    struct Latest {
        std::vector<float> samples; // oldest first
        double sampleRate = 0;
    };

    // Appends samples; of more than the capacity only the last ones are kept.
    void write(const float *samples, size_t count);
    // The newest `count` samples (fewer when the ring holds fewer).
    Latest latest(size_t count) const;
    // The newest samples covering `seconds`; empty and rate 0 before any run.
    Latest latest(double seconds) const;
    // Starts a run at `rate`: the ring is empty again.
    void restart(double rate);
    // Ends a run: the ring is empty, the rate stays.
    void clear();

    size_t capacity() const { return buffer_.size(); }
    size_t filled() const;
    size_t writeIndex() const;
    double rate() const;

private:
    Latest latestLocked(size_t count) const;

    mutable std::mutex lock_;
    std::vector<float> buffer_;
    size_t writeIndex_ = 0;
    size_t filled_ = 0;
    double rate_ = 0;
};
