/*
 * Checks the desktop notifier against a mock notification daemon on a private session bus. Each
 * safety stop should become its own Notify call, which postedNotifications decodes from the mock's
 * GetCalls log into Posted records. When the daemon or the whole bus is missing, the message
 * should go to the log sink instead, which Logged collects line by line. Each test then compares
 * what the daemon received and what the log got.
 */
#include "platform/notify/Notifier.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;

namespace {

constexpr const char *serviceName = "org.freedesktop.Notifications";
constexpr const char *servicePath = "/org/freedesktop/Notifications";

// One Notify call cut down to the arguments the tests check; the defaulted == lets EXPECT_EQ
// compare whole vectors of them.
struct Posted {
    std::string applicationName;
    std::uint32_t replacesId;
    std::string summary;
    std::string body;

    bool operator==(const Posted &) const = default;
};

/// The Notify calls that the mock service received, in order.
std::vector<Posted> postedNotifications(PrivateBus &bus) {
    BusConnection connection = bus.connect();
    // GetCalls answers a(tsav): for each call the mock saw, a timestamp, the method name and the
    // call's arguments wrapped as variants.
    BusMessage calls = connection.call(serviceName, servicePath, "org.freedesktop.DBus.Mock", "GetCalls");
    if (!calls) {
        throw std::runtime_error("GetCalls failed: " + connection.lastError());
    }
    sd_bus_message *m = calls.get();
    std::vector<Posted> posted;
    sd_bus_message_enter_container(m, 'a', "(tsav)");
    // Entering the next record returns 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(m, 'r', "tsav") > 0) {
        std::uint64_t time = 0;
        const char *method = nullptr;
        sd_bus_message_read(m, "ts", &time, &method);
        // Any other method is skipped whole, its argument array and then its record struct, so the
        // next pass starts at the next record.
        if (std::string(method) != "Notify") {
            sd_bus_message_skip(m, "av");
            sd_bus_message_exit_container(m);
            continue;
        }
        // Notify(app_name s, replaces_id u, app_icon s, summary s, body s, actions as, hints a{sv},
        // expire_timeout i)
        Posted notification{};
        const char *text = nullptr;
        // Arguments are read in Notify's order: app_name, replaces_id, app_icon skipped, summary,
        // body, then actions, hints and expire_timeout skipped together as three variants.
        sd_bus_message_enter_container(m, 'a', "v");
        sd_bus_message_read(m, "v", "s", &text);
        notification.applicationName = text;
        sd_bus_message_read(m, "v", "u", &notification.replacesId);
        sd_bus_message_skip(m, "v");
        sd_bus_message_read(m, "v", "s", &text);
        notification.summary = text;
        sd_bus_message_read(m, "v", "s", &text);
        notification.body = text;
        sd_bus_message_skip(m, "vvv");
        // Two exits: first the av argument array, then the (tsav) record.
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
        posted.push_back(notification);
    }
    return posted;
}

struct Logged {
    std::vector<std::string> lines;
    Notifier::LogSink sink() {
        // The sink captures this, so a Logged must outlive the Notifier holding its sink; both
        // tests declare it first.
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(NotifierTest, EverySafetyStopIsANewNotification) {
    PrivateBus bus(BusKind::session);
    bus.startTemplate("notification_daemon", serviceName);
    Logged log;
    Notifier notifier("Pelimor", "studio.marblequiver.pelimor", log.sink());

    std::optional<AlertPermission> permission;
    // The answer is checked right after the call returns, so the callback is expected to run
    // before permission returns; the same holds for requestPermission.
    notifier.permission([&](AlertPermission answer) { permission = answer; });
    EXPECT_EQ(permission, AlertPermission::allowed);
    std::optional<bool> granted;
    notifier.requestPermission([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, true);

    const std::string first =
        "Battery at 9%, below your floor of 10%, so Pelimor let the computer sleep while "
        "Claude Code was working.";
    const std::string second = "The computer is too hot, so Pelimor let it sleep.";
    notifier.postSafetyStop(first);
    notifier.postSafetyStop(second);

    // Both calls carry replaces_id 0, so neither replaces the other; the summary is fixed and the
    // message goes in the body.
    EXPECT_EQ(postedNotifications(bus), (std::vector<Posted>{
                                            {"Pelimor", 0, "Pelimor let your computer sleep", first},
                                            {"Pelimor", 0, "Pelimor let your computer sleep", second},
                                        }));
    // With a working daemon nothing falls back to the log.
    EXPECT_TRUE(log.lines.empty());
}

TEST(NotifierTest, WithoutANotificationServiceTheMessageGoesToTheLog) {
    PrivateBus bus(BusKind::session);
    // The pid is kept so the daemon can be stopped partway through the test.
    const pid_t service = bus.startTemplate("notification_daemon", serviceName);
    Logged log;
    Notifier notifier("Pelimor", "", log.sink());
    // Posted while the daemon still runs, so "shown" must not appear among the log lines checked
    // at the end.
    notifier.postSafetyStop("shown");
    bus.stopMock(service);

    std::optional<AlertPermission> permission;
    notifier.permission([&](AlertPermission answer) { permission = answer; });
    // With the service gone, permission reports notAsked and a request answers false.
    EXPECT_EQ(permission, AlertPermission::notAsked);
    std::optional<bool> granted;
    notifier.requestPermission([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, false);

    notifier.postSafetyStop("The computer is too hot, so Pelimor let it sleep.");
    {
        // An address with no socket behind it leaves the second Notifier with no bus at all; the
        // variable is restored when the scope ends.
        ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/bus");
        Notifier busless("Pelimor", "", log.sink());
        busless.postSafetyStop("No bus at all.");
    }
    // Each fallback line is the message prefixed with "Pelimor safety stop: ", one per post made
    // without a service, in posting order.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Pelimor safety stop: The computer is too hot, so Pelimor let it sleep.",
                             "Pelimor safety stop: No bus at all.",
                         }));
}

} // namespace
