#pragma once
// Watching the system on the controller's behalf: the application becoming active, system sleep
// and wake, the lid. Each watcher is made by a factory the controller is given, calls its handlers
// from wherever the system reports, and stops watching when its handle goes.

#include <functional>
#include <memory>

namespace pelimor {

/// A running watcher; destroying it stops it.
class Observation {
public:
    virtual ~Observation() = default;
};

/// Starts watching for the application becoming active; none when it cannot.
using ActivationObserving = std::function<std::unique_ptr<Observation>(std::function<void()> becameActive)>;
/// Starts watching system sleep and wake; none when it cannot. Unlike the other watchers it calls
/// its handlers on the main thread, and lets the system sleep only once `willSleep` has returned.
using SleepObserving = std::function<std::unique_ptr<Observation>(std::function<void()> willSleep,
                                                                  std::function<void()> didWake)>;
/// Starts watching the lid; none when the system offers no lid notifications.
using ClamshellObserving = std::function<std::unique_ptr<Observation>(std::function<void()> lidChanged)>;

} // namespace pelimor
