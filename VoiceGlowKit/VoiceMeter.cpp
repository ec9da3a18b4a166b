/*
 * Feeds one ring of samples from either the default microphone or a decoded file, and analyses the
 * newest block when a reading is asked for. Both paths end in capture(), which writes the first
 * channel to the ring and passes the whole buffer to the handlers. A file is decoded into memory,
 * and a timer moves it from there to the audio output, metering what the output accepts.
 * `running_` guards the whole cycle: a start does nothing while it is set, stop() does nothing
 * until it is, and each start sets it last.
 */
#include "VoiceMeter.h"

#include <QAudioDecoder>
#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMeter, "voice")

namespace {

// The first channel of interleaved frames as floats in -1...1.
void firstChannel(const QByteArray &bytes, const QAudioFormat &format, std::vector<float> &out)
{
    const int frameBytes = format.bytesPerFrame();
    out.clear();
    if (frameBytes <= 0)
        return;
    // Integer division leaves out an incomplete frame at the end: 10 bytes of 4-byte frames give 2
    // samples.
    const qsizetype frames = bytes.size() / frameBytes;
    out.reserve(size_t(frames));
    const char *data = bytes.constData();
    for (qsizetype i = 0; i < frames; ++i)
        out.push_back(format.normalizedSampleValue(data + i * frameBytes));
}

} // namespace

VoiceMeter::VoiceMeter(QObject *parent)
    : QObject(parent)
{
}

VoiceMeter::~VoiceMeter()
{
    stop();
}

void VoiceMeter::setRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    emit isRunningChanged();
}

void VoiceMeter::start()
{
    if (running_)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    const QAudioFormat format = device.isNull() ? QAudioFormat() : device.preferredFormat();
    if (device.isNull() || format.sampleRate() <= 0 || format.channelCount() <= 0)
        throw MeterError::noInput;
    // The ring takes the new rate before any sample arrives, because read() needs a rate above 0
    // to give a reading.
    ring_.restart(format.sampleRate());
    auto source = std::make_unique<QAudioSource>(device, format);
    QIODevice *io = source->start();
    if (!io || source->error() != QAudio::NoError) {
        // stop() would return at once here, as `running_` is still false, so the failed start
        // clears the ring itself; the local `source` is destroyed by the throw.
        ring_.clear();
        throw PlatformError("The microphone could not be started");
    }
    connect(io, &QIODevice::readyRead, this, [this, format] {
        if (sourceDevice_)
            capture(sourceDevice_->readAll(), format);
    });
    source_ = std::move(source);
    sourceDevice_ = io;
    setRunning(true);
}

void VoiceMeter::start(const QUrl &file, bool loop)
{
    if (running_)
        return;
    if (!file.isLocalFile() || !QFileInfo(file.toLocalFile()).isReadable())
        throw PlatformError("The file could not be opened");
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        throw PlatformError("There is no audio output");

    decoder_ = std::make_unique<QAudioDecoder>();
    decoded_.clear();
    playPosition_ = 0;
    decodingDone_ = false;
    loop_ = loop;
    // The output is opened with the first valid buffer, since the format to play is known only
    // then. If it fails, stop() has already released the decoder, so the handler must return
    // without touching it.
    connect(decoder_.get(), &QAudioDecoder::bufferReady, this, [this, output] {
        const QAudioBuffer buffer = decoder_->read();
        if (!buffer.isValid())
            return;
        if (!sink_) {
            playFormat_ = buffer.format();
            ring_.restart(playFormat_.sampleRate());
            sink_ = std::make_unique<QAudioSink>(output, playFormat_);
            sinkDevice_ = sink_->start();
            if (!sinkDevice_) {
                qCWarning(lcMeter) << "the audio output could not be started";
                stop();
                return;
            }
            feeder_ = std::make_unique<QTimer>();
            feeder_->setInterval(10);
            connect(feeder_.get(), &QTimer::timeout, this, &VoiceMeter::feedPlayer);
            feeder_->start();
        }
        // `decoded_` is played as one run in a single format, so a buffer in another format is
        // left out.
        if (buffer.format() == playFormat_)
            decoded_.append(buffer.constData<char>(), buffer.byteCount());
    });
    // Tells feedPlayer() whether running out of samples means the end of the file or only that
    // decoding is behind.
    connect(decoder_.get(), &QAudioDecoder::finished, this, [this] { decodingDone_ = true; });
    connect(decoder_.get(), qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, [this] {
        qCWarning(lcMeter) << "the audio file could not be decoded:" << decoder_->errorString();
        stop();
    });
    decoder_->setSource(file);
    decoder_->start();
    // An error already known here goes to the caller as an exception. Later ones reach only the
    // handler above, which logs them and stops the meter.
    if (decoder_->error() != QAudioDecoder::NoError) {
        const QString message = decoder_->errorString();
        decoder_.reset();
        throw PlatformError(message.toStdString());
    }
    setRunning(true);
}

void VoiceMeter::feedPlayer()
{
    if (!sink_ || !sinkDevice_)
        return;
    const int frameBytes = playFormat_.bytesPerFrame();
    if (frameBytes <= 0)
        return;
    // Rounded down to whole frames so that channels stay aligned: 1003 free bytes with 4-byte
    // frames give 1000.
    qsizetype room = sink_->bytesFree() / frameBytes * frameBytes;
    while (room > 0) {
        if (playPosition_ >= decoded_.size()) {
            if (!decodingDone_)
                return;
            if (!loop_) {
                // Everything was handed over: stop once the output has played it.
                if (sink_->state() == QAudio::IdleState)
                    stop();
                return;
            }
            playPosition_ = 0;
            if (decoded_.isEmpty()) {
                stop();
                return;
            }
        }
        const qsizetype chunk = std::min(room, (decoded_.size() - playPosition_) / frameBytes * frameBytes);
        if (chunk <= 0)
            return;
        const QByteArray bytes = decoded_.mid(playPosition_, chunk);
        // The output may take fewer bytes than offered; the position moves on by whole frames
        // taken, and the loop offers the rest again.
        const qint64 written = sinkDevice_->write(bytes);
        if (written <= 0)
            return;
        const QByteArray played = bytes.left(written / frameBytes * frameBytes);
        playPosition_ += played.size();
        room -= played.size();
        // Metering here, not when decoding, keeps the readings near what is heard, ahead only by
        // what the output still buffers.
        capture(played, playFormat_);
    }
}

void VoiceMeter::capture(const QByteArray &bytes, const QAudioFormat &format)
{
    // Kept between calls, so that its memory is reused instead of allocated for each buffer.
    thread_local std::vector<float> samples;
    firstChannel(bytes, format, samples);
    if (!samples.empty())
        ring_.write(samples.data(), samples.size());
    handlers_.dispatch(QAudioBuffer(bytes, format));
}

void VoiceMeter::stop()
{
    if (!running_)
        return;
    if (source_) {
        source_->stop();
        source_.reset();
    }
    if (feeder_)
        feeder_.reset();
    if (sink_) {
        sink_->stop();
        sink_.reset();
    }
    if (decoder_) {
        // Disconnected before it is stopped, so that no late buffer or error runs a handler on a
        // meter being torn down.
        decoder_->disconnect(this);
        decoder_->stop();
        // The decoder may be stopped from one of its own signals.
        decoder_.release()->deleteLater();
    }
    decoded_.clear();
    ring_.clear();
    // Comes last, so that whoever reacts to isRunningChanged finds the run fully released and may
    // start another.
    setRunning(false);
}

std::optional<VoiceMeter::Reading> VoiceMeter::read()
{
    const SampleRing::Latest latest = ring_.latest(analyser_.fftSize());
    if (latest.samples.size() < analyser_.fftSize() || !(latest.sampleRate > 0))
        return std::nullopt;
    const SpectrumAnalyser::Reading r = analyser_.analyse(latest.samples, latest.sampleRate);
    return Reading{r.rms, r.bands};
}

double VoiceMeter::currentRMS()
{
    // No reading gives 0, so a caller cannot tell a stopped meter from silence; read() can.
    const std::optional<Reading> reading = read();
    return reading ? reading->rms : 0.0;
}

SampleRing::Latest VoiceMeter::recentSamples(double seconds) const
{
    return ring_.latest(seconds);
}

QUuid VoiceMeter::addBufferHandler(BufferHandlers::Handler handler)
{
    return handlers_.add(std::move(handler));
}

void VoiceMeter::removeBufferHandler(const QUuid &id)
{
    handlers_.remove(id);
}
