#pragma once
// Waiting for a real peer (a daemon, a bus, a child process) to get somewhere: the condition is
// asked again every 10 ms until it holds or `limit` passes, never a fixed pause that a loaded
// machine can outlast.

#include <chrono>
#include <functional>
#include <thread>

namespace pelimor::testing {

/// True once `condition` holds; false when it still does not after `limit`.
inline bool eventually(const std::function<bool()> &condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace pelimor::testing
