#pragma once
// The owner's thread of a watcher under test, as a queue: what the watcher posts waits here until
// the test runs it, so a test can see that a handler runs from the owner's queue and never inside
// the watcher's own processing.

#include <deque>
#include <functional>

namespace pelimor::testing {

struct OwnerQueue {
    std::deque<std::function<void()>> queue;

    /// What a watcher takes as its way to post work to its owner.
    std::function<void(std::function<void()>)> post() {
        return [this](std::function<void()> work) { queue.push_back(std::move(work)); };
    }

    /// Runs what is queued, and what that queues in turn, until nothing is left.
    void runQueued() {
        while (!queue.empty()) {
            std::function<void()> work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }
};

} // namespace pelimor::testing
