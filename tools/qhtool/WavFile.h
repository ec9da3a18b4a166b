#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The WAV files the voice commands read and write: 16-bit PCM, mono.
namespace WavFile {
// The samples of a 16 kHz mono 16-bit PCM file; throws VoiceError for
// anything else.
std::vector<int16_t> read16k(const QString &path);
// Writes float samples as a 16-bit PCM mono file at `rate`; throws VoiceError.
void write(const QString &path, const std::vector<float> &samples, int rate);
} // namespace WavFile
