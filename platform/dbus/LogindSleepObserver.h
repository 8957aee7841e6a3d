#pragma once
// Tells its owner when the system is about to sleep and when it woke, from logind's
// PrepareForSleep signal on the system bus.
//
// logind sends PrepareForSleep(true) and then suspends at once unless someone holds a "delay" lock
// on sleep; so the observer holds one while the system is awake. When sleep comes it posts the
// will-sleep handler and lets the lock go only after that handler has run: the owner's note of the
// sleep is written before the system sleeps. After PrepareForSleep(false) it asks for a new lock for
// the next sleep and posts the did-wake handler.
//
// The observer keeps its own bus connection, which the owner's event loop drives: watch `fd()` for
// readability and call `process()` when it is readable. The handlers never run inside `process()`;
// they are handed to `post`, which queues them on the owner's thread.

#include "platform/dbus/BusConnection.h"

#include <functional>
#include <memory>
#include <string_view>

namespace pelimor::platform {

class LogindSleepObserver {
public:
    using Handler = std::function<void()>;
    /// Queues work on the owner's thread.
    using Post = std::function<void(std::function<void()>)>;

    /// The lock the observer holds while the system is awake.
    struct DelayLock {
        static constexpr std::string_view what = "sleep";
        static constexpr std::string_view who = "Pelimor";
        static constexpr std::string_view why = "Noting the sleep in Pelimor's activity log";
        static constexpr std::string_view mode = "delay";
    };

    /// Subscribes to PrepareForSleep and takes the first lock; none when there is no system bus or
    /// it refuses the subscription. Without logind there is no lock yet; the notices still arrive
    /// once logind appears, and every wake asks for a lock again.
    static std::unique_ptr<LogindSleepObserver> create(Handler willSleep, Handler didWake, Post post);

    ~LogindSleepObserver();
    LogindSleepObserver(const LogindSleepObserver &) = delete;
    LogindSleepObserver &operator=(const LogindSleepObserver &) = delete;

    /// The connection's descriptor; readable when notices wait. The same for the observer's life.
    int fd() const;

    /// Reads every notice and reply that arrived. False once the bus has hung up: the owner then
    /// stops watching and drops the observer.
    bool process();

    /// Whether the delay lock is held now.
    bool holdsLock() const;

private:
    LogindSleepObserver(BusConnection bus, Handler willSleep, Handler didWake, Post post);
    void requestLock();
    static int onPrepareForSleep(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onLockReply(sd_bus_message *message, void *userdata, sd_bus_error *error);

    BusConnection bus_;
    Handler willSleep_;
    Handler didWake_;
    Post post_;
    /// Shared with the queued will-sleep work, which releases it after the handler ran.
    std::shared_ptr<OwnedFd> lock_ = std::make_shared<OwnedFd>();
    sd_bus_slot *matchSlot_ = nullptr;
};

} // namespace pelimor::platform
