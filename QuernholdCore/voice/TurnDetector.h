#pragma once

#include "TurnAnalysis.h"
#include "runtime/AsyncChannel.h"

#include <QByteArray>

#include <memory>

class WorkerThread;

// Decides on the device when the user has finished a turn. Microphone chunks
// (16 kHz mono, little-endian signed 16-bit) are handed in from any thread and
// analysed on the detector's own serial queue; speech started, speech stopped
// (with the end-of-turn probability) and turn ended come out on `events`.
class TurnDetector {
public:
    using Event = TurnEvent;

    // Loads "silero_vad" and "smart-turn-v3.2-cpu" and throws their errors.
    // The one exception: a missing end-of-turn model file is logged once per
    // process, and turns then end on the silence rule alone.
    TurnDetector();
    // With models of the caller's (a null `smartTurn` runs without one).
    TurnDetector(std::unique_ptr<VoiceActivity> vad, std::unique_ptr<SmartTurn> smartTurn);
    ~TurnDetector();
    TurnDetector(const TurnDetector &) = delete;
    TurnDetector &operator=(const TurnDetector &) = delete;

    // Read by one listener.
    AsyncChannel<Event> &events() { return *events_; }

    // Converts the chunk (an odd last byte is ignored) and queues its analysis;
    // returns at once.
    void send(const QByteArray &audio);

    // Finishes the event stream. Chunks already queued are still analysed, but
    // what they report is dropped.
    void close();

    bool hasEndOfTurnModel() const { return hasEndOfTurnModel_; }

    // The end-of-turn model when its file is there; otherwise nothing, and the
    // missing file is logged (once per process). Other failures are thrown.
    static std::unique_ptr<SmartTurn> loadEndOfTurnModel();

private:
    std::shared_ptr<AsyncChannel<Event>> events_;
    std::shared_ptr<TurnAnalysis> analysis_;
    std::unique_ptr<WorkerThread> queue_;
    bool hasEndOfTurnModel_ = false;
};
