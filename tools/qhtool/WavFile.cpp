/*
 * Turns WAV bytes into samples and back, holding the whole file in memory each way. Reading walks
 * the RIFF chunks, checks the format when it meets it and returns at the first data chunk; writing
 * puts a fixed 44-byte header before the samples. Both report failure by throwing.
 */
#include "WavFile.h"

#include "voice/VoiceError.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

// The samples of a 16 kHz mono 16-bit PCM WAV file; anything else is refused.
std::vector<int16_t> WavFile::read16k(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VoiceError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE")
        throw VoiceError(path + QStringLiteral(" is not a WAV file."));
    bool formatSeen = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(p + at + 4);
        const qsizetype body = at + 8;
        // The loop condition keeps body within the file, so the difference is not negative.
        if (size > quint32(bytes.size() - body))
            throw VoiceError(path + QStringLiteral(" is cut short."));
        if (id == "fmt ") {
            // The size test comes first because the last field read lies in bytes 14 and 15 of the
            // chunk.
            if (size < 16 || qFromLittleEndian<quint16>(p + body) != 1 || qFromLittleEndian<quint16>(p + body + 2) != 1 ||
                qFromLittleEndian<quint32>(p + body + 4) != 16000 || qFromLittleEndian<quint16>(p + body + 14) != 16)
                throw VoiceError(path + QStringLiteral(" is not 16 kHz mono 16-bit PCM."));
            formatSeen = true;
        } else if (id == "data") {
            if (!formatSeen)
                throw VoiceError(path + QStringLiteral(" has its data before its format."));
            // An odd last byte is dropped: a size of 5 gives two samples.
            std::vector<int16_t> samples(size / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = qFromLittleEndian<qint16>(p + body + 2 * i);
            return samples;
        }
        // Chunks are padded to an even length, so a 5-byte body at 20 puts the next header at 26.
        at = body + size + (size & 1);
    }
    // Reached when no data chunk turns up; an empty one returns an empty vector instead.
    throw VoiceError(path + QStringLiteral(" holds no audio."));
}

void WavFile::write(const QString &path, const std::vector<float> &samples, int rate)
{
    QByteArray bytes("RIFF");
    auto u32 = [&bytes](quint32 v) {
        char raw[4];
        qToLittleEndian(v, raw);
        bytes.append(raw, 4);
    };
    auto u16 = [&bytes](quint16 v) {
        char raw[2];
        qToLittleEndian(v, raw);
        bytes.append(raw, 2);
    };
    const quint32 dataSize = quint32(samples.size() * 2);
    // Counts what follows this field: 36 header bytes and the samples, so 100 samples give 236.
    u32(36 + dataSize);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(rate));
    u32(quint32(rate) * 2);
    u16(2);
    u16(16);
    bytes += "data";
    u32(dataSize);
    // Clamping before scaling keeps the result within 16 bits: 1.5 becomes 32767 and -1 becomes
    // -32767.
    for (float s : samples)
        u16(quint16(qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    // QSaveFile replaces the target only on commit, so a failed write leaves an existing file as
    // it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw VoiceError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}
