#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class SmartTurn;
class VoiceActivity;

// What the turn detector reports, in this order of cases.
struct TurnEvent {
    enum class Kind { speechStopped, speechStarted, turnEnded };
    Kind kind;
    float probability = 0; // speechStopped only

    static TurnEvent speechStopped(float probability) { return {Kind::speechStopped, probability}; }
    static TurnEvent speechStarted() { return {Kind::speechStarted, 0}; }
    static TurnEvent turnEnded() { return {Kind::turnEnded, 0}; }
    bool operator==(const TurnEvent &) const = default;
};

// The turn detector's work on its queue: cuts 16 kHz samples into 512-sample
// windows, runs voice activity on each, keeps the turn's audio, and asks the
// end-of-turn model when the speech stops. Without an end-of-turn model the
// probability is taken as 0, so a turn ends on the silence rule alone.
// Synchronous and single-threaded; events go to the sink as they happen.
class TurnAnalysis {
public:
    using Sink = std::function<void(const TurnEvent &)>;

    static constexpr size_t window = 512;
    static constexpr size_t keptBeforeSpeech = 184000; // 11.5 s
    static constexpr size_t leadIn = 11200;            // 0.7 s before the confirmed start
    static constexpr size_t silenceToEnd = 48000;      // 3.0 s
    static constexpr size_t modelLength = 128000;      // what the end-of-turn model reads
    static constexpr float threshold = 0.5f;

    TurnAnalysis(std::unique_ptr<VoiceActivity> vad, std::unique_ptr<SmartTurn> smartTurn, Sink sink);
    ~TurnAnalysis();

    // The analysis of one chunk: whole windows are analysed, the rest waits.
    void add(std::span<const int16_t> samples);

    // The audio the end-of-turn model is given: the turn from 0.7 s before the
    // confirmed start (or from the beginning of what is kept) to its end.
    std::vector<float> audioForModel() const;

    bool userSpeaking() const { return userSpeaking_; }
    const std::vector<float> &turnAudio() const { return turnAudio_; }
    std::optional<size_t> speechStart() const { return speechStart_; }
    size_t silence() const { return silence_; }
    size_t pending() const { return pending_.size(); }
    bool hasEndOfTurnModel() const { return smartTurn_ != nullptr; }

private:
    void append(std::span<const int16_t> window);
    void boundOpenTurn();
    void judgeTurn();
    void endTurn();

    std::unique_ptr<VoiceActivity> vad_;
    std::unique_ptr<SmartTurn> smartTurn_;
    Sink sink_;
    std::vector<int16_t> pending_;
    bool userSpeaking_ = false;
    std::vector<float> turnAudio_;
    std::optional<size_t> speechStart_;
    size_t silence_ = 0;
};
