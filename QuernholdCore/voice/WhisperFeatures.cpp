/*
 * Computes the log-mel spectrogram of a clip of fixed length. logMel() normalises the samples,
 * cuts them into overlapping windowed frames, takes each frame's power spectrum, sums it into mel
 * bands and compresses the result. The window, Fourier and filter tables are built on first use
 * and shared afterwards. The Fourier transform and the band sums are matrix products, so the row
 * and column order of the tables must match the calls.
 */
#include "WhisperFeatures.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace WhisperFeatures {

namespace {

constexpr double melBreak = 15.0; // mel(1,000 Hz)
const double melStep = std::log(6.4) / 27.0;

// Linear below 1,000 Hz and logarithmic above: 500 Hz is 7.5 mel, and 6,400 Hz is 15 + 27 = 42.
// melToHz() is the exact inverse and must change with it.
double hzToMel(double f)
{
    return f < 1000 ? 3 * f / 200 : melBreak + std::log(f / 1000) / melStep;
}

double melToHz(double m)
{
    return m < melBreak ? 200 * m / 3 : 1000 * std::exp(melStep * (m - melBreak));
}

std::vector<double> dftTable(bool sine)
{
    std::vector<double> table(size_t(bins) * windowLength);
    for (int k = 0; k < bins; ++k) {
        for (int n = 0; n < windowLength; ++n) {
            // The product is reduced by whole turns, which leaves the angle's meaning alone but
            // keeps it below 2 pi, where sine and cosine lose less precision.
            const double angle = 2 * std::numbers::pi * double((n * k) % windowLength) / windowLength;
            table[size_t(k) * windowLength + n] = sine ? -std::sin(angle) : std::cos(angle);
        }
    }
    return table;
}

} // namespace

const std::vector<double> &window()
{
    static const std::vector<double> table = [] {
        std::vector<double> w(windowLength);
        // Divides by the full length, not by one less, which makes the window periodic: it starts
        // at 0 and reaches 1 in the middle, but its last value is not 0.
        for (int j = 0; j < windowLength; ++j)
            w[j] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / windowLength);
        return w;
    }();
    return table;
}

const std::vector<double> &cosines()
{
    static const std::vector<double> table = dftTable(false);
    return table;
}

const std::vector<double> &sines()
{
    static const std::vector<double> table = dftTable(true);
    return table;
}

const std::vector<double> &filters()
{
    static const std::vector<double> table = [] {
        const double topMel = hzToMel(sampleRate / 2.0);
        // Band l rises from hz[l] to hz[l + 1] and falls to hz[l + 2], so the bands need two more
        // edges than their number.
        std::vector<double> hz(bands + 2);
        for (int i = 0; i < bands + 2; ++i)
            hz[i] = melToHz(i * topMel / (bands + 1));
        std::vector<double> f(size_t(bins) * bands, 0.0);
        for (int k = 0; k < bins; ++k) {
            const double fk = k * (sampleRate / 2.0) / (bins - 1);
            for (int l = 0; l < bands; ++l) {
                const double rising = (fk - hz[l]) / (hz[l + 1] - hz[l]);
                const double falling = (hz[l + 2] - fk) / (hz[l + 2] - hz[l + 1]);
                const double weight = std::max(0.0, std::min(rising, falling));
                // Scales the triangle's height to 2 / width, which gives each band an area of 1
                // whatever its width.
                f[size_t(k) * bands + l] = weight * 2 / (hz[l + 2] - hz[l]);
            }
        }
        return f;
    }();
    return table;
}

std::vector<float> logMel(std::span<const float> samples)
{
    const size_t n = samples.size();
    // Any other length yields an empty result, not an error, so callers must check for it.
    if (n != size_t(audioLength))
        return {};

    // Zero mean, unit variance; each sample rounded to single precision.
    double sum = 0;
    for (float s : samples)
        sum += s;
    const double mean = sum / double(n);
    double squares = 0;
    for (float s : samples)
        squares += (s - mean) * (s - mean);
    // The small term keeps silence from dividing by zero; a constant clip comes out as all zeros.
    const double scale = 1 / std::sqrt(squares / double(n) + 1e-7);

    // Reflected by 200 samples at each end, without repeating the edge.
    const int pad = windowLength / 2;
    std::vector<double> padded(n + 2 * pad);
    for (size_t i = 0; i < n; ++i)
        padded[pad + i] = double(float((samples[i] - mean) * scale));
    // With a pad of 200, padded[199] takes padded[201], and the first sample at 200 is not
    // repeated; the right end mirrors in the same way.
    for (int i = 1; i <= pad; ++i) {
        padded[pad - i] = padded[pad + i];
        padded[pad + n - 1 + i] = padded[pad + n - 1 - i];
    }

    const int frameCount = int(n / hop) + 1; // 801
    const std::vector<double> &w = window();
    std::vector<double> framed(size_t(frameCount) * windowLength);
    for (int t = 0; t < frameCount; ++t) {
        const double *source = padded.data() + size_t(t) * hop;
        double *row = framed.data() + size_t(t) * windowLength;
        for (int j = 0; j < windowLength; ++j)
            row[j] = source[j] * w[j];
    }

    std::vector<double> real(size_t(frameCount) * bins);
    std::vector<double> imaginary(size_t(frameCount) * bins);
    // Frames by samples times the transposed table gives frames by bins: one row per frame, with
    // the real part here and the imaginary part next.
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, frameCount, bins, windowLength, 1.0, framed.data(),
                windowLength, cosines().data(), windowLength, 0.0, real.data(), bins);
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, frameCount, bins, windowLength, 1.0, framed.data(),
                windowLength, sines().data(), windowLength, 0.0, imaginary.data(), bins);
    // Reuses the storage of `real`, whose values are gone after the loop; each one is read before
    // it is overwritten.
    std::vector<double> &power = real;
    for (size_t i = 0; i < power.size(); ++i)
        power[i] = real[i] * real[i] + imaginary[i] * imaginary[i];

    std::vector<double> mel(size_t(frameCount) * bands);
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, frameCount, bands, bins, 1.0, power.data(), bins,
                filters().data(), bands, 0.0, mel.data(), bands);

    // The last frame is dropped; log10 held within 8 decades of the loudest.
    std::vector<double> logs(size_t(frames) * bands);
    double largest = -std::numeric_limits<double>::infinity();
    for (int t = 0; t < frames; ++t) {
        for (int b = 0; b < bands; ++b) {
            // The floor keeps log10 away from zero, so no value falls below -10.
            const double v = std::log10(std::max(1e-10, mel[size_t(t) * bands + b]));
            // Turns the layout round: the result holds all frames of band 0, then those of band 1,
            // and so on.
            logs[size_t(b) * frames + t] = v;
            largest = std::max(largest, v);
        }
    }
    std::vector<float> out(logs.size());
    // Needs a second pass because the loudest value of the whole clip must be known first. With a
    // largest log of 0, the range -8 to 0 becomes -1 to 1.
    for (size_t i = 0; i < logs.size(); ++i)
        out[i] = float((std::max(logs[i], largest - 8) + 4) * 0.25);
    return out;
}

} // namespace WhisperFeatures
