#pragma once

#include <QAudioBuffer>
#include <QUuid>

#include <functional>
#include <map>
#include <mutex>

// Callbacks that receive every captured or played audio buffer, on the audio
// thread. Registering and removing may happen on any thread.
class BufferHandlers {
public:
    using Handler = std::function<void(const QAudioBuffer &)>;

    QUuid add(Handler handler);
    // A name that names no callback is ignored.
    void remove(const QUuid &id);
    // Calls every callback with `buffer`, outside the lock, so that a callback
    // may register or remove callbacks.
    void dispatch(const QAudioBuffer &buffer) const;

private:
    mutable std::mutex lock_;
    std::map<QUuid, Handler> handlers_;
};
