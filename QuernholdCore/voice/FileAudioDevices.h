#pragma once

#include "AudioDevices.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Sound devices over a folder, for machines without a sound card: the
// "microphone" speaks each WAV file put into the folder, in name order, at
// real-time pace in 20 ms buffers at the file's own rate and channels, with
// silence in between, and renames it to NAME.spoken once taken; the output is
// pulled at real-time pace and added to "output.wav" in the same folder
// (32-bit float, 24 kHz mono). The capture
// format is that of the first WAV file there when the devices start (16 kHz
// mono when there is none); later files of another format are skipped.
class FileAudioDevices final : public AudioDevices {
public:
    static constexpr int tickMs = 20;
    static constexpr double silenceBetween = 0.5; // seconds after each file
    static QString outputName() { return QStringLiteral("output.wav"); }

    explicit FileAudioDevices(QString folder);
    ~FileAudioDevices() override;

    bool hasMicrophone() const override { return true; }
    Format captureFormat() const override;
    void start(Callbacks callbacks) override;
    void stop() override;

    // A WAV file's format and samples as interleaved floats; nothing when it
    // is not 16-bit PCM or 32-bit float.
    struct Sound {
        Format format;
        std::vector<float> samples;
    };
    static std::optional<Sound> read(const QString &path);

private:
    void run(Callbacks callbacks, Format format);
    QStringList waiting() const;

    QString folder_;
    Format format_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};
