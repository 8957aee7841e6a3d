/*
 * Reads a POSIX clock as fractional seconds, so 5 s and 250000000 ns give 5.25.
 */
#include "platform/time/SystemClock.h"

#include <time.h>

namespace pelimor::platform {

static double read(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double wallClockNow() { return read(CLOCK_REALTIME); }
double monotonicNow() { return read(CLOCK_MONOTONIC); }

} // namespace pelimor::platform
