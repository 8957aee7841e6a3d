/*
 * Checks ClamshellObserver, which watches PropertiesChanged notices on the system bus and, when
 * the lid property changes, queues its handler through the owner's post function. It is checked
 * against both a logind and a UPower service. `announce` has a running service emit such a notice,
 * and `settle` drives the observer's descriptor and process() through PrivateBus. The tests then
 * look at the owner's queue and run it by hand. Each step posts at most one job, and the handler
 * only counts when the queue is run.
 */
#include "platform/lid/ClamshellObserver.h"
#include "tests/support/OwnerQueue.h"
#include "tests/support/PrivateBus.h"

#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <stdexcept>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;

namespace {

using namespace std::chrono_literals;

/// Has `busName`'s object at `path` announce property changes of `interface` the way a service does.
void announce(PrivateBus &bus, const char *busName, const char *path, const char *interface,
              std::optional<const char *> changed, std::optional<const char *> invalidated = std::nullopt) {
    // Each announcement uses its own short-lived connection, separate from the observer's.
    BusConnection connection = bus.connect();
    sd_bus_message *raw = nullptr;
    sd_bus_message_new_method_call(connection.get(), &raw, busName, path, "org.freedesktop.DBus.Mock",
                                   "EmitSignal");
    BusMessage call(raw);
    // EmitSignal takes interface, signal name, signature and an array of variants.
    // PropertiesChanged's three arguments (interface name, changed dictionary, invalidated list)
    // are each packed as one variant. Every later step runs only if all earlier ones succeeded, so
    // r keeps the first negative error.
    int r =
        sd_bus_message_append(raw, "sss", "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as");
    r = r < 0 ? r : sd_bus_message_open_container(raw, 'a', "v");
    r = r < 0 ? r : sd_bus_message_append(raw, "v", "s", interface);
    r = r < 0     ? r
        : changed ? sd_bus_message_append(raw, "v", "a{sv}", 1, *changed, "b", 1)
                  : sd_bus_message_append(raw, "v", "a{sv}", 0);
    r = r < 0         ? r
        : invalidated ? sd_bus_message_append(raw, "v", "as", 1, *invalidated)
                      : sd_bus_message_append(raw, "v", "as", 0);
    r = r < 0 ? r : sd_bus_message_close_container(raw);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd_bus_call's time-out is in microseconds, so this waits up to 5 seconds for the service's
    // reply.
    r = r < 0 ? r : sd_bus_call(connection.get(), raw, 5'000'000, &error, nullptr);
    // The message text is copied before sd_bus_error_free releases it, so the exception can still
    // quote it.
    const std::string why = error.message != nullptr ? error.message : "";
    sd_bus_error_free(&error);
    if (r < 0) {
        throw std::runtime_error("EmitSignal failed: " + why);
    }
}

/// The owner's side: a queue standing for its thread, and a count of handler calls.
struct Owner : pelimor::testing::OwnerQueue {
    int calls = 0;

    ClamshellObserver::Handler handler() {
        return [this] { ++calls; };
    }
};

bool settle(PrivateBus &bus, ClamshellObserver &observer) {
    return bus.settle(observer.fd(), [&] { return observer.process(); });
}

struct LidService {
    const char *templateName;
    const char *busName;
    const char *path;
    const char *interface;
    const char *lidProperty;
    const char *otherProperty;
};

// Each entry pairs a service's lid property with another property on the same object and
// interface. The other property shows that any change that is not the lid is ignored.
const LidService lidServices[] = {
    {"logind", "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
     "LidClosed", "IdleHint"},
    {"upower", "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "LidIsClosed",
     "OnBattery"},
};

TEST(ClamshellObserverTest, OnlyALidChangeQueuesTheHandler) {
    for (const LidService &service : lidServices) {
        SCOPED_TRACE(service.templateName);
        PrivateBus bus(BusKind::system);
        bus.startTemplate(service.templateName, service.busName);
        Owner owner;
        std::unique_ptr<ClamshellObserver> observer =
            ClamshellObserver::create(owner.handler(), owner.post());
        ASSERT_NE(observer, nullptr);

        // Only the unrelated property changes here, so nothing may be queued.
        announce(bus, service.busName, service.path, service.interface, service.otherProperty);
        ASSERT_TRUE(settle(bus, *observer));
        EXPECT_TRUE(owner.queue.empty()) << "another property changed";

        announce(bus, service.busName, service.path, service.interface, service.lidProperty);
        ASSERT_TRUE(settle(bus, *observer));
        EXPECT_EQ(owner.queue.size(), 1u);
        EXPECT_EQ(owner.calls, 0) << "the handler runs from the owner's queue, never inside process()";
        owner.runQueued();
        EXPECT_EQ(owner.calls, 1);

        // A service may announce the change by naming the property as invalidated instead.
        announce(bus, service.busName, service.path, service.interface, std::nullopt, service.lidProperty);
        ASSERT_TRUE(settle(bus, *observer));
        EXPECT_EQ(owner.queue.size(), 1u);
        owner.runQueued();
        EXPECT_EQ(owner.calls, 2);
    }
}

TEST(ClamshellObserverTest, NoticesFromAnotherSenderOrObjectAreIgnored) {
    PrivateBus bus(BusKind::system);
    bus.startTemplate("logind", "org.freedesktop.login1");
    // The impostor owns a different bus name but serves the same object path and interface as
    // logind.
    bus.startMock("org.example.Impostor", "/org/freedesktop/login1", "org.freedesktop.login1.Manager");
    Owner owner;
    std::unique_ptr<ClamshellObserver> observer = ClamshellObserver::create(owner.handler(), owner.post());
    ASSERT_NE(observer, nullptr);

    // Another client cannot make the owner run passes by sending look-alike notices, and a property
    // of the same name on another of logind's interfaces is not the machine's lid.
    announce(bus, "org.example.Impostor", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
             "LidClosed");
    announce(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Session",
             "LidClosed");
    // One settle covers both notices, since neither should queue anything.
    ASSERT_TRUE(settle(bus, *observer));
    EXPECT_TRUE(owner.queue.empty());
}

TEST(ClamshellObserverTest, NoSystemBusMeansNoObserver) {
    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/system_bus_socket");
    Owner owner;
    // Without a reachable system bus create answers nullptr rather than an observer that never
    // fires.
    EXPECT_EQ(ClamshellObserver::create(owner.handler(), owner.post()), nullptr);
}

TEST(ClamshellObserverTest, ABusThatHangsUpStopsTheObserver) {
    Owner owner;
    std::unique_ptr<ClamshellObserver> observer;
    {
        // The bus lives only inside this block, so it hangs up on the observer's connection when
        // the block ends.
        PrivateBus bus(BusKind::system);
        observer = ClamshellObserver::create(owner.handler(), owner.post());
        ASSERT_NE(observer, nullptr);
    }
    // The poll waits up to 10 seconds for the hang-up to show on the observer's descriptor.
    pollfd hungUp{observer->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&hungUp, 1, 10'000), 1) << "a dead connection reads as readable";
    EXPECT_FALSE(observer->process()) << "so the owner learns to stop watching it";
    EXPECT_TRUE(owner.queue.empty());
}

} // namespace
