#pragma once
// A small RAII layer over sd-bus for the system and the session bus.
//
// Every backend that talks to a desktop service goes through here, so two rules hold everywhere: a
// missing bus or service is a normal answer ("none", false), and nothing waits longer than the
// connection's short time-out. sd-bus's own waits are long (90 s for authentication, 25 s for a
// call), which would freeze the caller behind a stuck daemon, so the handshake is driven here
// against a deadline and every call carries the connection's time-out.
//
// A connection belongs to one thread at a time, as sd-bus requires.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <systemd/sd-bus.h>

#include "platform/io/OwnedFd.h"

namespace pelimor::platform {

enum class BusKind {
    system,  ///< DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket
    session, ///< DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus
};

/// An owned message; empty when a call failed.
class BusMessage {
public:
    BusMessage() = default;
    explicit BusMessage(sd_bus_message *message) : message_(message) {}

    sd_bus_message *get() const { return message_.get(); }
    explicit operator bool() const { return message_ != nullptr; }

private:
    struct Unref {
        void operator()(sd_bus_message *message) const { sd_bus_message_unref(message); }
    };
    std::unique_ptr<sd_bus_message, Unref> message_;
};

class BusConnection {
public:
    /// Long enough for a busy daemon that checks access through polkit, short enough that a stuck
    /// bus costs the caller no more than a blink.
    static constexpr std::chrono::milliseconds defaultTimeout{2000};

    /// Connects and completes the handshake within `timeout`; none when there is no bus, the bus
    /// refuses us or does not answer in time.
    static std::optional<BusConnection> open(BusKind kind,
                                             std::chrono::milliseconds timeout = defaultTimeout);

    BusConnection(BusConnection &&other) noexcept;
    BusConnection &operator=(BusConnection &&other) noexcept;
    BusConnection(const BusConnection &) = delete;
    BusConnection &operator=(const BusConnection &) = delete;
    ~BusConnection();

    /// The raw connection for what this layer does not wrap (serving objects, signals).
    sd_bus *get() const { return bus_; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    /// False once the peer hung up; the owner should open a new connection then.
    bool isOpen() const;

    /// Dispatches every message already read or readable without waiting (signals to their matches,
    /// replies to their calls), for an owner whose loop saw the descriptor readable. False once the
    /// connection is broken or closed.
    bool processPending();

    /// A method call with the connection's time-out. `types` and `args` follow sd_bus_message_append
    /// (C strings, not std::string). Empty on any failure; `lastError()` then says why.
    template <typename... Args>
    BusMessage call(const char *destination, const char *path, const char *interface, const char *member,
                    const char *types = nullptr, Args... args) {
        sd_bus_message *reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r =
            sd_bus_call_method(bus_, destination, path, interface, member, &error, &reply, types, args...);
        return finishCall(r, &error, reply);
    }

    std::optional<bool> boolProperty(const char *destination, const char *path, const char *interface,
                                     const char *name);
    std::optional<std::string> stringProperty(const char *destination, const char *path,
                                              const char *interface, const char *name);

    /// The error of the last failed call: the D-Bus error name and message, or the system error.
    const std::string &lastError() const { return lastError_; }
    /// Whether the last failed call went to a name that nobody owns (and that the bus could not
    /// start): the service is not running, as opposed to having answered with an error.
    bool lastErrorIsNoOwner() const;

private:
    BusConnection(sd_bus *bus, std::chrono::milliseconds timeout) : bus_(bus), timeout_(timeout) {}
    bool waitUntilReady();
    BusMessage finishCall(int result, sd_bus_error *error, sd_bus_message *reply);
    void noteError(int result, const sd_bus_error *error);

    sd_bus *bus_ = nullptr;
    std::chrono::milliseconds timeout_;
    std::string lastError_;
};

} // namespace pelimor::platform
