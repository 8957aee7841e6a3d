/*
 * Passes the platform's wall and monotonic clocks through the Clock interface.
 */
#include "PelimorApp/Clock.h"

#include "platform/time/SystemClock.h"

namespace pelimor {

Date RealClock::now() const {
    return Date{platform::wallClockNow()};
}

double RealClock::monotonic() const {
    return platform::monotonicNow();
}

} // namespace pelimor
