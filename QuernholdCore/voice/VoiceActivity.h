#pragma once

#include "Loudness.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class OnnxRuntime;

// Decides, window by window (512 samples of 16 kHz audio), whether the user is
// speaking: a window is speech when the speech model's probability is at least
// 0.7 and the smoothed loudness volume at least 0.6; six speech windows in a
// row enter `speaking`, six non-speech windows in a row leave it. Used on one
// queue only.
class VoiceActivity {
public:
    enum class State { quiet, starting, speaking, stopping };

    // The speech-probability model: Silero VAD unless a test puts its own in.
    class Model {
    public:
        virtual ~Model() = default;
        // The probability for one window (-1...1 samples); advances the model.
        virtual float confidence(const std::vector<float> &samples) = 0;
        // Clears the model's memory.
        virtual void reset() = 0;
    };

    // Opens the "silero_vad" model resource (throws what opening it throws).
    VoiceActivity();
    explicit VoiceActivity(const std::shared_ptr<const OnnxRuntime> &runtime);
    explicit VoiceActivity(std::unique_ptr<Model> model);
    ~VoiceActivity();

    // Runs one window and returns the new state. A model failure is thrown,
    // and then nothing of the detector has changed.
    State analyze(std::span<const int16_t> window);

    State state() const { return state_; }
    float confidence() const { return confidence_; }
    double volume() const { return volume_; }

    static constexpr int startWindows = 6;
    static constexpr int stopWindows = 6;

private:
    void resetModelIfDue(float confidence);

    State state_ = State::quiet;
    float confidence_ = 0;
    double volume_ = 0;
    std::unique_ptr<Model> model_;
    Loudness loudness_;
    int startingCount_ = 0;
    int stoppingCount_ = 0;
    int windowsSinceReset_ = 0;
    int lowConfidenceWindows_ = 0;
};
