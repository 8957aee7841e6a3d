/*
 * Starts a private system bus with a logind mock, builds the Linux app services and subscribes a
 * clamshell observer. It then has the mock emit a lid PropertiesChanged signal and spins Qt's
 * event loop until the handler has run or ten seconds pass.
 */
#include "PelimorApp/AppServices.h"
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace pelimor;
using pelimor::platform::BusConnection;
using pelimor::platform::BusKind;
using pelimor::platform::BusMessage;
using pelimor::testing::PrivateBus;

namespace {

/// Has logind's mock announce that `property` of its Manager changed, as logind does.
void announce(PrivateBus &bus, const char *property) {
    BusConnection connection = bus.connect();
    sd_bus_message *raw = nullptr;
    sd_bus_message_new_method_call(connection.get(), &raw, "org.freedesktop.login1",
                                   "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal");
    BusMessage call(raw);
    // EmitSignal takes the interface, member and signature, then an array of variants holding the
    // signal's body: the Manager interface, one changed property set to true, and an empty list of
    // invalidated names.
    int r =
        sd_bus_message_append(raw, "sss", "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as");
    // Each step runs only if every earlier one succeeded, so the first negative result carries
    // through to the throw.
    r = r < 0 ? r : sd_bus_message_open_container(raw, 'a', "v");
    r = r < 0 ? r : sd_bus_message_append(raw, "v", "s", "org.freedesktop.login1.Manager");
    r = r < 0 ? r : sd_bus_message_append(raw, "v", "a{sv}", 1, property, "b", 1);
    r = r < 0 ? r : sd_bus_message_append(raw, "v", "as", 0);
    r = r < 0 ? r : sd_bus_message_close_container(raw);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The timeout is in microseconds, so this waits five seconds for the mock's reply.
    r = r < 0 ? r : sd_bus_call(connection.get(), raw, 5'000'000, &error, nullptr);
    // Freed whether or not the call failed.
    sd_bus_error_free(&error);
    if (r < 0) {
        throw std::runtime_error("EmitSignal failed");
    }
}

} // namespace

TEST(LinuxServices, ALidChangeOnTheSystemBusReachesTheControllersHandlerThroughQtsEventLoop) {
    PrivateBus bus(BusKind::system);
    bus.startTemplate("logind", "org.freedesktop.login1");
    int argc = 1;
    char name[] = "link_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    AppServices services = AppServices::linuxDefaults(Edition::direct, {});
    ASSERT_TRUE(services.observeClamshell);
    int calls = 0;
    std::unique_ptr<Observation> observation = services.observeClamshell([&] { ++calls; });
    ASSERT_NE(observation, nullptr);

    announce(bus, "LidClosed");
    // The deadline only bounds a failure; the loop wakes as soon as the bus delivers.
    const QDeadlineTimer deadline(10'000);
    while (calls == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    // Exactly one call: a single signal must reach the handler once.
    EXPECT_EQ(calls, 1);
}
