#pragma once

#include "voice/AudioDevices.h"

#include <memory>

class QObject;
class QThread;
class QAudioSource;
class QAudioSink;
class QIODevice;

// The desktop's default microphone and output through Qt Multimedia (the
// sound server). The devices run on a thread of their own, which is the
// audio thread of both callbacks.
//
// Other applications' sound is lowered as little as the desktop allows: the
// streams carry no "phone" media role, which is what the sound server's
// ducking and corking modules react to, so a conversation leaves music and
// calls elsewhere as loud as they were.
class QtAudioDevices final : public AudioDevices {
public:
    QtAudioDevices();
    ~QtAudioDevices() override;
    bool hasMicrophone() const override;
    Format captureFormat() const override;
    void start(Callbacks callbacks) override;
    void stop() override;

private:
    class Output;
    class Input;
    Format format_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_; // lives on the devices' thread
    QAudioSource *source_ = nullptr;
    QAudioSink *sink_ = nullptr;
    Output *output_ = nullptr;
    Input *input_ = nullptr;
};
