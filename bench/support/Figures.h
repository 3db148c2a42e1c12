#pragma once

// The figures every benchmark reports, worked out one way.

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace BenchFigures {

// User and system time of every thread of the process: Linux sums them all, pooled ones
// included, into RUSAGE_SELF.
inline double processCpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The middle value, the mean of the two middle ones for an even count, 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace BenchFigures
