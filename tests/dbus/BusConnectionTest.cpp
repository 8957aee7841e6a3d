/*
 * Exercises BusConnection::open against a missing bus, a socket that never answers, and a private
 * bus, then checks calls, property reads, error text and noticing the bus going away.
 * ScopedEnvironment points the sd-bus address variables at nonexistent paths or at the test's own
 * socket for the scope of a test. The last case checks that OwnedFd closes its descriptor once,
 * from the owner that ends up holding it after a move.
 */
#include "platform/dbus/BusConnection.h"
#include "tests/support/PrivateBus.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;

namespace {

TEST(BusConnectionTest, NoBusGivesNoConnection) {
    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/system_bus_socket");
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/bus");
    EXPECT_FALSE(BusConnection::open(BusKind::system));
    EXPECT_FALSE(BusConnection::open(BusKind::session));
}

// A socket that accepts connections into its backlog but never speaks: the handshake must give up at
// the connection's time-out rather than sd-bus's own, far longer one.
TEST(BusConnectionTest, SilentBusGivesUpAtTheTimeOut) {
    char pattern[] = "/tmp/pelimor-silent-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const std::filesystem::path socketPath = folder / "bus";
    // The listener is bound and listening but never accepts or writes. Connections queue in its
    // backlog of 4, so the connect succeeds and the handshake waits for an answer that never
    // comes.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf truncates to the size of sun_path and always ends with a terminator. The mkdtemp
    // path is short enough to fit.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socketPath.string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(BusConnection::open(BusKind::system, std::chrono::milliseconds(200)));
    // Ten seconds leaves slack for a slow machine while still telling a 200 ms give-up apart from
    // the library's own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    close(listener);
    std::filesystem::remove_all(folder);
}

TEST(BusConnectionTest, CallsReachAPeerAndReportAMissingOne) {
    PrivateBus bus(BusKind::session);
    bus.startTemplate("power_profiles_daemon", "net.hadess.PowerProfiles");
    auto connection = BusConnection::open(BusKind::session);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isOpen());

    // The template's ActiveProfile is a string, "balanced"; reading the same property as a bool
    // answers nullopt.
    EXPECT_EQ(connection->stringProperty("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                                         "net.hadess.PowerProfiles", "ActiveProfile"),
              "balanced");
    EXPECT_EQ(connection->boolProperty("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                                       "net.hadess.PowerProfiles", "ActiveProfile"),
              std::nullopt)
        << "a property of another type is no answer";

    EXPECT_FALSE(connection->call("org.example.Missing", "/", "org.example.Missing", "Ping"));
    // lastError keeps the D-Bus error name, so a call to a name nobody owns reports
    // ServiceUnknown.
    EXPECT_NE(connection->lastError().find("ServiceUnknown"), std::string::npos) << connection->lastError();
}

TEST(BusConnectionTest, AConnectionNoticesTheBusGoing) {
    // The optional lets the connection outlive the block, so the bus shuts down while the
    // connection still exists.
    std::optional<BusConnection> connection;
    {
        PrivateBus bus(BusKind::system);
        connection = BusConnection::open(BusKind::system);
        ASSERT_TRUE(connection);
    }
    // The failed call is how the connection learns the bus is gone, after which isOpen reports
    // false.
    EXPECT_FALSE(
        connection->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    EXPECT_FALSE(connection->isOpen());
}

TEST(OwnedFdTest, ClosesOnceWhenItsOwnerGoes) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    {
        OwnedFd first(fds[1]);
        OwnedFd second = std::move(first);
        // After the move only `second` holds the descriptor, so only it closes it when the block
        // ends.
        EXPECT_FALSE(first.isOpen());
        EXPECT_EQ(second.get(), fds[1]);
    }
    char byte = 0;
    // read returns 0 only once every write end is closed; with the write end still open it would
    // block.
    EXPECT_EQ(read(fds[0], &byte, 1), 0) << "the write end is closed, so the reader sees the end";
    close(fds[0]);
}

} // namespace
