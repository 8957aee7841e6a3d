// A stand-in for the application in the helper daemon's tests: the one executable a test build of
// the daemon admits. Sends one call and prints the answer on one line.
//
//   pelimor-helper-test-client SetLidMode true|false
//   pelimor-helper-test-client Heartbeat|SleepNow|Status|CancelScheduledWake
//   pelimor-helper-test-client ScheduleWake <seconds since 1970>
//
// Exit status 0 with the answer ("true", "false taking the lid-switch sleep lock failed", "0.3.0 true"), 3
// with the D-Bus error's name when the call was refused or failed, 64 for bad arguments.

#include "PelimorCore/Pelimor.h"
#include "PelimorCore/PelimorHelperProtocol.h"
#include "platform/dbus/BusConnection.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace pelimor;

int main(int argc, char **argv) {
    if (argc < 2) {
        return 64;
    }
    const std::string_view method = argv[1];
    auto bus = platform::BusConnection::open(platform::BusKind::system, std::chrono::seconds(10));
    if (!bus) {
        std::puts("no bus");
        return 3;
    }
    const std::string name(Pelimor::helperLabel);
    const char *path = PelimorHelperBus::objectPath;
    const char *interface = PelimorHelperBus::interface;
    platform::BusMessage reply;
    if (method == PelimorHelperBus::setLidMode && argc == 3) {
        reply = bus->call(name.c_str(), path, interface, argv[1], "b",
                          std::string_view(argv[2]) == "true" ? 1 : 0);
    } else if (method == PelimorHelperBus::scheduleWake && argc == 3) {
        reply = bus->call(name.c_str(), path, interface, argv[1], "d", std::strtod(argv[2], nullptr));
    } else if (argc == 2) {
        reply = bus->call(name.c_str(), path, interface, argv[1]);
    } else {
        return 64;
    }
    if (!reply) {
        std::printf("%s\n", bus->lastError().c_str());
        return 3;
    }
    sd_bus_message *m = reply.get();
    int flag = 0;
    const char *text = nullptr;
    if (method == PelimorHelperBus::setLidMode) {
        sd_bus_message_read(m, "bs", &flag, &text);
        std::printf("%s%s%s\n", flag ? "true" : "false", text && *text ? " " : "", text ? text : "");
    } else if (method == PelimorHelperBus::status) {
        sd_bus_message_read(m, "sb", &text, &flag);
        std::printf("%s %s\n", text ? text : "", flag ? "true" : "false");
    } else {
        sd_bus_message_read(m, "b", &flag);
        std::printf("%s\n", flag ? "true" : "false");
    }
    return 0;
}
