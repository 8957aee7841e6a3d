#pragma once
// The helper's side of PelimorHelperProtocol: every operation runs on the one LidModeController and
// answers through its reply exactly once, on the thread that delivered it.

#include "PelimorCore/PelimorHelperProtocol.h"
#include "helper-daemon/LidModeController.h"

namespace pelimor::helper {

class HelperService final : public PelimorHelperProtocol {
public:
    explicit HelperService(LidModeController &controller) : controller_(controller) {}

    void setLidMode(bool on, std::function<void(bool ok, std::optional<std::string> error)> reply) override;
    void heartbeat(std::function<void(bool on)> reply) override;
    void sleepNow(std::function<void(bool ok)> reply) override;
    void status(std::function<void(std::string version, bool on)> reply) override;
    void scheduleWake(double at, std::function<void(bool ok)> reply) override;
    void cancelScheduledWake(std::function<void(bool ok)> reply) override;

private:
    LidModeController &controller_;
};

} // namespace pelimor::helper
