#pragma once

#include <QList>

#include <algorithm>
#include <ctime>

// Timings of one measured step, in milliseconds, and the figures the
// benchmarks print from them.
struct Figures {
    QList<double> ms;

    // The nearest-rank value at fraction `p` (0 to 1) of the sorted timings.
    double percentile(double p) const
    {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype index = std::min(sorted.size() - 1, qsizetype(p * double(sorted.size() - 1) + 0.5));
        return sorted.at(index);
    }
    double median() const { return percentile(0.5); }
};

// CPU time used so far, in milliseconds: by the calling thread, or by the
// whole process (the software rasterizer draws on threads of its own). Unlike
// wall-clock time they hardly change with the load of a shared machine.
inline double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
inline double threadCpuMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}
inline double processCpuMs()
{
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}
