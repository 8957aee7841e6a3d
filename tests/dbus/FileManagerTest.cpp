/*
 * Checks showItemInFileManager, which asks the FileManager1 service on the session bus to show a
 * file and reports whether the call went through. The service's ShowItems method records its URI
 * list and startup id on the object, and a second method on a test interface hands them back.
 */
#include "platform/desktop/FileManager.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;

namespace {

constexpr const char *name = "org.freedesktop.FileManager1";
constexpr const char *path = "/org/freedesktop/FileManager1";

// sd_bus_message_read_strv hands over both the strings and the array, so each is freed after
// copying. A null reply or failed read gives an empty vector.
std::vector<std::string> strings(BusMessage reply) {
    std::vector<std::string> texts;
    char **strv = nullptr;
    if (reply && sd_bus_message_read_strv(reply.get(), &strv) >= 0 && strv != nullptr) {
        for (char **text = strv; *text != nullptr; ++text) {
            texts.emplace_back(*text);
            std::free(*text);
        }
        std::free(strv);
    }
    return texts;
}

TEST(FileManagerTest, TheFileManagerIsAskedToShowTheFileSelected) {
    PrivateBus bus(BusKind::session);
    bus.startMock(name, path, name);
    bus.addMethod(name, path, name, "ShowItems", "ass", "",
                  "self.shown = getattr(self, 'shown', []) + list(args[0]) + [args[1]]");
    bus.addMethod(name, path, "org.example.Test", "Shown", "", "as", "ret = getattr(self, 'shown', [])");

    auto connection = BusConnection::open(BusKind::session);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(showItemInFileManager(*connection, "/home/ada/.gemini/config/my hooks.json"));
    BusConnection test = bus.connect();
    // The path becomes a file URI with its space percent-encoded as %20, followed by an empty
    // startup id.
    EXPECT_EQ(strings(test.call(name, path, "org.example.Test", "Shown")),
              (std::vector<std::string>{"file:///home/ada/.gemini/config/my%20hooks.json", ""}));
}

TEST(FileManagerTest, WithoutAFileManagerOnTheBusNothingIsShown) {
    PrivateBus bus(BusKind::session);
    auto connection = BusConnection::open(BusKind::session);
    ASSERT_TRUE(connection);
    // No name on the bus owns FileManager1, so the call fails and false comes back.
    EXPECT_FALSE(showItemInFileManager(*connection, "/home/ada/.claude/settings.json"));
}

} // namespace
