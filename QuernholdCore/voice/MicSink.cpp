/*
 * Guards one small state with a mutex: chunks are held until a receiver is attached, then passed
 * straight to it, until close() ends both. Receivers run while the lock is held, so a slow one
 * delays the audio thread.
 */
#include "MicSink.h"

#include "SonioxSTT.h"

void MicSink::send(const QByteArray &chunk, bool open)
{
    state_.withLock([&](State &s) {
        if (s.closed)
            return;
        if (s.stt) {
            s.stt(open ? chunk : QByteArray(chunk.size(), '\0'));
            return;
        }
        if (!open)
            return;
        // A chunk that does not fit is refused whole, and what was held earlier stays.
        if (s.heldBytes + chunk.size() > holdLimit) {
            s.droppedBytes += int(chunk.size());
            return;
        }
        s.held.append(chunk);
        s.heldBytes += int(chunk.size());
    });
}

MicSink::Handed MicSink::attach(SonioxSTT &stt)
{
    // The client is captured by reference and must live until close() drops the receiver.
    return attach([&stt](const QByteArray &audio) { stt.send(audio); });
}

MicSink::Handed MicSink::attach(Receiver receiver)
{
    return state_.withLock([&](State &s) {
        // Handing over and setting s.stt share one lock, so no new chunk can overtake the held
        // ones.
        for (const QByteArray &chunk : std::as_const(s.held))
            receiver(chunk);
        // 32,000 bytes are one second: 16,000 held bytes give 0.5.
        const Handed handed{s.heldBytes / 32000.0, s.droppedBytes / 32000.0};
        s.held.clear();
        s.heldBytes = 0;
        s.droppedBytes = 0;
        s.stt = std::move(receiver);
        return handed;
    });
}

void MicSink::sendSilence(double seconds)
{
    state_.withLock([&](State &s) {
        if (s.closed || !s.stt)
            return;
        const qsizetype samples = qsizetype(seconds * 16000.0);
        s.stt(QByteArray(samples * 2, '\0'));
    });
}

bool MicSink::isStarted() const
{
    return state_.withLock([](const State &s) { return s.started; });
}

void MicSink::setStarted()
{
    state_.withLock([](State &s) { s.started = true; });
}

void MicSink::close()
{
    state_.withLock([](State &s) {
        s.closed = true;
        s.stt = nullptr;
        s.held.clear();
    });
}
