#pragma once
// Power-management assertions: "keep the system from idle sleep" and "keep the display on".
//
// On Linux the system assertion is a logind inhibitor lock on "sleep:idle" in block mode (desktops
// honour it for automatic suspend; the lid still suspends, since logind ignores sleep locks for the
// lid switch unless they name it), and the display assertion is an org.freedesktop.ScreenSaver
// inhibition on the session bus. Either way the assertion is an object: it is released when the
// object goes, so nothing can forget to release it.

#include <memory>
#include <string_view>

namespace pelimor::platform {

struct AssertionType {
    static constexpr std::string_view preventUserIdleSystemSleep = "PreventUserIdleSystemSleep";
    static constexpr std::string_view preventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";
};

/// A granted assertion; destroying it releases it.
class HeldAssertion {
public:
    virtual ~HeldAssertion() = default;
    /// False once the system has dropped the assertion on its own (its service went away without
    /// keeping it), so that the holder knows to ask again.
    virtual bool isHonoured() const { return true; }
};

class PowerAssertions {
public:
    virtual ~PowerAssertions() = default;
    /// Asks for an assertion of `type` shown to the user as `name`; null when it is not granted or
    /// the type is unknown.
    virtual std::unique_ptr<HeldAssertion> create(std::string_view type, std::string_view name) = 0;
};

class SystemPowerAssertions final : public PowerAssertions {
public:
    /// The holder's name that logind and the screen saver show next to the assertion's name.
    static constexpr std::string_view applicationName = "Pelimor";

    std::unique_ptr<HeldAssertion> create(std::string_view type, std::string_view name) override;
};

/// The process's one `SystemPowerAssertions`; it has no state of its own.
PowerAssertions &systemPowerAssertions();

} // namespace pelimor::platform
