#pragma once
// What the controller and the views need of an update checker. The application has one
// implementation (`AppUpdater`); tests hand the controller a fake or nothing at all.

#include <functional>
#include <optional>
#include <string>

namespace pelimor {

class UpdateChecking {
public:
    virtual ~UpdateChecking() = default;

    /// An update feed is configured and the checker runs.
    virtual bool isAvailable() const = 0;

    /// Whether the checker looks for updates on its own; writes are ignored while unavailable.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;

    /// A check the user asked for.
    virtual void checkForUpdates() = 0;

    /// The version of an update found by a scheduled check and left for the user to attend to.
    virtual std::optional<std::string> pendingUpdateVersion() const = 0;

    /// Called after every change of `pendingUpdateVersion`.
    virtual void setOnPendingUpdateChange(std::function<void()> callback) = 0;
};

} // namespace pelimor
