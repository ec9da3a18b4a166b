#pragma once

#include "TestSupport.h"

#include "runtime/AsyncChannel.h"

#include <QList>

#include <functional>

// The events of a client's stream up to and including the first for which
// `last` holds, or up to the stream's end.
template<typename Event>
QList<Event> eventsUntil(AsyncChannel<Event> &events, const std::function<bool(const Event &)> &last = nullptr)
{
    QList<Event> seen;
    for (;;) {
        std::optional<Event> event = await(events.next());
        if (!event)
            return seen;
        seen.append(*event);
        if (last && last(*event))
            return seen;
    }
}
