/*
 * Lets a test control DisplayAndInputState: each method returns the public field of the same
 * meaning.
 */
#pragma once
// DisplayAndInputState with answers a test sets.

#include "platform/desktop/DisplayAndInputState.h"

namespace pelimor::platform {

class FakeDisplayAndInputState final : public DisplayAndInputState {
public:
    bool externalConnected = false;
    // Empty by default, meaning the sleep state cannot be told.
    std::optional<bool> externalAsleep;
    double idleSeconds = 0;

    bool externalDisplayConnected() override { return externalConnected; }
    std::optional<bool> externalDisplaysAsleep() override { return externalAsleep; }
    double secondsSinceInput() override { return idleSeconds; }
};

} // namespace pelimor::platform
