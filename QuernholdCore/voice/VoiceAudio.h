#pragma once

#include "AudioDevices.h"
#include "EchoCanceller.h"
#include "SpscRing.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

struct SpeexResamplerState_;

// The one audio engine of a voice conversation: captures the microphone,
// removes the agent's own voice from it, converts it to 16 kHz mono 16-bit
// chunks of about 20 ms for `onMicAudio`, plays the agent's speech and cues
// (24 kHz mono float) one buffer after another, and measures the user's and
// the agent's levels.
//
// The audio callbacks only copy, convert and hand over through lock-free
// rings; a delivery thread of the engine's own calls `onMicAudio` and the
// playback reports. Everything else is called from the owner's thread.
class VoiceAudio {
public:
    static constexpr int speechRate = 24000;
    static constexpr int micRate = 16000;
    static constexpr int pieceFrames = 2400; // 0.1 s of speech
    static constexpr int levelWindow = 512;  // output frames per level of the agent's voice

    VoiceAudio(std::unique_ptr<AudioDevices> devices, std::unique_ptr<EchoCanceller> canceller);
    ~VoiceAudio();
    VoiceAudio(const VoiceAudio &) = delete;
    VoiceAudio &operator=(const VoiceAudio &) = delete;

    // Receives each microphone chunk, on the delivery thread. Set before start().
    std::function<void(const QByteArray &)> onMicAudio;

    // Throws VoiceError "The microphone format is not supported." or the
    // devices' own error.
    void start();
    void stop();

    double userLevel() const { return userLevel_.load(std::memory_order_relaxed); }
    double botLevel() const { return botLevel_.load(std::memory_order_relaxed); }
    // Buffers scheduled and not yet heard.
    int queued() const;

    // Schedules float samples in buffers of at most 2,400 frames, behind what
    // is already queued. `onPlayed` is called, on the delivery thread, once
    // per buffer when it has been heard, with its length in seconds.
    void enqueue(const QByteArray &samples, std::function<void(double)> onPlayed = {});
    // Drops everything scheduled at once; reports of dropped buffers never come.
    void flush();

    // Whether a conversation may use the microphone, asked before its engine
    // is made. The desktop asks the user nothing here: the answer is whether
    // the devices offer this process a microphone.
    static bool requestAccess(const AudioDevices &devices) { return devices.hasMicrophone(); }

    // The level 0...1 of float samples: -50 dBFS and below 0, -10 dBFS and above 1.
    static double level(const float *samples, int count);

    // The audio callbacks' work, for the benchmark: nanoseconds spent in them
    // and the audio time they handled.
    struct Load {
        qint64 nanoseconds = 0;
        double seconds = 0;
    };
    Load callbackLoad() const;

private:
    static constexpr std::size_t pieceCount = 512;
    static constexpr int chunkCapacity = 4096;  // 16 kHz samples per microphone chunk
    static constexpr int sliceFrames = 2048;    // microphone frames converted at a time

    struct Piece {
        float samples[pieceFrames];
        int frames = 0;
        int generation = 0;
        std::function<void(double)> onPlayed; // touched by the owner and the delivery thread only
    };
    struct Chunk {
        qint16 samples[chunkCapacity];
        int count = 0;
    };

    void captured(const float *interleaved, int frames);
    void render(float *out, int frames);
    void deliver();

    std::unique_ptr<AudioDevices> devices_;
    std::unique_ptr<EchoCanceller> canceller_;
    int channels_ = 1;
    bool running_ = false;

    // Owner and delivery thread.
    mutable std::mutex mutex_;
    int queued_ = 0;
    int generation_ = 0;

    // Shared with the audio threads.
    std::atomic<int> audioGeneration_{0};
    std::atomic<double> userLevel_{0};
    std::atomic<double> botLevel_{0};
    std::atomic<qint64> loadNanoseconds_{0};
    std::atomic<qint64> loadFrames_{0};

    std::vector<Piece> pieces_;
    SpscRing<int, pieceCount> free_;      // delivery thread (and owner at start) -> owner
    SpscRing<int, pieceCount> scheduled_; // owner -> render thread
    SpscRing<int, pieceCount> heard_;     // render thread -> delivery thread
    std::vector<Chunk> chunks_;
    SpscRing<int, 64> freeChunks_;        // delivery thread -> capture thread
    SpscRing<int, 64> readyChunks_;       // capture thread -> delivery thread
    SpscRing<float, 16000> farEnd_;       // render thread -> capture thread, 16 kHz

    // Capture thread only.
    SpeexResamplerState_ *micResampler_ = nullptr;
    std::vector<float> mono_;
    std::vector<float> resampled_;
    float nearFrame_[EchoCanceller::frameSamples] = {};
    int nearCount_ = 0;
    std::vector<float> processed_; // cleaned samples not yet handed over
    int processedCount_ = 0;
    int chunkSlot_ = -1;
    float farFrame_[EchoCanceller::frameSamples] = {};

    // Render thread only.
    SpeexResamplerState_ *farResampler_ = nullptr;
    std::vector<float> farScratch_;
    int current_ = -1;
    int offset_ = 0;
    double levelSum_ = 0;
    int levelCount_ = 0;

    std::thread delivery_;
    std::counting_semaphore<1 << 20> wake_{0};
    std::atomic<bool> stopping_{false};
};
