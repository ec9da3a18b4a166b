#pragma once

#include <array>
#include <span>
#include <vector>

// A loudness meter over the last 0.4 s of 16 kHz audio: the K-weighted level
// of ITU-R BS.1770 (ungated), mapped to a volume of 0...1.
class Loudness {
public:
    static constexpr int blockLength = 6400;
    // Two biquad sections, each b0, b1, b2, a1, a2 (a0 = 1, feedback terms
    // subtracted): the K-weighting high shelf and high pass for 16,000 Hz.
    static constexpr std::array<double, 10> sections = {
        1.4432952234913587, -1.8315753812604594, 0.6816587574119699, -1.1015337691069942, 0.3949123687498637,
        1.0, -2.0, 1.0, -1.9702895280044335, 0.9705104905358434,
    };

    // Appends samples (-1...1) and keeps the last 6,400.
    void add(std::span<const float> samples);
    // 0 until the block is full or while it is quieter than -70 LUFS; else
    // (LUFS + 110) / 100 held within 0...1. The filter starts afresh each time.
    double volume() const;

    const std::vector<float> &block() const { return block_; }

private:
    std::vector<float> block_;
};
