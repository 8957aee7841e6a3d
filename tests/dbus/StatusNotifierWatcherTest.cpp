// Whether the tray's watcher lists this process's icon: a watcher on a private session bus listing
// the names under which Qt, or anything else, serves icons, in the spellings watchers keep them.

#include "platform/dbus/StatusNotifierWatcher.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;

namespace {

// Qt's icon name: the prefix, the pid, then a per-process counter, so qtName(4242) gives
// org.kde.StatusNotifierItem-4242-1.
std::string qtName(pid_t pid, int count = 1) {
    return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-" + std::to_string(count);
}

/// A bare mock watcher whose list the test sets.
class Watcher {
public:
    // control_ connects in the initializer, before the mock starts and takes the watcher's
    // well-known name.
    explicit Watcher(PrivateBus &bus) : control_(bus.connect()) {
        bus.startMock(statusNotifierWatcher::name, statusNotifierWatcher::path,
                      statusNotifierWatcher::interface);
    }

    // Sets the watcher's RegisteredStatusNotifierItems to entries. The pointer vector ends with
    // nullptr as append_strv needs, and the strings in entries must stay alive until the call is
    // sent.
    void list(const std::vector<std::string> &entries) {
        std::vector<const char *> strv;
        for (const std::string &entry : entries) {
            strv.push_back(entry.c_str());
        }
        strv.push_back(nullptr);
        sd_bus_message *raw = nullptr;
        // The first call adds the property, later ones Set it; listed_ records which applies.
        const bool first = !listed_;
        // dbusmock adds a property once and sets it through the standard interface afterwards.
        sd_bus_message_new_method_call(
            control_.get(), &raw, statusNotifierWatcher::name, statusNotifierWatcher::path,
            first ? "org.freedesktop.DBus.Mock" : "org.freedesktop.DBus.Properties",
            first ? "AddProperty" : "Set");
        BusMessage call(raw);
        sd_bus_message_append(raw, "ss", statusNotifierWatcher::interface, "RegisteredStatusNotifierItems");
        sd_bus_message_open_container(raw, 'v', "as");
        sd_bus_message_append_strv(raw, const_cast<char **>(strv.data()));
        sd_bus_message_close_container(raw);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // A timeout of 0 uses sd-bus's default. The error text is copied before the error is
        // freed, so the assertion can show it.
        const int r = sd_bus_call(control_.get(), raw, 0, &error, nullptr);
        const std::string message = error.message != nullptr ? error.message : "";
        sd_bus_error_free(&error);
        // An ASSERT in this void member returns from list only, so listed_ stays false after a
        // failure and the next call tries AddProperty again.
        ASSERT_GE(r, 0) << message;
        listed_ = true;
    }

    /// The unique name of the mock's own connection: another process.
    std::string connectionName() {
        const BusMessage reply =
            control_.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetNameOwner", "s", statusNotifierWatcher::name);
        const char *owner = nullptr;
        // Empty when the name has no owner or the call fails.
        return reply && sd_bus_message_read(reply.get(), "s", &owner) > 0 ? owner : "";
    }

private:
    BusConnection control_;
    bool listed_ = false;
};

TEST(StatusNotifierWatcherTest, QtsNameForAnIconOfThisProcess) {
    const struct {
        const char *name;
        bool ours;
    } cases[] = {
        {"org.kde.StatusNotifierItem-4242-1", true},    {"org.kde.StatusNotifierItem-4242-12", true},
        {"org.kde.StatusNotifierItem-42421-1", false},  {"org.kde.StatusNotifierItem-424-1", false},
        {"org.kde.StatusNotifierItem-4242", false},     {"org.kde.StatusNotifierItem-4242-", false},
        {"org.kde.StatusNotifierItem-4242-1a", false},  {"org.kde.StatusNotifierItem--4242-1", false},
        {"org.ayatana.NotificationItem-4242-1", false}, {":1.42", false},
    };
    for (const auto &c : cases) {
        // Only this exact pid between the prefix's dash and a second dash, followed by digits,
        // counts: 42421 and 424 miss. A missing, empty or non-numeric counter, a doubled dash,
        // another prefix or a unique name all fail.
        EXPECT_EQ(isQtStatusNotifierName(c.name, 4242), c.ours) << c.name;
    }
    // The entry name is what comes before the first '/', or the whole entry when there is none.
    EXPECT_EQ(statusNotifierEntryName("org.kde.StatusNotifierItem-7-1/StatusNotifierItem"),
              "org.kde.StatusNotifierItem-7-1");
    EXPECT_EQ(statusNotifierEntryName(":1.42/org/ayatana/NotificationItem/app"), ":1.42");
    EXPECT_EQ(statusNotifierEntryName("org.kde.StatusNotifierItem-7-1"), "org.kde.StatusNotifierItem-7-1");
}

TEST(StatusNotifierWatcherTest, TheWatchersListIsReadForThisProcesssIconInEverySpellingWatchersKeep) {
    PrivateBus bus(BusKind::session);
    Watcher watcher(bus);
    // This process serves an icon as Qt does: Qt's name, on a connection of its own.
    BusConnection item = bus.connect();
    const std::string ours = qtName(::getpid());
    // The name is owned by item, a connection apart from the one asked below, so the cases must
    // match through the name's owner rather than the asker's own name.
    ASSERT_GE(sd_bus_request_name(item.get(), ours.c_str(), 0), 0);
    const char *unique = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(item.get(), &unique), 0);
    const std::string itemConnection = unique;
    // The mock runs in another process, so its unique name makes a listed entry that must not
    // match.
    const std::string otherProcess = watcher.connectionName();
    ASSERT_FALSE(otherProcess.empty());

    auto connection = BusConnection::open(BusKind::session);
    ASSERT_TRUE(connection);
    const struct {
        const char *name;
        std::vector<std::string> entries;
        bool listed;
    } cases[] = {
        {"Qt's name and the item's path, as Plasma's and LXQt's watchers keep it",
         {qtName(::getpid() + 1) + "/StatusNotifierItem", ours + "/StatusNotifierItem"},
         true},
        {"the bare name", {ours}, true},
        {"the connection's unique name and a path of its own",
         {itemConnection + "/org/ayatana/NotificationItem/pelimor"},
         true},
        {"only other processes' icons",
         {qtName(::getpid() + 1) + "/StatusNotifierItem", otherProcess + "/StatusNotifierItem"},
         false},
        {"an entry for a name of this process that nobody owns any more",
         {qtName(::getpid(), 2) + "/StatusNotifierItem"},
         false},
        {"an empty list", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One watcher serves all cases; list replaces the property each time.
        watcher.list(c.entries);
        EXPECT_EQ(statusNotifierWatcherListsProcess(*connection, ::getpid()), c.listed);
    }
}

TEST(StatusNotifierWatcherTest, WithoutAWatcherThatAnswersThereIsNoAnswer) {
    PrivateBus bus(BusKind::session);
    SessionStatusNotifierItems items;
    // nullopt is kept apart from false, which would mean a list that lacks this process.
    EXPECT_EQ(items.listsThisProcess(), std::nullopt) << "no watcher on the bus";

    // A watcher that has no list to give.
    bus.startMock(statusNotifierWatcher::name, statusNotifierWatcher::path, statusNotifierWatcher::interface);
    // The mock never got the property, so there is still no answer.
    EXPECT_EQ(items.listsThisProcess(), std::nullopt);

    pelimor::testing::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS",
                                              "unix:path=/nonexistent/pelimor/bus");
    // With the session address pointing at a missing socket, the answer stays nullopt.
    EXPECT_EQ(items.listsThisProcess(), std::nullopt);
}

} // namespace
