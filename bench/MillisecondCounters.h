#pragma once
// The smallest, middle and largest of a benchmark's own timings, as its counters in milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelimor::bench {

/// Sets "<name>_min_ms", "<name>_median_ms" and "<name>_max_ms" from `seconds`; nothing when empty.
inline void reportMilliseconds(benchmark::State &state, std::vector<double> seconds,
                               const std::string &name) {
    if (seconds.empty()) {
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters[name + "_min_ms"] = seconds.front() * 1e3;
    state.counters[name + "_median_ms"] = seconds[seconds.size() / 2] * 1e3;
    state.counters[name + "_max_ms"] = seconds.back() * 1e3;
}

} // namespace pelimor::bench
