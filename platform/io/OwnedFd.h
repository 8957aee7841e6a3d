#pragma once
// An owned file descriptor. Kept apart from the bus layer so that the hook tool, which opens files
// and sockets but never a bus, can use it without taking sd-bus along.

namespace pelimor::platform {

/// An owned file descriptor, closed when the owner goes. Inhibitor locks are held this way: the
/// lock lasts exactly as long as the descriptor is open anywhere.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd &&other) noexcept : fd_(other.release()) {}
    OwnedFd &operator=(OwnedFd &&other) noexcept;
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    /// Gives up ownership without closing.
    int release();
    void reset();

private:
    int fd_ = -1;
};

} // namespace pelimor::platform
