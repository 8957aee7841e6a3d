/*
 * Runs a private dbus-daemon of the chosen bus kind in a fresh temporary folder, points this
 * process's address variable for that kind at it, and starts python-dbusmock services on it. The
 * constructor waits for the daemon to print its address. Each mock is spawned and then waited on
 * until its bus name has an owner. The helper calls open a new connection each time through
 * connect. settle finds the connection of the code under test by process id and pings it. The
 * destructor stops the mocks and then the daemon, restores the variable and deletes the folder.
 */
#include "tests/support/PrivateBus.h"

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace pelimor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto startLimit = 20s;
// dbus-daemon and the mocks end at once on SIGTERM; one that does not is killed soon after.
constexpr auto stopGrace = 2s;

std::optional<std::string> environmentValue(const char *name) {
    const char *value = std::getenv(name);
    // Keeps an unset variable apart from an empty one, so restoring can unset it again.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironment(const char *name, const std::optional<std::string> &value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

} // namespace

PrivateBus::PrivateBus(platform::BusKind kind, std::string policy)
    : kind_(kind),
      variable_(kind == platform::BusKind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS"),
      previousValue_(environmentValue(variable_)) {
    char pattern[] = "/tmp/pelimor-bus-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700; folder_ then
    // takes the filled-in name.
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("could not create a folder for the bus");
    }
    folder_ = pattern;
    const fs::path config = folder_ / "bus.conf";
    // The socket path lies inside the folder, so each bus gets its own address; policy is inserted
    // into busconfig exactly as given.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        << "<busconfig>\n  <type>" << (kind == platform::BusKind::system ? "system" : "session")
        << "</type>\n  <listen>unix:path=" << (folder_ / "bus").string()
        << "</listen>\n  <auth>EXTERNAL</auth>\n  " << policy << "\n</busconfig>\n";

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("could not create a pipe");
    }
    const fs::path log = folder_ / "dbus-daemon.log";
    try {
        // --print-address writes the address to standard output, which goes to the pipe; standard
        // error is appended to the log.
        daemon_ = startChild({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                              "--nopidfile", "--print-address"},
                             {.log = log, .appendToLog = true, .output = pipeFds[1]});
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        fs::remove_all(folder_);
        throw;
    }
    // The parent's write end is closed so that, if the daemon dies, firstLine sees end of file
    // instead of waiting out the limit.
    close(pipeFds[1]);

    // The daemon prints its address once it listens.
    const std::optional<std::string> line = firstLine(pipeFds[0], startLimit);
    close(pipeFds[0]);
    // The log is read before the folder holding it is removed, so its text reaches the exception.
    if (!line) {
        const std::string output = fileText(log);
        stopChild(daemon_, stopGrace);
        fs::remove_all(folder_);
        throw std::runtime_error("dbus-daemon did not start: " + output);
    }
    address_ = *line;
    setenv(variable_, address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
    // Mocks are stopped before the daemon they are connected to.
    for (pid_t pid : mocks_) {
        stopChild(pid, stopGrace);
    }
    stopChild(daemon_, stopGrace);
    setEnvironment(variable_, previousValue_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

pid_t PrivateBus::startTemplate(const std::string &templateName, const std::string &busName,
                                const std::string &parametersJson) {
    std::vector<std::string> arguments = {"--template", templateName};
    if (!parametersJson.empty()) {
        arguments.insert(arguments.end(), {"--parameters", parametersJson});
    }
    return startMockProcess(arguments, busName);
}

pid_t PrivateBus::startMock(const std::string &busName, const std::string &path,
                            const std::string &interface) {
    return startMockProcess({busName, path, interface}, busName);
}

pid_t PrivateBus::startMockProcess(const std::vector<std::string> &arguments, const std::string &busName) {
    // Debian's interpreter, which has python3-dbusmock, whatever `python3` is first on PATH.
    std::vector<std::string> command = {"/usr/bin/python3", "-m", "dbusmock",
                                        kind_ == platform::BusKind::system ? "--system" : "--session"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Each mock gets its own log, numbered by how many mocks are registered so far: the first is
    // mock-0.log.
    const fs::path log = folder_ / ("mock-" + std::to_string(mocks_.size()) + ".log");
    const pid_t pid = startChild(command, {.log = log, .appendToLog = true});
    // The pid is recorded before waiting, so if waitForName throws, a mock whose name never
    // appears is still stopped by the destructor.
    mocks_.push_back(pid);
    waitForName(busName, pid, log);
    return pid;
}

void PrivateBus::stopMock(pid_t pid) {
    // The pid is removed first so the destructor does not signal or wait on it again after it is
    // reaped here.
    std::erase(mocks_, pid);
    stopChild(pid, stopGrace);
}

void PrivateBus::waitForName(const std::string &busName, pid_t pid, const fs::path &log) {
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // childHasEnded has already reaped the exited mock, so it is dropped from mocks_, and its
        // log explains the failure.
        if (childHasEnded(pid)) {
            std::erase(mocks_, pid);
            throw std::runtime_error("dbusmock for " + busName + " exited: " + fileText(log));
        }
        if (hasOwner(busName)) {
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("dbusmock for " + busName + " did not appear: " + fileText(log));
}

bool PrivateBus::hasOwner(const std::string &busName) const {
    platform::BusConnection bus = connect();
    platform::BusMessage reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner", "s", busName.c_str());
    int owned = 0;
    return reply && sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned;
}

platform::BusConnection PrivateBus::connect() const {
    auto bus = platform::BusConnection::open(kind_, std::chrono::seconds(5));
    if (!bus) {
        throw std::runtime_error("could not connect to the private bus at " + address_);
    }
    return std::move(*bus);
}

void PrivateBus::addMethod(const std::string &busName, const std::string &path, const std::string &interface,
                           const std::string &name, const std::string &inSignature,
                           const std::string &outSignature, const std::string &code) {
    platform::BusConnection bus = connect();
    if (!bus.call(busName.c_str(), path.c_str(), "org.freedesktop.DBus.Mock", "AddMethod", "sssss",
                  interface.c_str(), name.c_str(), inSignature.c_str(), outSignature.c_str(), code.c_str())) {
        throw std::runtime_error("AddMethod " + name + " failed: " + bus.lastError());
    }
}

std::string PrivateBus::connectionUnderTest() const {
    platform::BusConnection own = connect();
    const char *ownName = nullptr;
    sd_bus_get_unique_name(own.get(), &ownName);
    platform::BusMessage names =
        own.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames");
    std::vector<std::string> ours;
    const char *name = nullptr;
    sd_bus_message_enter_container(names.get(), 'a', "s");
    while (sd_bus_message_read(names.get(), "s", &name) > 0) {
        // Skips well-known names, which do not start with ':', and this helper's own connection,
        // which also belongs to this process.
        if (name[0] != ':' || std::string_view(name) == ownName) {
            continue;
        }
        platform::BusMessage pid = own.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s", name);
        std::uint32_t value = 0;
        // The code under test runs inside the test process, so its connection is the unique name
        // whose process id equals ours.
        if (pid && sd_bus_message_read(pid.get(), "u", &value) > 0 &&
            value == static_cast<std::uint32_t>(getpid())) {
            ours.emplace_back(name);
        }
    }
    // No match or several matches throw, since settle must ping one known connection.
    if (ours.size() != 1) {
        throw std::runtime_error("expected one connection of the code under test, found " +
                                 std::to_string(ours.size()));
    }
    return ours.front();
}

bool PrivateBus::settle(int fd, const std::function<bool()> &process) const {
    const std::string name = connectionUnderTest();
    platform::BusConnection own = connect();
    bool answered = false;
    // The Ping reply can come only after the code under test's connection has processed incoming
    // messages, so the reply shows it has read what was queued before the ping.
    sd_bus_call_method_async(
        own.get(), nullptr, name.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping",
        [](sd_bus_message *, void *done, sd_bus_error *) {
            *static_cast<bool *>(done) = true;
            return 0;
        },
        &answered, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (!answered) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the code under test did not read its bus");
        }
        // Waits up to 50 ms for the code under test's descriptor or this connection's, then runs
        // the caller's process step; a false result ends settle with false.
        pollfd fds[2] = {{fd, POLLIN, 0}, {sd_bus_get_fd(own.get()), POLLIN, 0}};
        poll(fds, 2, 50);
        if (!process()) {
            return false;
        }
        // Dispatches what arrived on this connection, which runs the callback that sets answered.
        while (sd_bus_process(own.get(), nullptr) > 0) {
        }
    }
    return true;
}

void PrivateBus::setBoolProperty(const std::string &busName, const std::string &path,
                                 const std::string &interface, const std::string &name, bool value) {
    platform::BusConnection bus = connect();
    // AddProperty creates the property; when that call fails, Properties.Set changes an existing
    // one. The bool is passed as int because sd-bus reads 'b' from variadic arguments as int.
    if (!bus.call(busName.c_str(), path.c_str(), "org.freedesktop.DBus.Mock", "AddProperty", "ssv",
                  interface.c_str(), name.c_str(), "b", static_cast<int>(value)) &&
        !bus.call(busName.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Set", "ssv",
                  interface.c_str(), name.c_str(), "b", static_cast<int>(value))) {
        throw std::runtime_error("setting " + name + " failed: " + bus.lastError());
    }
}

ScopedEnvironment::ScopedEnvironment(const char *name, const std::optional<std::string> &value)
    : name_(name), previous_(environmentValue(name)) {
    setEnvironment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    // Restores the saved value, unsetting the variable when it was unset before.
    setEnvironment(name_, previous_);
}

} // namespace pelimor::testing
