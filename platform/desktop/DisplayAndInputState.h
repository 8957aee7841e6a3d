#pragma once
// The display and input state that the lid and screen handling asks about: is an external display
// connected, are the external displays asleep, how long since the user's last input.

#include "platform/input/InputIdleTime.h"

#include <filesystem>
#include <optional>

namespace pelimor::platform {

class DisplayAndInputState {
public:
    virtual ~DisplayAndInputState() = default;
    /// An external display is connected and driven by the desktop; false when that cannot be read.
    virtual bool externalDisplayConnected() = 0;
    /// Whether every connected external display is asleep; none when there is none or it cannot be
    /// told.
    virtual std::optional<bool> externalDisplaysAsleep() = 0;
    /// Seconds since the last keyboard or pointer input; 0 when nothing answers.
    virtual double secondsSinceInput() = 0;
};

/// The displays from the kernel's DRM connectors under `drmRoot`, the input idle time from the
/// desktop (see InputIdleTime).
class SystemDisplayAndInputState final : public DisplayAndInputState {
public:
    explicit SystemDisplayAndInputState(std::filesystem::path drmRoot = "/sys/class/drm");

    bool externalDisplayConnected() override;
    std::optional<bool> externalDisplaysAsleep() override;
    double secondsSinceInput() override;

private:
    std::filesystem::path drmRoot_;
    InputIdleTime idle_;
};

} // namespace pelimor::platform
