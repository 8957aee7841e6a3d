#pragma once
// The controller's clocks, behind an interface so that tests move time by hand.

#include "PelimorCore/util/Date.h"

namespace pelimor {

class Clock {
public:
    virtual ~Clock() = default;
    /// The wall clock: the dates the controller records, compares and shows.
    virtual Date now() const = 0;
    /// Seconds on a clock that never jumps, for intervals that a change of the wall clock must not
    /// stretch or cut short.
    virtual double monotonic() const = 0;
};

/// The system's clocks.
class RealClock final : public Clock {
public:
    Date now() const override;
    double monotonic() const override;
};

} // namespace pelimor
