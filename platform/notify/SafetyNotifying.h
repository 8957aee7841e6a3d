#pragma once
// How the application tells the user that a safety stop let the computer sleep, and whether it may.

#include <functional>
#include <string>

namespace pelimor::platform {

enum class AlertPermission {
    unknown,  ///< not read yet
    notAsked, ///< the user has not decided, or nothing can show notifications now
    allowed,  ///< notifications may be shown
    off,      ///< the user turned notifications off for the application
};

class SafetyNotifying {
public:
    virtual ~SafetyNotifying() = default;

    /// The current permission. The completion may be called on any thread, also before this
    /// returns; callers hop to their own thread.
    virtual void permission(std::function<void(AlertPermission)> completion) = 0;
    /// Asks to show notifications; the completion receives whether they may be shown.
    virtual void requestPermission(std::function<void(bool)> completion) = 0;
    /// Shows `message` as a new notification; never reports an error.
    virtual void postSafetyStop(const std::string &message) = 0;
};

} // namespace pelimor::platform
