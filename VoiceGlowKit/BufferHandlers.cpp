/*
 * Keeps callbacks in a locked map under random ids and hands each buffer to a copy of them, so a
 * callback removed during a dispatch may still receive that buffer.
 */
#include "BufferHandlers.h"

#include <vector>

QUuid BufferHandlers::add(Handler handler)
{
    const QUuid id = QUuid::createUuid();
    std::lock_guard guard(lock_);
    handlers_.emplace(id, std::move(handler));
    return id;
}

void BufferHandlers::remove(const QUuid &id)
{
    std::lock_guard guard(lock_);
    handlers_.erase(id);
}

void BufferHandlers::dispatch(const QAudioBuffer &buffer) const
{
    std::vector<Handler> handlers;
    {
        std::lock_guard guard(lock_);
        handlers.reserve(handlers_.size());
        for (const auto &[id, handler] : handlers_)
            handlers.push_back(handler);
    }
    for (const Handler &handler : handlers)
        handler(buffer);
}
