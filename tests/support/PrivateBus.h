#pragma once
// A private D-Bus daemon for tests, with python-dbusmock services on it.
//
// The constructor starts `dbus-daemon` on a socket in a fresh temporary folder and points
// DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS of this process at it, so code under test
// that opens "the system bus" reaches this one; the destructor stops every process it started and
// restores the variable. Failures to start throw std::runtime_error with the daemon's or the mock's
// own output.

#include "platform/dbus/BusConnection.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelimor::testing {

class PrivateBus {
public:
    /// Lets anybody own any name and call anything, as a developer's session bus does.
    static constexpr const char *permissivePolicy = R"(<policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>)";

    /// `policy` is the <policy> part of the daemon's configuration.
    explicit PrivateBus(platform::BusKind kind, std::string policy = permissivePolicy);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    const std::string &address() const { return address_; }
    const std::filesystem::path &folder() const { return folder_; }

    /// Starts `python3 -m dbusmock --template <name>` with optional JSON parameters and returns once
    /// `busName` has an owner. Returns the mock's process id.
    pid_t startTemplate(const std::string &templateName, const std::string &busName,
                        const std::string &parametersJson = "");
    /// Starts a bare mock object (methods added later with `addMethod`) and waits for its name.
    pid_t startMock(const std::string &busName, const std::string &path, const std::string &interface);
    /// Stops one mock; its name leaves the bus.
    void stopMock(pid_t pid);

    /// Whether `busName` has an owner on this bus now.
    bool hasOwner(const std::string &busName) const;

    /// A connection of the test's own to this bus.
    platform::BusConnection connect() const;

    /// Adds a method to a mock object through the mock's control interface; `code` is Python run
    /// with `args`, `self` and `objects`, its result in `ret`.
    void addMethod(const std::string &busName, const std::string &path, const std::string &interface,
                   const std::string &name, const std::string &inSignature, const std::string &outSignature,
                   const std::string &code);
    /// The unique name of this process's one connection to the bus other than the test's own: the
    /// connection of the code under test. Throws unless there is exactly one.
    std::string connectionUnderTest() const;
    /// Drives the code under test's connection as its owner's event loop would (waits on `fd`,
    /// calls `process`) until it has read everything the bus queued for it before this call: a Ping
    /// to it is answered from inside `process`, and only after the messages before it. False when
    /// `process` reports the connection gone; throws when it does not answer in time.
    bool settle(int fd, const std::function<bool()> &process) const;

    /// Adds (or replaces) a Boolean property of a mock object.
    void setBoolProperty(const std::string &busName, const std::string &path, const std::string &interface,
                         const std::string &name, bool value);

private:
    pid_t startMockProcess(const std::vector<std::string> &arguments, const std::string &busName);
    void waitForName(const std::string &busName, pid_t pid, const std::filesystem::path &log);

    platform::BusKind kind_;
    std::filesystem::path folder_;
    std::string address_;
    const char *variable_;
    std::optional<std::string> previousValue_;
    pid_t daemon_ = -1;
    std::vector<pid_t> mocks_;
};

/// Sets or unsets an environment variable for one scope and puts the old value back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::optional<std::string> &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *name_;
    std::optional<std::string> previous_;
};

} // namespace pelimor::testing
