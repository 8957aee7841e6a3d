#pragma once
// Drives a platform watcher that owns a connection of its own (the lid watcher, the X11 or portal
// shortcuts) from Qt's event loop: whenever its descriptor is readable, `process` runs. Once
// `process` answers false the connection is gone and its descriptor would stay readable for ever,
// so the watch stops for good; the passes every 2 s still notice what the watcher would have told.
//
// Main thread only. The watch stops when it is destroyed.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace pelimor {

class DescriptorWatch {
public:
    /// Watches `fd` for readability; a negative `fd` watches nothing.
    DescriptorWatch(int fd, std::function<bool()> process);
    ~DescriptorWatch();
    DescriptorWatch(const DescriptorWatch &) = delete;
    DescriptorWatch &operator=(const DescriptorWatch &) = delete;

    /// Still watching: the descriptor was valid and has not hung up.
    bool active() const;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<bool()> process_;
};

} // namespace pelimor
