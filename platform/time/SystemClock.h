#pragma once
// The wall clock, read only at the edges of the programs; the core is always handed `now`.

namespace pelimor::platform {

/// Seconds since 1970 on the system's real-time clock.
double wallClockNow();

/// Seconds on a clock that never jumps (for time-outs and intervals, not for dates).
double monotonicNow();

} // namespace pelimor::platform
