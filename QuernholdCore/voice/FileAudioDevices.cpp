/*
 * Feeds the WAV files of a folder to the capture callback as if they were spoken, and writes what
 * the render callback supplies to one growing WAV file. A single thread, begun by start() and
 * joined by stop(), does both in run(), one tick at a time. The capture format is settled in the
 * constructor and handed to the thread as a copy; read() parses files both for that choice and for
 * playing.
 */
#include "FileAudioDevices.h"

#include "runtime/Log.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <chrono>
#include <cstring>

namespace {

constexpr int outputRate = 24000;

QByteArray floatWavHeader(qint64 dataBytes)
{
    // The 44 bytes are 12 of RIFF header, 24 of format chunk and 8 of data chunk header. The RIFF
    // size leaves out its own first 8 bytes, hence 36 + dataBytes: one second of audio, 96,000
    // bytes, gives 96,036.
    QByteArray header(44, '\0');
    auto put32 = [&](int at, quint32 value) { qToLittleEndian<quint32>(value, header.data() + at); };
    auto put16 = [&](int at, quint16 value) { qToLittleEndian<quint16>(value, header.data() + at); };
    std::memcpy(header.data(), "RIFF", 4);
    put32(4, quint32(36 + dataBytes));
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 3); // IEEE float
    put16(22, 1);
    put32(24, outputRate);
    put32(28, outputRate * 4);
    put16(32, 4);
    put16(34, 32);
    std::memcpy(header.data() + 36, "data", 4);
    put32(40, quint32(dataBytes));
    return header;
}

} // namespace

FileAudioDevices::FileAudioDevices(QString folder) : folder_(std::move(folder))
{
    format_ = {16000, 1};
    const QStringList files = waiting();
    if (!files.isEmpty()) {
        // Only the first file is tried. If it cannot be read, the 16 kHz mono default stays,
        // whatever the later files hold.
        if (const std::optional<Sound> first = read(QDir(folder_).filePath(files.first())))
            format_ = first->format;
    }
}

FileAudioDevices::~FileAudioDevices()
{
    // Destroying a std::thread that is still joinable ends the program, and run() uses the members
    // until it returns.
    stop();
}

AudioDevices::Format FileAudioDevices::captureFormat() const
{
    return format_;
}

QStringList FileAudioDevices::waiting() const
{
    QStringList files = QDir(folder_).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    // The output matches the pattern too and would otherwise be played back as speech.
    files.removeAll(outputName());
    return files;
}

std::optional<FileAudioDevices::Sound> FileAudioDevices::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    int audioFormat = 0;
    int bits = 0;
    Sound sound;
    QByteArray data;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        // A chunk that claims more bytes than the file has left refuses the whole file, which
        // keeps the reads below within the buffer.
        if (size > bytes.size() - body)
            return std::nullopt;
        if (id == "fmt " && size >= 16) {
            audioFormat = qFromLittleEndian<quint16>(bytes.constData() + body);
            sound.format.channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            sound.format.sampleRate = int(qFromLittleEndian<quint32>(bytes.constData() + body + 4));
            bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
        } else if (id == "data") {
            data = bytes.mid(body, size);
        }
        // RIFF chunks start at even offsets: a body of 5 bytes takes up 6.
        at = body + size + (size & 1);
    }
    if (sound.format.channels < 1 || sound.format.channels > 8 || sound.format.sampleRate < 8000
        || sound.format.sampleRate > 192000)
        return std::nullopt;
    if (audioFormat == 1 && bits == 16) {
        sound.samples.resize(size_t(data.size() / 2));
        // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1. Float samples
        // below are taken as they are, without clamping.
        for (size_t i = 0; i < sound.samples.size(); ++i)
            sound.samples[i] = float(qFromLittleEndian<qint16>(data.constData() + 2 * i)) / 32768.0f;
    } else if (audioFormat == 3 && bits == 32) {
        sound.samples.resize(size_t(data.size() / 4));
        for (size_t i = 0; i < sound.samples.size(); ++i)
            sound.samples[i] = qFromLittleEndian<float>(data.constData() + 4 * i);
    } else {
        return std::nullopt;
    }
    return sound;
}

void FileAudioDevices::start(Callbacks callbacks)
{
    stop();
    // Must follow stop(): cleared earlier, the flag could be missed by the old thread, and the
    // join would never return.
    stopping_ = false;
    thread_ = std::thread([this, callbacks = std::move(callbacks), format = format_] { run(callbacks, format); });
}

void FileAudioDevices::stop()
{
    stopping_ = true;
    // Once joined, no callback runs any more. The wait includes the rest of the current tick.
    // Calling this from a callback would make the thread join itself, which cannot succeed.
    if (thread_.joinable())
        thread_.join();
}

void FileAudioDevices::run(Callbacks callbacks, Format format)
{
    const QDir folder(folder_);
    // One output for every conversation on these devices' folder: each
    // continues the file.
    QFile output(folder.filePath(outputName()));
    if (!output.open(QIODevice::ReadWrite))
        Log::error(Log::voice(), "Cannot write %{public}s", output.fileName());
    // ReadWrite does not truncate, so earlier audio is kept: a file of 9,644 bytes holds 9,600 of
    // samples, and writing goes on after them. A new file would give -44, hence the floor of 0.
    qint64 outputBytes = std::max<qint64>(0, output.size() - 44);
    output.seek(0);
    output.write(floatWavHeader(outputBytes));
    output.seek(44 + outputBytes);

    // At 16 kHz a tick is 16000 * 20 / 1000 = 320 frames, on the output side 480. A frame spans
    // all channels, so the capture buffer holds frames times channels.
    const int captureFrames = format.sampleRate * tickMs / 1000;
    const int renderFrames = outputRate * tickMs / 1000;
    std::vector<float> capture(size_t(captureFrames * format.channels), 0.0f);
    std::vector<float> render(size_t(renderFrames), 0.0f);
    std::vector<float> current;
    size_t position = 0;
    qint64 silenceFrames = 0;
    int ticks = 0;
    auto due = std::chrono::steady_clock::now();

    while (!stopping_) {
        std::fill(capture.begin(), capture.end(), 0.0f);
        // The folder is looked at only after the current file and its silence have run out, and
        // then on each tick until a file turns up.
        if (position >= current.size() && silenceFrames <= 0) {
            current.clear();
            position = 0;
            const QStringList files = waiting();
            if (!files.isEmpty()) {
                // Read before the rename, while the path still exists. The rename also covers
                // files that could not be read, which would otherwise be picked again on each
                // tick.
                const std::optional<Sound> sound = read(folder.filePath(files.first()));
                // Spoken once, also across conversations (each has devices of its own).
                QDir(folder_).rename(files.first(), files.first() + QStringLiteral(".spoken"));
                if (sound && sound->format.sampleRate == format.sampleRate
                    && sound->format.channels == format.channels) {
                    current = sound->samples;
                    // Counted in frames, unlike position, which counts single samples: 0.5 s at 16
                    // kHz is 8,000 frames, or 25 ticks.
                    silenceFrames = qint64(silenceBetween * format.sampleRate);
                } else {
                    Log::error(Log::voice(), "Skipped %{public}s: not a WAV file of the microphone's format",
                               files.first());
                }
            }
        }
        if (position < current.size()) {
            // The last piece of a file may be shorter than the buffer; the rest stays at the zeros
            // filled in above. 800 mono samples at 16 kHz go out as 320, 320 and 160 plus 160
            // zeros.
            const size_t count = std::min(capture.size(), current.size() - position);
            std::copy_n(current.begin() + qsizetype(position), count, capture.begin());
            position += count;
        } else if (silenceFrames > 0) {
            silenceFrames -= captureFrames;
        }
        if (callbacks.captured)
            callbacks.captured(capture.data(), captureFrames);
        if (callbacks.render) {
            // The buffer is not cleared between ticks, so the callback has to fill all of it, or
            // the previous tick's samples are written again.
            callbacks.render(render.data(), renderFrames);
            outputBytes += output.write(reinterpret_cast<const char *>(render.data()), qint64(render.size() * 4));
        }
        // The header is kept current, so the file can be read while it grows.
        if (++ticks % 50 == 0 && output.isOpen()) {
            output.seek(0);
            output.write(floatWavHeader(outputBytes));
            output.seek(44 + outputBytes);
            output.flush();
        }
        // The deadline moves by a fixed step from the last deadline, not from now, so time spent
        // in callbacks does not add up to drift.
        due += std::chrono::milliseconds(tickMs);
        std::this_thread::sleep_until(due);
    }
    if (output.isOpen()) {
        output.seek(0);
        output.write(floatWavHeader(outputBytes));
        output.close();
    }
}
