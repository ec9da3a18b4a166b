#pragma once

#include <QByteArray>

// Sets aside room for `capacity` bytes in `bytes` (as QByteArray::reserve)
// for a buffer that is about to be filled whole: an upload body, an
// attachment's bytes. Room of several megabytes is backed by huge pages where
// the system offers them on request, as Linux does: filling tens of megabytes
// of fresh memory otherwise takes a page fault every 4 KiB, and on a virtual
// machine those faults cost many times the copying itself. What the buffer
// holds does not change, nor, once it is filled, the memory it takes.
void reserveLarge(QByteArray &bytes, qsizetype capacity);
