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

} // namespace
