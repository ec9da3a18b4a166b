/*
 * Turns a block of samples into an RMS level and three band values. The RMS is taken before
 * windowing; the windowed block then goes through a real FFT, and each band averages the scaled
 * decibels of its bins after they are blended with earlier blocks. That blend, smoothed_, is the
 * state lock_ guards, so the FFT itself runs outside the lock.
 */
#include "SpectrumAnalyser.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numbers>

// The real FFT needs an even length, so an odd size is rounded up: 1023 becomes 1024, and 0
// becomes 2.
SpectrumAnalyser::SpectrumAnalyser(size_t fftSize)
    : n_(std::max<size_t>(fftSize + (fftSize % 2), 2))
    , setup_(kiss_fftr_alloc(int(n_), 0, nullptr, nullptr))
    , window_(n_)
    , smoothed_(n_ / 2, 0.0f)
{
    // Periodic Blackman window.
    const double n = double(n_);
    for (size_t j = 0; j < n_; ++j) {
        window_[j] = float(0.42 - 0.5 * std::cos(2 * std::numbers::pi * double(j) / n)
                           + 0.08 * std::cos(4 * std::numbers::pi * double(j) / n));
    }
}

SpectrumAnalyser::~SpectrumAnalyser()
{
    kiss_fftr_free(setup_);
}

std::vector<float> SpectrumAnalyser::smoothed() const
{
    std::lock_guard guard(lock_);
    return smoothed_;
}

SpectrumAnalyser::Reading SpectrumAnalyser::analyse(std::span<const float> samples, double sampleRate)
{
    const size_t n = n_;
    std::vector<float> block(n, 0.0f);
    std::copy_n(samples.begin(), std::min(samples.size(), n), block.begin());

    Reading reading;
    double squares = 0;
    for (float s : block)
        squares += double(s) * double(s);
    reading.rms = std::sqrt(squares / double(n));

    for (size_t j = 0; j < n; ++j)
        block[j] *= window_[j];
    std::vector<kiss_fft_cpx> spectrum(n / 2 + 1);
    kiss_fftr(setup_, block.data(), spectrum.data());
    // |X(k)| / n; bin 0 carries the constant term only.
    std::vector<float> magnitude(n / 2);
    magnitude[0] = std::abs(spectrum[0].r) / float(n);
    for (size_t k = 1; k < n / 2; ++k)
        magnitude[k] = std::hypot(spectrum[k].r, spectrum[k].i) / float(n);

    // The level needs no sample rate but the bands do; without one they stay 0 and the smoothing
    // is untouched.
    if (!(sampleRate > 0))
        return reading;
    const double binWidth = sampleRate / double(n);
    std::lock_guard guard(lock_);
    for (size_t band = 0; band < 3; ++band) {
        // At 48 kHz and 1024 points a bin is 46.875 Hz wide, so 80 to 300 Hz covers bins 1 to 7.
        const double first = std::max(std::floor(bandEdges[band][0] / binWidth), 0.0);
        const double last = std::min(std::ceil(bandEdges[band][1] / binWidth), double(n / 2 - 1));
        // At a low sample rate a band can lie wholly above the last bin; it then reads 0.
        if (last < first)
            continue;
        double sum = 0;
        // A bin on the edge of two bands is smoothed once for each of them.
        for (size_t j = size_t(first); j <= size_t(last); ++j) {
            smoothed_[j] = 0.5f * smoothed_[j] + 0.5f * magnitude[j];
            // The 1e-12 floor keeps the logarithm finite. -100 dB maps to 0 and -30 dB to 1, so a
            // magnitude of 0.001 (-60 dB) counts as about 0.57.
            const double db = 20 * std::log10(std::max(double(smoothed_[j]), 1e-12));
            sum += std::clamp((db + 100) / 70, 0.0, 1.0);
        }
        reading.bands[band] = sum / (last - first + 1);
    }
    return reading;
}
