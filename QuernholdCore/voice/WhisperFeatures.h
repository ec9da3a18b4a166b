#pragma once

#include <span>
#include <vector>

// Whisper-style log-mel features of 8 s of 16 kHz audio: 80 mel bands by 800
// frames of 25 ms Hann windows every 10 ms, after normalising the audio to
// zero mean and unit variance. The DFT is done as dense matrix products over
// tables that are built once.
namespace WhisperFeatures {

inline constexpr int sampleRate = 16000;
inline constexpr int windowLength = 400;
inline constexpr int hop = 160;
inline constexpr int bins = 201;
inline constexpr int bands = 80;
inline constexpr int frames = 800;
inline constexpr int audioLength = 128000;

// The 64,000 values, band major (band b, frame t at b * 800 + t), of exactly
// 128,000 samples; any other length gives an empty result.
std::vector<float> logMel(std::span<const float> samples);

// The tables, built once on first use (thread-safe), read-only afterwards.
const std::vector<double> &window();  // 400
const std::vector<double> &cosines(); // 201 x 400, row k, column n
const std::vector<double> &sines();   // 201 x 400
const std::vector<double> &filters(); // 201 x 80, row = bin, column = band

} // namespace WhisperFeatures
