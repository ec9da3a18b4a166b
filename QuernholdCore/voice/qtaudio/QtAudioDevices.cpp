/*
 * Moves float audio between the engine's two callbacks and Qt Multimedia. start() builds both
 * streams on a thread of their own through a blocking call to an object living there, and stop()
 * tears them down the same way, so that streams and adapters are created and deleted on one
 * thread. The two QIODevice adapters turn the streams' byte reads and writes into callback calls
 * counted in frames. The capture format is read once at construction and reused by start().
 */
#include "QtAudioDevices.h"

#include "voice/VoiceError.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <vector>

// Pulled by the sink: the engine's speech.
class QtAudioDevices::Output final : public QIODevice {
public:
    explicit Output(std::function<void(float *, int)> render) : render_(std::move(render)) { open(ReadOnly); }
    // Playback is mono float, so a frame is 4 bytes: a request for 4096 bytes renders 1024 frames.
    // A remainder below 4 bytes is left out of the returned count.
    qint64 readData(char *data, qint64 size) override
    {
        const int frames = int(size / 4);
        render_(reinterpret_cast<float *>(data), frames);
        return qint64(frames) * 4;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    // A constant non-zero amount, since speech is rendered on demand and there is no stored data
    // to count.
    qint64 bytesAvailable() const override { return 1 << 16; }
    bool isSequential() const override { return true; }

private:
    std::function<void(float *, int)> render_;
};

// Written by the source: the microphone, as float or 16-bit samples.
class QtAudioDevices::Input final : public QIODevice {
public:
    // scratch_ gets its full size here, so that converting samples allocates nothing on the audio
    // thread.
    Input(std::function<void(const float *, int)> captured, int channels, bool isFloat)
        : captured_(std::move(captured)), channels_(channels), isFloat_(isFloat), scratch_(size_t(8192) * size_t(channels))
    {
        open(WriteOnly);
    }
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        const int sampleBytes = isFloat_ ? 4 : 2;
        const int frameBytes = sampleBytes * channels_;
        // Limited to the 8192 frames that scratch_ holds. Stereo 16-bit frames are 4 bytes, so
        // 40,000 bytes offer 10,000 frames, of which 8192 (32,768 bytes) are taken and reported.
        const int frames = int(std::min<qint64>(size / frameBytes, 8192));
        if (isFloat_) {
            captured_(reinterpret_cast<const float *>(data), frames);
        } else {
            const auto *in = reinterpret_cast<const qint16 *>(data);
            // -32768 becomes exactly -1 and 32767 just under 1.
            for (int i = 0; i < frames * channels_; ++i)
                scratch_[size_t(i)] = float(in[i]) / 32768.0f;
            captured_(scratch_.data(), frames);
        }
        return qint64(frames) * frameBytes;
    }

private:
    std::function<void(const float *, int)> captured_;
    int channels_;
    bool isFloat_;
    std::vector<float> scratch_;
};

QtAudioDevices::QtAudioDevices()
{
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    const QAudioFormat preferred = input.preferredFormat();
    format_ = {preferred.sampleRate(), preferred.channelCount()};
}

QtAudioDevices::~QtAudioDevices()
{
    stop();
}

bool QtAudioDevices::hasMicrophone() const
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

AudioDevices::Format QtAudioDevices::captureFormat() const
{
    return format_;
}

void QtAudioDevices::start(Callbacks callbacks)
{
    const QAudioDevice inputDevice = QMediaDevices::defaultAudioInput();
    const QAudioDevice outputDevice = QMediaDevices::defaultAudioOutput();
    if (inputDevice.isNull() || outputDevice.isNull())
        throw VoiceError(QStringLiteral("No microphone or speaker is available."));
    QAudioFormat inFormat;
    inFormat.setSampleRate(format_.sampleRate);
    inFormat.setChannelCount(format_.channels);
    inFormat.setSampleFormat(QAudioFormat::Float);
    // Float is tried first because it reaches the callback unconverted.
    if (!inputDevice.isFormatSupported(inFormat))
        inFormat.setSampleFormat(QAudioFormat::Int16);
    if (!inputDevice.isFormatSupported(inFormat))
        throw VoiceError(QStringLiteral("The microphone format is not supported."));
    QAudioFormat outFormat;
    outFormat.setSampleRate(24000);
    outFormat.setChannelCount(1);
    outFormat.setSampleFormat(QAudioFormat::Float);

    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("voice-audio"));
    context_ = std::make_unique<QObject>();
    context_->moveToThread(thread_.get());
    thread_->start(QThread::TimeCriticalPriority);
    QString failure;
    // Blocking keeps the locals captured by reference alive until the lambda is done and makes
    // `failure` readable afterwards. Called from the devices' own thread, it would deadlock.
    QMetaObject::invokeMethod(
        context_.get(),
        [&] {
            output_ = new Output(callbacks.render);
            input_ = new Input(callbacks.captured, format_.channels, inFormat.sampleFormat() == QAudioFormat::Float);
            sink_ = new QAudioSink(outputDevice, outFormat);
            // Durations are in microseconds: 60 ms at 24 kHz is 1440 frames, or 5760 bytes.
            sink_->setBufferSize(outFormat.bytesForDuration(60000));
            sink_->start(output_);
            source_ = new QAudioSource(inputDevice, inFormat);
            source_->setBufferSize(inFormat.bytesForDuration(40000));
            source_->start(input_);
            if (sink_->error() != QAudio::NoError || source_->error() != QAudio::NoError)
                failure = QStringLiteral("The sound devices could not be started.");
        },
        Qt::BlockingQueuedConnection);
    // Thread, streams and adapters exist even after a failure, so they are torn down before the
    // exception leaves.
    if (!failure.isEmpty()) {
        stop();
        throw VoiceError(failure);
    }
}

void QtAudioDevices::stop()
{
    // A null thread_ means nothing is running, which lets the destructor follow an explicit
    // stop().
    if (!thread_)
        return;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            if (source_)
                source_->stop();
            if (sink_)
                sink_->stop();
            // The streams go before the adapters they read from and write to.
            delete source_;
            delete sink_;
            delete input_;
            delete output_;
            source_ = nullptr;
            sink_ = nullptr;
            input_ = nullptr;
            output_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    // The event loop must have ended before context_, which belongs to that thread, is deleted
    // from this one.
    thread_->quit();
    thread_->wait();
    context_.reset();
    thread_.reset();
}
