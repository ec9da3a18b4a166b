#include "LargeBuffer.h"

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

// Smaller buffers are not worth the call.
constexpr qsizetype largeBytes = 4 << 20;

} // namespace

void reserveLarge(QByteArray &bytes, qsizetype capacity)
{
    const char *before = bytes.constData();
    bytes.reserve(capacity);
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    // Room that did not move was advised when it was set aside.
    if (bytes.capacity() < largeBytes || bytes.constData() == before)
        return;
    // Only the whole huge pages inside the buffer are advised: the memory
    // around it belongs to others.
    constexpr quintptr hugePage = quintptr(2) << 20;
    const auto start = reinterpret_cast<quintptr>(bytes.data());
    const quintptr first = (start + hugePage - 1) & ~(hugePage - 1);
    const quintptr end = (start + quintptr(bytes.capacity())) & ~(hugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE); // advice only: failure changes nothing
#endif
}
