#include "platform/power/PowerAssertions.h"

#include "platform/dbus/LogindInhibitor.h"
#include "platform/dbus/ScreenSaver.h"

#include <poll.h>

namespace pelimor::platform {
namespace {

class HeldLogindLock final : public HeldAssertion {
public:
    explicit HeldLogindLock(OwnedFd lock) : lock_(std::move(lock)) {}

    // The lock is the writing end of a pipe whose reading end logind holds: once no one reads it
    // any more (logind died, or restarted and did not take the lock back), the lock counts for
    // nothing and the pipe reports an error.
    bool isHonoured() const override {
        pollfd end{lock_.get(), POLLOUT, 0};
        return ::poll(&end, 1, 0) >= 0 && (end.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }

private:
    OwnedFd lock_;
};

// The screen saver drops an inhibition when its connection closes, so the connection is part of
// what is held; the explicit release is a courtesy to a screen saver that would notice late.
class HeldScreenInhibition final : public HeldAssertion {
public:
    HeldScreenInhibition(BusConnection bus, std::uint32_t cookie) : bus_(std::move(bus)), cookie_(cookie) {}
    ~HeldScreenInhibition() override { screenSaverUnInhibit(bus_, cookie_); }

private:
    BusConnection bus_;
    std::uint32_t cookie_;
};

} // namespace

std::unique_ptr<HeldAssertion> SystemPowerAssertions::create(std::string_view type, std::string_view name) {
    if (type == AssertionType::preventUserIdleSystemSleep) {
        auto bus = BusConnection::open(BusKind::system);
        if (!bus) {
            return nullptr;
        }
        auto lock = logindInhibit(*bus, "sleep:idle", applicationName, name, "block");
        return lock ? std::make_unique<HeldLogindLock>(std::move(*lock)) : nullptr;
    }
    if (type == AssertionType::preventUserIdleDisplaySleep) {
        auto bus = BusConnection::open(BusKind::session);
        if (!bus) {
            return nullptr;
        }
        const auto cookie = screenSaverInhibit(*bus, applicationName, name);
        return cookie ? std::make_unique<HeldScreenInhibition>(std::move(*bus), *cookie) : nullptr;
    }
    return nullptr;
}

PowerAssertions &systemPowerAssertions() {
    static SystemPowerAssertions assertions;
    return assertions;
}

} // namespace pelimor::platform
