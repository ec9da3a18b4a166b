#pragma once

#include "EchoCanceller.h"

#include <memory>

namespace webrtc {
class AudioProcessing;
}

// The in-process echo canceller of the WebRTC audio processing library,
// with its delay estimation on so that the device's latency need not be
// known.
class WebRtcEchoCanceller final : public EchoCanceller {
public:
    WebRtcEchoCanceller();
    ~WebRtcEchoCanceller() override;
    void played(const float *frame) override;
    void captured(float *frame) override;

private:
    std::unique_ptr<webrtc::AudioProcessing> processing_;
    float scratch_[frameSamples] = {};
};
