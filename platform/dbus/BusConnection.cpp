/*
 * Opens a bus connection, drives its handshake against a deadline, and turns property reads and
 * method-call results into empty answers on failure, with the reason kept in lastError_. open sets
 * the method-call time-out before waitUntilReady, so every later call inherits it. The move
 * operations hand over the sd_bus pointer and leave the source null, and the destructor and isOpen
 * treat a null pointer as nothing to close.
 */
#include "platform/dbus/BusConnection.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace pelimor::platform {

std::optional<BusConnection> BusConnection::open(BusKind kind, std::chrono::milliseconds timeout) {
    sd_bus *raw = nullptr;
    const int r = kind == BusKind::system ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
    if (r < 0) {
        return std::nullopt;
    }
    // The pointer is wrapped before anything else can fail, so each early return below closes it
    // through the destructor.
    BusConnection connection(raw, timeout);
    // sd-bus takes microseconds: the default 2000 ms becomes 2,000,000.
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    if (sd_bus_set_method_call_timeout(raw, static_cast<std::uint64_t>(usec)) < 0 ||
        !connection.waitUntilReady()) {
        return std::nullopt;
    }
    return connection;
}

BusConnection::BusConnection(BusConnection &&other) noexcept
    : bus_(std::exchange(other.bus_, nullptr)), timeout_(other.timeout_),
      lastError_(std::move(other.lastError_)) {}

BusConnection &BusConnection::operator=(BusConnection &&other) noexcept {
    if (this != &other) {
        // The connection this object held is closed before it takes the other's, or it would be
        // lost.
        if (bus_ != nullptr) {
            sd_bus_close_unref(bus_);
        }
        // Exchanging leaves the source null, so its destructor closes nothing.
        bus_ = std::exchange(other.bus_, nullptr);
        timeout_ = other.timeout_;
        lastError_ = std::move(other.lastError_);
    }
    return *this;
}

BusConnection::~BusConnection() {
    if (bus_ != nullptr) {
        // Only closes: flushing could wait on a peer that stopped reading.
        sd_bus_close_unref(bus_);
    }
}

bool BusConnection::isOpen() const {
    return bus_ != nullptr && sd_bus_is_open(bus_) > 0;
}

bool BusConnection::processPending() {
    for (;;) {
        // sd_bus_process returns a positive value while it did work, zero when nothing is left and
        // a negative errno on failure, so the loop ends only on zero or failure.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            return false;
        }
        if (r == 0) {
            return isOpen();
        }
    }
}

// sd-bus connects without blocking and finishes authentication and Hello while it processes; this
// drives that to the end or to the deadline, whichever comes first.
bool BusConnection::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        int r = sd_bus_is_ready(bus_);
        if (r > 0) {
            return true;
        }
        // A negative readiness means the connection already failed, and waiting longer cannot
        // help.
        if (r < 0) {
            return false;
        }
        r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            return false;
        }
        // Work done may have advanced the handshake, so readiness is checked again before any
        // wait.
        if (r > 0) {
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return false;
        }
        // duration_cast truncates, so one microsecond is added to make the wait reach the deadline
        // rather than end just before it.
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 1;
        if (sd_bus_wait(bus_, static_cast<std::uint64_t>(usec)) < 0) {
            return false;
        }
    }
}

void BusConnection::noteError(int result, const sd_bus_error *error) {
    // A set D-Bus error takes precedence; otherwise result is a negative errno, so -ETIMEDOUT, for
    // instance, is stored as the system's time-out text.
    if (error != nullptr && sd_bus_error_is_set(error)) {
        lastError_ = std::string(error->name) + ": " + (error->message != nullptr ? error->message : "");
    } else {
        lastError_ = std::strerror(-result);
    }
}

// Matches on the prefix of the "name: message" text that noteError builds, so the message part
// plays no role.
bool BusConnection::lastErrorIsNoOwner() const {
    const std::string_view error = lastError_;
    return error.starts_with("org.freedesktop.DBus.Error.ServiceUnknown:") ||
           error.starts_with("org.freedesktop.DBus.Error.NameHasNoOwner:");
}

BusMessage BusConnection::finishCall(int result, sd_bus_error *error, sd_bus_message *reply) {
    // Wrapping the reply first releases it on the failure path too.
    BusMessage message(reply);
    if (result < 0) {
        noteError(result, error);
        // The error is freed only after noteError has copied its name and message into lastError_.
        sd_bus_error_free(error);
        return {};
    }
    sd_bus_error_free(error);
    return message;
}

std::optional<bool> BusConnection::boolProperty(const char *destination, const char *path,
                                                const char *interface, const char *name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int value = 0;
    // The 'b' value arrives as an int; any nonzero value reads as true.
    const int r = sd_bus_get_property_trivial(bus_, destination, path, interface, name, &error, 'b', &value);
    if (r < 0) {
        noteError(r, &error);
        sd_bus_error_free(&error);
        return std::nullopt;
    }
    return value != 0;
}

std::optional<std::string> BusConnection::stringProperty(const char *destination, const char *path,
                                                         const char *interface, const char *name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char *value = nullptr;
    const int r = sd_bus_get_property_string(bus_, destination, path, interface, name, &error, &value);
    if (r < 0) {
        noteError(r, &error);
        sd_bus_error_free(&error);
        return std::nullopt;
    }
    // sd-bus hands over a malloc'd string that the caller frees, so it is copied first; a null
    // value reads as an empty string.
    std::string text = value != nullptr ? value : "";
    std::free(value);
    return text;
}

} // namespace pelimor::platform
