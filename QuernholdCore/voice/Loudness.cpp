/*
 * Keeps a sliding block of samples and, on request, filters the whole block and maps its mean
 * square to a volume.
 */
#include "Loudness.h"

#include <algorithm>
#include <cmath>

void Loudness::add(std::span<const float> samples)
{
    block_.insert(block_.end(), samples.begin(), samples.end());
    // The oldest samples go first.
    if (block_.size() > blockLength)
        block_.erase(block_.begin(), block_.end() - blockLength);
}

double Loudness::volume() const
{
    if (block_.size() != blockLength)
        return 0;
    // Two direct-form I sections in double precision from a zero state.
    double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
    double sumOfSquares = 0;
    for (float sample : block_) {
        double x = sample;
        for (int s = 0; s < 2; ++s) {
            const double *c = &sections[s * 5];
            const double y = c[0] * x + c[1] * x1[s] + c[2] * x2[s] - c[3] * y1[s] - c[4] * y2[s];
            x2[s] = x1[s];
            x1[s] = x;
            y2[s] = y1[s];
            y1[s] = y;
            // The first section's output is the second's input.
            x = y;
        }
        sumOfSquares += x * x;
    }
    const double meanSquare = sumOfSquares / blockLength;
    const double lufs = 10 * std::log10(meanSquare) - 0.691;
    // Written as a negation so that NaN also gives 0; pure silence arrives as minus infinity. At
    // -70 the volume starts at 0.4, and -30 gives 0.8.
    if (!(lufs >= -70))
        return 0;
    return std::clamp((lufs + 110) / 100, 0.0, 1.0);
}
