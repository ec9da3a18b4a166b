#pragma once

#include <array>
#include <mutex>
#include <span>
#include <vector>

struct kiss_fftr_state;

// Level and three spectrum bands (low 80-300 Hz, mid 300-2000 Hz, high
// 2000-6000 Hz) of a block of samples, with per-bin smoothing across blocks.
class SpectrumAnalyser {
public:
    // `fftSize` is even and at least 2.
    explicit SpectrumAnalyser(size_t fftSize = 1024);
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser &) = delete;
    SpectrumAnalyser &operator=(const SpectrumAnalyser &) = delete;

    struct Reading {
        double rms = 0;
        std::array<double, 3> bands{}; // low, mid, high, each 0...1
    };

    static constexpr std::array<std::array<double, 2>, 3> bandEdges = {{{80, 300}, {300, 2000}, {2000, 6000}}};

    // Analyses the first fftSize() samples (missing ones count as silence).
    Reading analyse(std::span<const float> samples, double sampleRate);

    size_t fftSize() const { return n_; }
    // Per-bin smoothed magnitudes (a copy).
    std::vector<float> smoothed() const;

private:
    size_t n_;
    kiss_fftr_state *setup_ = nullptr;
    std::vector<float> window_;
    std::vector<float> smoothed_;
    mutable std::mutex lock_;
};
