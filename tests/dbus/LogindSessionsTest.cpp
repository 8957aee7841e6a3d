/*
 * Checks logindHasActiveLocalSession, which answers whether a uid has a session that is both
 * active and not remote, and nullopt when logind can't be asked. Sessions are added through the
 * template's AddSession method. Some are then marked remote by setting their Remote property.
 */
#include "platform/dbus/LogindSessions.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;

namespace {

constexpr const char *logindName = "org.freedesktop.login1";

/// Adds a local session through the mock's own method; answers its object path.
std::string addSession(PrivateBus &bus, const char *id, std::uint32_t uid, bool active) {
    BusConnection connection = bus.connect();
    // AddSession takes session id, seat, uid, user name and active flag, and replies with the new
    // session's object path.
    BusMessage reply = connection.call(logindName, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                       "AddSession", "ssusb", id, "seat0", uid, "someone", active);
    const char *path = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "s", &path) < 0) {
        throw std::runtime_error("AddSession failed: " + connection.lastError());
    }
    // The path points into the reply message, so it is copied into a std::string before the reply
    // goes away.
    return path;
}

TEST(LogindSessionsTest, OnlyASessionThatIsActiveAndLocalCounts) {
    PrivateBus bus(BusKind::system);
    const pid_t logind = bus.startTemplate("logind", logindName);
    addSession(bus, "a", 1001, true);
    addSession(bus, "b", 1002, false);
    const std::string remote = addSession(bus, "c", 1003, true);
    bus.setBoolProperty(logindName, remote, "org.freedesktop.login1.Session", "Remote", true);
    const std::string alsoRemote = addSession(bus, "d", 1004, true);
    bus.setBoolProperty(logindName, alsoRemote, "org.freedesktop.login1.Session", "Remote", true);
    // uid 1004 owns a remote active, a local inactive and a local active session. The single
    // active local one is enough for a true answer.
    addSession(bus, "e", 1004, false);
    addSession(bus, "f", 1004, true);

    struct Case {
        std::uint32_t uid;
        bool present;
        const char *what;
    };
    const Case cases[] = {
        {1001, true, "an active local session"},
        {1002, false, "an inactive session"},
        {1003, false, "an active remote session"},
        {1004, true, "a remote, an inactive and an active local session"},
        {1005, false, "no session while others have one"},
    };
    BusConnection connection = bus.connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(logindHasActiveLocalSession(connection, c.uid), c.present);
    }

    bus.stopMock(logind);
    // Once logind is stopped the answer is nullopt rather than false.
    EXPECT_EQ(logindHasActiveLocalSession(connection, 1001), std::nullopt) << "logind cannot be asked";
}

} // namespace
