#include "platform/display/ExternalDisplays.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelimor::platform;

namespace {

TEST(ExternalDisplaysTest, ReadsTheConnectedExternalConnectorsOnly) {
    struct Case {
        const char *tree;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"one-awake", false},         // a panel, one external asleep, one awake
        {"all-asleep", true},         // lit built-in panel and a disconnected port that reads On
        {"panel-only", std::nullopt}, // built-in panels are never external
        {"no-dpms", std::nullopt},    // a connected display whose state cannot be read
        {"missing", std::nullopt},    // no DRM at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tree);
        EXPECT_EQ(externalDisplaysAsleep(std::string(PELIMOR_FIXTURES) + "/drm/" + c.tree), c.expected);
    }
}

TEST(ExternalDisplaysTest, AnExternalDisplayCountsWhileConnectedAndEnabled) {
    struct Case {
        const char *tree;
        bool expected;
    };
    const Case cases[] = {
        {"one-awake", true},     // an external display that is asleep still counts
        {"all-asleep", true},    // enabled externals in standby and suspend
        {"panel-only", false},   // built-in panels only; the disconnected port is no display
        {"switched-off", false}, // plugged in but turned off in the display settings
        {"no-dpms", false},      // the connector does not say whether it is enabled
        {"missing", false},      // no DRM at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tree);
        EXPECT_EQ(externalDisplayConnected(std::string(PELIMOR_FIXTURES) + "/drm/" + c.tree), c.expected);
    }
}

} // namespace
