#pragma once

#include <functional>

// The sound devices under the voice audio engine: the default microphone
// and the default output. Both callbacks run on audio threads and must
// neither block nor allocate.
class AudioDevices {
public:
    struct Format {
        int sampleRate = 0;
        int channels = 0;
    };
    struct Callbacks {
        // `frames` interleaved frames in the capture format, about 20 ms.
        std::function<void(const float *interleaved, int frames)> captured;
        // Fills `frames` mono float samples at 24 kHz for the output.
        std::function<void(float *out, int frames)> render;
    };

    virtual ~AudioDevices() = default;
    // Whether this application may capture from a microphone now. A Linux
    // desktop has no per-application microphone permission to ask for: the
    // sound server offers this process an input or it does not (no device,
    // or a sandbox without access to the sound server).
    virtual bool hasMicrophone() const = 0;
    // The microphone's own format; known before start.
    virtual Format captureFormat() const = 0;
    // Throws VoiceError when a device cannot be opened.
    virtual void start(Callbacks callbacks) = 0;
    // No callback runs once this returns.
    virtual void stop() = 0;
};

// Devices driven by their owner instead of a sound card: what is "captured"
// is handed in, and the output is pulled out. For writing speech to a file
// and for tests.
class DrivenAudioDevices final : public AudioDevices {
public:
    explicit DrivenAudioDevices(Format capture, bool microphone = true) : format_(capture), microphone_(microphone) {}
    bool hasMicrophone() const override { return microphone_; }
    Format captureFormat() const override { return format_; }
    void start(Callbacks callbacks) override { callbacks_ = std::move(callbacks); }
    void stop() override { callbacks_ = {}; }

    bool isRunning() const { return bool(callbacks_.render); }
    void capture(const float *interleaved, int frames)
    {
        if (callbacks_.captured)
            callbacks_.captured(interleaved, frames);
    }
    void render(float *out, int frames)
    {
        if (callbacks_.render)
            callbacks_.render(out, frames);
    }

private:
    Format format_;
    bool microphone_;
    Callbacks callbacks_;
};
