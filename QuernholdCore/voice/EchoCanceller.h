#pragma once

#include <memory>
#include <QString>

// Removes from the microphone's signal the sound the computer itself plays,
// so that the agent does not hear its own voice. Works on 10 ms frames of
// 16 kHz mono float audio; both calls come from the capture thread, each
// played frame before the captured frame it may echo into. Implementations
// neither block nor allocate in these calls.
class EchoCanceller {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = 160;

    virtual ~EchoCanceller() = default;
    // A frame of what was played.
    virtual void played(const float *frame) = 0;
    // A captured frame, cleaned in place.
    virtual void captured(float *frame) = 0;

    // "none" (passes the microphone through) or "webrtc" (the in-process
    // canceller); nothing for any other name.
    static std::unique_ptr<EchoCanceller> make(const QString &name);
};

class NoEchoCanceller final : public EchoCanceller {
public:
    void played(const float *) override {}
    void captured(float *) override {}
};
