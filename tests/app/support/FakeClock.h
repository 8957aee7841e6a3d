#pragma once
// A clock that moves only when the test says so. Wall and monotonic time move together unless the
// test jumps the wall clock on its own.

#include "PelimorApp/Clock.h"

namespace pelimor::testing {

class FakeClock final : public Clock {
public:
    explicit FakeClock(Date start) : wall_(start) {}

    Date now() const override { return wall_; }
    double monotonic() const override { return monotonic_; }

    void advance(TimeInterval seconds) {
        wall_ += seconds;
        monotonic_ += seconds;
    }
    /// Sets the wall clock, as the user or the network time service would; intervals do not move.
    void setWall(Date date) { wall_ = date; }

private:
    Date wall_;
    double monotonic_ = 1000;
};

} // namespace pelimor::testing
