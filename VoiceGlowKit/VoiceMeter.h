#pragma once

#include "BufferHandlers.h"
#include "SampleRing.h"
#include "SpectrumAnalyser.h"

#include <QAudioFormat>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <stdexcept>

class QAudioDecoder;
class QAudioSink;
class QAudioSource;
class QIODevice;
class QTimer;

// The glow's own audio source: captures the microphone (or plays an audio
// file) and measures the newest samples' level and spectrum bands on request.
class VoiceMeter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
public:
    // Thrown by start(): the microphone was refused, or there is no usable
    // input (no device, a sample rate of 0 or no channels).
    enum class MeterError { permissionDenied, noInput };
    // Thrown by the start operations with the audio system's own text.
    class PlatformError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr size_t ringCapacity = 0x40000;

    explicit VoiceMeter(QObject *parent = nullptr);
    ~VoiceMeter() override;

    bool isRunning() const { return running_; }

    // Starts capturing the default microphone; nothing when already running.
    void start();
    // Plays `file` through the default output and meters what plays; at its
    // end the file starts again with `loop`, else the meter stops. Nothing
    // when already running.
    void start(const QUrl &file, bool loop);
    // Stops whatever runs; nothing when stopped.
    void stop();

    struct Reading {
        double rms = 0;
        std::array<double, 3> bands{};
    };
    // Nothing until the ring holds a block of 1024 samples of a known rate.
    // Safe from any thread.
    std::optional<Reading> read();
    double currentRMS();
    SampleRing::Latest recentSamples(double seconds) const;

    QUuid addBufferHandler(BufferHandlers::Handler handler);
    void removeBufferHandler(const QUuid &id);

signals:
    void isRunningChanged();

private:
    void setRunning(bool running);
    void capture(const QByteArray &bytes, const QAudioFormat &format);
    void feedPlayer();

    bool running_ = false;
    SampleRing ring_{ringCapacity};
    SpectrumAnalyser analyser_{1024};
    BufferHandlers handlers_;

    // The microphone run.
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> sourceDevice_;
    // The file run: decoded samples played through a sink.
    std::unique_ptr<QAudioDecoder> decoder_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QTimer> feeder_;
    QPointer<QIODevice> sinkDevice_;
    QAudioFormat playFormat_;
    QByteArray decoded_;
    qsizetype playPosition_ = 0;
    bool decodingDone_ = false;
    bool loop_ = false;
};
