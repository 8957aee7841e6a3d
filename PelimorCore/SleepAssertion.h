#pragma once
// One power-management assertion that the application holds or releases: the keep-awake assertion
// or the screen assertion.

#include "platform/power/PowerAssertions.h"

#include <memory>
#include <string>
#include <string_view>

namespace pelimor {

class SleepAssertion {
public:
    static constexpr std::string_view keepAwakeType = platform::AssertionType::preventUserIdleSystemSleep;
    static constexpr std::string_view screenType = platform::AssertionType::preventUserIdleDisplaySleep;
    /// The names the user sees next to each assertion.
    static constexpr std::string_view keepAwakeReason = "Pelimor: keeping the computer awake";
    static constexpr std::string_view screenReason = "Pelimor: keeping the screen on";

    /// An assertion of `type`, not held.
    explicit SleepAssertion(std::string_view type,
                            platform::PowerAssertions &assertions = platform::systemPowerAssertions());
    SleepAssertion(const SleepAssertion &) = delete;
    SleepAssertion &operator=(const SleepAssertion &) = delete;
    /// Releases a held assertion.
    ~SleepAssertion() = default;

    /// Holds the assertion under the name `reason`; whether it is held afterwards. While held,
    /// another call asks the system for nothing and keeps the first name; one the system dropped
    /// on its own is let go and asked for again.
    bool acquire(std::string_view reason);
    /// Lets the assertion go; nothing when it is not held.
    void release();

    /// Granted, and not dropped by the system since.
    bool isHeld() const { return held_ != nullptr && held_->isHonoured(); }
    const std::string &type() const { return type_; }

private:
    std::string type_;
    platform::PowerAssertions &assertions_;
    std::unique_ptr<platform::HeldAssertion> held_;
};

} // namespace pelimor
