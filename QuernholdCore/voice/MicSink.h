#pragma once

#include "runtime/Mutex.h"

#include <QByteArray>
#include <QList>

#include <functional>

class SonioxSTT;

// Sits between the microphone and the speech-to-text client while a
// push-to-talk conversation connects: holds what is said while the key is
// down (up to 5 s), hands it over when the client is attached, and from then
// on forwards every chunk, with key-up audio replaced by silence of the same
// length. Once closed it takes nothing. `send` runs on the audio delivery
// thread, the rest on the owner's.
class MicSink {
public:
    static constexpr int holdLimit = 160000; // bytes: 5 s of 16 kHz 16-bit audio
    using Receiver = std::function<void(const QByteArray &)>;

    struct Handed {
        double sent = 0;    // seconds of held audio handed over
        double dropped = 0; // seconds refused because the hold was full
    };

    void send(const QByteArray &chunk, bool open);
    Handed attach(SonioxSTT &stt);
    // The same, to any receiver that returns at once.
    Handed attach(Receiver receiver);
    void sendSilence(double seconds);
    bool isStarted() const;
    void setStarted();
    void close();

private:
    struct State {
        Receiver stt;
        QList<QByteArray> held;
        int heldBytes = 0;
        int droppedBytes = 0;
        bool closed = false;
        bool started = false;
    };
    Mutex<State> state_;
};
