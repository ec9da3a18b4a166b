/*
 * Feeds the WebRTC processing module from two sides: played() shows it what the speaker outputs,
 * and captured() removes the echo of that from the microphone frame in place. Both take mono
 * frames at the fixed sample rate.
 */
#include "WebRtcEchoCanceller.h"

#include "VoiceError.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <cstring>

WebRtcEchoCanceller::WebRtcEchoCanceller()
{
    webrtc::Config config;
    // The configuration takes ownership of the objects passed to Set().
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    processing_.reset(webrtc::AudioProcessing::Create(config));
    if (!processing_)
        throw VoiceError(QStringLiteral("The echo canceller could not be made."));
    processing_->echo_cancellation()->enable_drift_compensation(false);
    processing_->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    processing_->echo_cancellation()->Enable(true);
}

WebRtcEchoCanceller::~WebRtcEchoCanceller() = default;

void WebRtcEchoCanceller::played(const float *frame)
{
    const webrtc::StreamConfig stream(sampleRate, 1, false);
    // The library writes its output too, and the caller's frame is const, so a copy is handed
    // over.
    std::memcpy(scratch_, frame, sizeof scratch_);
    const float *source[] = {scratch_};
    float *destination[] = {scratch_};
    processing_->ProcessReverseStream(source, stream, stream, destination);
}

void WebRtcEchoCanceller::captured(float *frame)
{
    const webrtc::StreamConfig stream(sampleRate, 1, false);
    const float *source[] = {frame};
    float *destination[] = {frame};
    // The library wants a delay set before each ProcessStream() call while echo cancelling is on;
    // the delay-agnostic mode estimates the real one.
    processing_->set_stream_delay_ms(0);
    processing_->ProcessStream(source, stream, stream, destination);
}
