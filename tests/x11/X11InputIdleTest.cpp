/*
 * Checks that x11IdleSeconds reports a non-negative idle time while a private X server runs, and
 * reports none once that server and its DISPLAY are gone.
 */
#include "platform/input/InputIdleTime.h"
#include "tests/x11/XServer.h"

#include <gtest/gtest.h>

using namespace pelimor::platform;
using pelimor::testing::XServer;

namespace {

TEST(X11InputIdleTest, TheXServerAnswersWhileThereIsOne) {
    std::optional<double> seconds;
    {
        XServer server;
        seconds = x11IdleSeconds();
        ASSERT_TRUE(seconds.has_value());
        EXPECT_GE(*seconds, 0.0);
    }
    EXPECT_EQ(x11IdleSeconds(), std::nullopt) << "$DISPLAY is gone with the server";
}

} // namespace
