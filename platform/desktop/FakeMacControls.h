/*
 * Lets a test control MacControls: each override returns a public field that the test sets.
 */
#pragma once
// MacControls with answers a test sets.

#include "platform/desktop/MacControls.h"

namespace pelimor::platform {

class FakeMacControls final : public MacControls {
public:
    // Defaults describe no external display, an unknown sleep state and no idle time.
    bool externalConnected = false;
    std::optional<bool> externalAsleep;
    double idleSeconds = 0;

    bool externalDisplayConnected() override { return externalConnected; }
    std::optional<bool> externalDisplaysAsleep() override { return externalAsleep; }
    double secondsSinceInput() override { return idleSeconds; }
};

} // namespace pelimor::platform
