#pragma once

#include <QList>

#include <algorithm>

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
