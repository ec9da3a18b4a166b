/*
 * Runs the microphone and the player, with echo cancelling between them. The capture callback
 * resamples the microphone, passes it through the canceller and fills chunks; the render callback
 * plays queued pieces and sends what it played to the capture side as the echo reference. A
 * delivery thread hands chunks to the receiver and reports played pieces, so user callbacks stay
 * off the audio threads. Chunks and pieces live in fixed arrays, and only their indexes travel
 * through the queues. A generation number marks pieces made void by flush or stop.
 */
#include "VoiceAudio.h"

#include "VoiceError.h"

#include "runtime/Log.h"

#include <speex/speex_resampler.h>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

qint64 nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// A null canceller is replaced, so the capture path can call it unchecked. At the start each slot
// is free.
VoiceAudio::VoiceAudio(std::unique_ptr<AudioDevices> devices, std::unique_ptr<EchoCanceller> canceller)
    : devices_(std::move(devices)), canceller_(canceller ? std::move(canceller) : std::make_unique<NoEchoCanceller>()),
      pieces_(pieceCount), chunks_(64)
{
    for (int i = 0; i < int(pieceCount); ++i)
        free_.push(i);
    for (int i = 0; i < int(chunks_.size()); ++i)
        freeChunks_.push(i);
}

VoiceAudio::~VoiceAudio()
{
    stop();
}

double VoiceAudio::level(const float *samples, int count)
{
    if (!samples || count <= 0)
        return 0;
    float sum = 0;
    for (int i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    const float meanSquare = sum / float(count);
    // Written as a negation so that NaN also gives 0.
    if (!(meanSquare > 0))
        return 0;
    // Maps -50 dB to 0 and -10 dB to 1. An RMS of 0.1 is -20 dB and gives 30 / 40 = 0.75.
    const double value = (20.0 * double(std::log10(std::sqrt(meanSquare))) + 50.0) / 40.0;
    return std::clamp(value, 0.0, 1.0);
}

void VoiceAudio::start()
{
    if (running_)
        return;
    const AudioDevices::Format format = devices_->captureFormat();
    // Also keeps a zero rate out of the division that sizes resampled_.
    if (format.sampleRate < 8000 || format.sampleRate > 384000 || format.channels < 1 || format.channels > 32)
        throw VoiceError(QStringLiteral("The microphone format is not supported."));
    int error = 0;
    micResampler_ = speex_resampler_init(1, spx_uint32_t(format.sampleRate), micRate, 5, &error);
    // The played audio is brought to micRate as well, because the canceller compares the two at
    // one rate.
    farResampler_ = speex_resampler_init(1, speechRate, micRate, 3, &error);
    if (!micResampler_ || !farResampler_)
        throw VoiceError(QStringLiteral("The microphone format is not supported."));
    channels_ = format.channels;
    // The callbacks use these vectors without resizing them, so they must have their full size
    // before the devices start.
    mono_.assign(sliceFrames, 0);
    resampled_.assign(size_t(sliceFrames) * micRate / format.sampleRate + 64, 0);
    farScratch_.assign(8192, 0);
    processed_.assign(size_t(chunkCapacity) * 2, 0);
    processedCount_ = EchoCanceller::frameSamples; // one frame of silence ahead
    stopping_ = false;
    delivery_ = std::thread([this] { deliver(); });
    running_ = true;
    // Last, because callbacks may come at once and need the resamplers, buffers and delivery
    // thread.
    devices_->start({[this](const float *in, int frames) { captured(in, frames); },
                     [this](float *out, int frames) { render(out, frames); }});
}

// The devices stop first, so no callback uses a resampler once it is destroyed. The delivery
// thread then drains what is ready and is joined, so this must not be called from onMicAudio or
// onPlayed, which run on that thread.
void VoiceAudio::stop()
{
    if (!running_)
        return;
    running_ = false;
    devices_->stop();
    stopping_ = true;
    wake_.release();
    delivery_.join();
    {
        std::lock_guard lock(mutex_);
        queued_ = 0;
        // Pieces still scheduled keep the old generation, so a later start hands them back instead
        // of playing them.
        ++generation_;
        audioGeneration_.store(generation_);
    }
    userLevel_ = 0;
    botLevel_ = 0;
    speex_resampler_destroy(micResampler_);
    speex_resampler_destroy(farResampler_);
    micResampler_ = farResampler_ = nullptr;
}

int VoiceAudio::queued() const
{
    std::lock_guard lock(mutex_);
    return queued_;
}

VoiceAudio::Load VoiceAudio::callbackLoad() const
{
    return {loadNanoseconds_.load(), double(loadFrames_.load()) / speechRate};
}

// Cuts the floats into pieces of at most pieceFrames and gives each a copy of onPlayed, which is
// therefore called once per piece with that piece's seconds. When no slot is free the rest is
// dropped, but pieces already queued still play.
void VoiceAudio::enqueue(const QByteArray &samples, std::function<void(double)> onPlayed)
{
    const qsizetype frames = samples.size() / 4;
    const auto *source = reinterpret_cast<const float *>(samples.constData());
    for (qsizetype at = 0; at < frames; at += pieceFrames) {
        const int count = int(std::min<qsizetype>(pieceFrames, frames - at));
        const std::optional<int> slot = free_.pop();
        if (!slot) {
            Log::error(Log::voice(), "The player's queue is full; %ld frames dropped", qint64(frames - at));
            return;
        }
        Piece &piece = pieces_[size_t(*slot)];
        std::memcpy(piece.samples, source + at, size_t(count) * 4);
        piece.frames = count;
        piece.onPlayed = onPlayed;
        {
            std::lock_guard lock(mutex_);
            // Counted before the piece is scheduled, so the delivery thread cannot take it off the
            // count first.
            ++queued_;
            piece.generation = generation_;
        }
        scheduled_.push(*slot);
    }
}

void VoiceAudio::flush()
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        queued_ = 0;
        // A copy of the generation that the render thread can read without taking the mutex.
        audioGeneration_.store(generation_);
    }
    botLevel_ = 0;
}

// Capture thread.
void VoiceAudio::captured(const float *interleaved, int frames)
{
    const qint64 began = nowNanoseconds();
    if (!interleaved || frames <= 0)
        return;
    float sum = 0;
    if (chunkSlot_ < 0)
        chunkSlot_ = freeChunks_.pop().value_or(-1);
    // With every chunk still waiting for delivery, this buffer's audio is lost.
    Chunk *chunk = chunkSlot_ >= 0 ? &chunks_[size_t(chunkSlot_)] : nullptr;
    if (chunk)
        chunk->count = 0;
    int produced = 0;
    for (int at = 0; at < frames; at += sliceFrames) {
        const int count = std::min(sliceFrames, frames - at);
        for (int i = 0; i < count; ++i) {
            // Only the first channel of each frame is used.
            const float sample = interleaved[size_t(at + i) * size_t(channels_)];
            mono_[size_t(i)] = sample;
            sum += sample * sample;
        }
        spx_uint32_t inLength = spx_uint32_t(count);
        spx_uint32_t outLength = spx_uint32_t(resampled_.size());
        speex_resampler_process_float(micResampler_, 0, mono_.data(), &inLength, resampled_.data(), &outLength);
        produced += int(outLength);
        for (spx_uint32_t i = 0; i < outLength; ++i) {
            nearFrame_[nearCount_++] = resampled_[i];
            if (nearCount_ < EchoCanceller::frameSamples)
                continue;
            nearCount_ = 0;
            // What was played before this frame was heard goes in first.
            while (farEnd_.size() >= size_t(EchoCanceller::frameSamples)) {
                for (float &s : farFrame_)
                    s = *farEnd_.pop();
                canceller_->played(farFrame_);
            }
            canceller_->captured(nearFrame_);
            // A frame that does not fit is left out, as growing the vector would allocate on the
            // capture thread.
            if (processedCount_ + EchoCanceller::frameSamples <= int(processed_.size())) {
                std::copy(std::begin(nearFrame_), std::end(nearFrame_), processed_.begin() + processedCount_);
                processedCount_ += EchoCanceller::frameSamples;
            }
        }
    }
    // The canceller works in 10 ms frames; the output runs one frame behind
    // the input, so every buffer still yields as many samples as it brought.
    const int handOver = std::min({produced, processedCount_, chunkCapacity});
    if (chunk) {
        // Clamped before scaling, so the result stays within -32767 to 32767 and fits 16 bits.
        for (int i = 0; i < handOver; ++i)
            chunk->samples[i] = qint16(std::lround(std::clamp(processed_[size_t(i)], -1.0f, 1.0f) * 32767.0f));
        chunk->count = handOver;
    }
    // Done even without a chunk, so lost audio adds no delay. For example, with frames of 160,
    // nearCount_ at 0 and buffers yielding 100: 160 - 100 leaves 60, then 60 + 160 - 100 leaves
    // 120, then 20, then 80, and each buffer hands over its 100.
    std::copy(processed_.begin() + handOver, processed_.begin() + processedCount_, processed_.begin());
    processedCount_ -= handOver;
    const float meanSquare = sum / float(frames);
    userLevel_.store(meanSquare > 0 ? std::clamp((20.0 * double(std::log10(std::sqrt(meanSquare))) + 50.0) / 40.0, 0.0, 1.0) : 0.0,
                     std::memory_order_relaxed);
    // An empty chunk is not sent; its slot stays in chunkSlot_ for the next buffer.
    if (chunk && chunk->count > 0) {
        readyChunks_.push(chunkSlot_);
        chunkSlot_ = -1;
        wake_.release();
    }
    loadNanoseconds_.fetch_add(nowNanoseconds() - began, std::memory_order_relaxed);
}

// Render thread.
void VoiceAudio::render(float *out, int frames)
{
    const qint64 began = nowNanoseconds();
    const int generation = audioGeneration_.load(std::memory_order_acquire);
    bool reported = false;
    int written = 0;
    while (written < frames) {
        if (current_ >= 0 && pieces_[size_t(current_)].generation != generation) {
            heard_.push(current_); // flushed: handed back, its report void
            reported = true;
            current_ = -1;
        }
        if (current_ < 0) {
            const std::optional<int> next = scheduled_.pop();
            if (!next)
                break;
            current_ = *next;
            offset_ = 0;
            continue;
        }
        const Piece &piece = pieces_[size_t(current_)];
        // A piece may span buffers, with current_ and offset_ holding the place. For 512 frames
        // and pieces of 300, the first gives 300 and the second 212, and the next buffer goes on
        // at offset 212.
        const int take = std::min(frames - written, piece.frames - offset_);
        std::memcpy(out + written, piece.samples + offset_, size_t(take) * 4);
        written += take;
        offset_ += take;
        if (offset_ == piece.frames) {
            heard_.push(current_);
            reported = true;
            current_ = -1;
        }
    }
    // The silence also goes into the level and the echo reference below, so both keep pace with
    // the output.
    std::fill(out + written, out + frames, 0.0f);
    for (int i = 0; i < frames; ++i) {
        levelSum_ += double(out[i]) * double(out[i]);
        if (++levelCount_ == levelWindow) {
            const double meanSquare = levelSum_ / levelWindow;
            botLevel_.store(meanSquare > 0 ? std::clamp((20.0 * std::log10(std::sqrt(meanSquare)) + 50.0) / 40.0, 0.0, 1.0) : 0.0,
                            std::memory_order_relaxed);
            levelSum_ = 0;
            levelCount_ = 0;
        }
    }
    // What is played, at the canceller's rate, for the capture side.
    for (int at = 0; at < frames;) {
        spx_uint32_t inLength = spx_uint32_t(std::min(frames - at, 4096));
        spx_uint32_t outLength = spx_uint32_t(farScratch_.size());
        speex_resampler_process_float(farResampler_, 0, out + at, &inLength, farScratch_.data(), &outLength);
        for (spx_uint32_t i = 0; i < outLength; ++i)
            farEnd_.push(farScratch_[i]);
        at += int(inLength);
        // Without progress the loop would never end.
        if (inLength == 0)
            break;
    }
    if (reported)
        wake_.release();
    loadNanoseconds_.fetch_add(nowNanoseconds() - began, std::memory_order_relaxed);
    // Only rendering adds frames, while both callbacks add time, so callbackLoad sets their joint
    // cost against the seconds of output.
    loadFrames_.fetch_add(frames, std::memory_order_relaxed);
}

// Delivery thread: hands chunks to the receiver and reports heard buffers.
void VoiceAudio::deliver()
{
    for (;;) {
        wake_.acquire();
        while (const std::optional<int> slot = readyChunks_.pop()) {
            const Chunk &chunk = chunks_[size_t(*slot)];
            // Copies the samples, so the slot can go back before the receiver runs.
            const QByteArray bytes(reinterpret_cast<const char *>(chunk.samples), qsizetype(chunk.count) * 2);
            freeChunks_.push(*slot);
            if (onMicAudio)
                onMicAudio(bytes);
        }
        while (const std::optional<int> slot = heard_.pop()) {
            Piece &piece = pieces_[size_t(*slot)];
            // Taken out before the slot is freed, since enqueue may refill the piece right after.
            std::function<void(double)> onPlayed = std::move(piece.onPlayed);
            piece.onPlayed = nullptr;
            const double seconds = double(piece.frames) / speechRate;
            bool current = false;
            {
                std::lock_guard lock(mutex_);
                // A flush has already set the count to 0, so a piece of an older generation must
                // not lower it and is not reported.
                if (piece.generation == generation_) {
                    --queued_;
                    current = true;
                }
            }
            free_.push(*slot);
            // Called without the mutex, so the callback may itself call queued or flush.
            if (current && onPlayed)
                onPlayed(seconds);
        }
        // Checked after both queues are drained, so what was ready at stop is still delivered.
        if (stopping_.load())
            return;
    }
}
