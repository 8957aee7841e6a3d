#pragma once
// The one kind of notification the application sends: a safety stop (the battery floor or the
// temperature cut-off) let the computer sleep.

#include <functional>
#include <string>

namespace pelimor {

enum class AlertPermission {
    unknown,  ///< not read yet
    notAsked, ///< the user has not decided
    allowed,
    off, ///< the user turned notifications off for the application
};

class SafetyNotifying {
public:
    virtual ~SafetyNotifying() = default;

    /// The completions may come on any thread; callers hop to the main thread themselves.
    virtual void permission(std::function<void(AlertPermission)> completion) = 0;
    virtual void requestPermission(std::function<void(bool granted)> completion) = 0;
    virtual void postSafetyStop(const std::string &message) = 0;
};

/// Writes the stop to the system log ("Pelimor safety stop: <message>"): what the application does
/// when it cannot show a notification. Stands in until desktop notifications are wired up.
class LogNotifier final : public SafetyNotifying {
public:
    void permission(std::function<void(AlertPermission)> completion) override;
    void requestPermission(std::function<void(bool granted)> completion) override;
    void postSafetyStop(const std::string &message) override;
};

} // namespace pelimor
