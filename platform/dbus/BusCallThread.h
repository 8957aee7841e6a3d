#pragma once
// Method calls to one bus service, sent and answered on a thread of their own, so that the owner's
// thread never waits on the bus: not for the connection's handshake, not for a peer that is slow
// or stuck.
//
// One connection serves every call: opened by the first call, kept for the following ones, and
// dropped when the bus closes it (each call then still waiting hears of it), after which the next
// call opens a new one. Several calls may be in flight at once; each gets exactly one result,
// handed to `deliver` on this object's thread. The connection's method-call time-out bounds how
// long a call can stay unanswered here; owners that want a shorter one keep their own deadline.

#include "platform/dbus/BusConnection.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace pelimor::platform {

class BusCallThread {
public:
    /// One method call. The reply's first value is read as a Boolean.
    struct Call {
        std::uint64_t id = 0;
        std::string member;
        /// None, a Boolean ("b") or a double ("d").
        std::variant<std::monostate, bool, double> argument;
    };

    struct Result {
        std::uint64_t id = 0;
        /// The reply's Boolean; none when the call failed.
        std::optional<bool> answer;
        /// Why it failed: the D-Bus error's name and message, or what went wrong here.
        std::string error;
    };

    /// Called on this object's thread, once per call, in no particular order.
    using Deliver = std::function<void(Result)>;

    BusCallThread(BusKind kind, std::string destination, std::string path, std::string interface,
                  std::chrono::milliseconds timeout, Deliver deliver);
    /// Stops the thread; calls still in flight are dropped without a result.
    ~BusCallThread();
    BusCallThread(const BusCallThread &) = delete;
    BusCallThread &operator=(const BusCallThread &) = delete;

    /// Queues `call`. Any thread.
    void send(Call call);

    /// Closes the connection (calls in flight on it fail); the next call opens a new one. Any thread.
    void dropConnection();

private:
    struct Pending;

    void run();
    void start(Call call);
    void process();
    void wait();
    void closeConnection(const std::string &reason);
    void finish(std::uint64_t id, sd_bus_message *reply);
    static int onReply(sd_bus_message *reply, void *userdata, sd_bus_error *error);

    const BusKind kind_;
    const std::string destination_, path_, interface_;
    const std::chrono::milliseconds timeout_;
    const Deliver deliver_;

    std::mutex mutex_;
    std::deque<Call> queue_;
    bool dropRequested_ = false;
    bool stopping_ = false;
    OwnedFd wake_; // an eventfd: readable when the queue or a flag changed

    // The thread's own.
    std::optional<BusConnection> bus_;
    std::map<std::uint64_t, std::unique_ptr<Pending>> pending_;

    std::thread thread_; // last: starts once everything above exists
};

} // namespace pelimor::platform
