/*
 * Tables the two DisplayPolicy decisions: whether the built-in screen goes off as the lid closes,
 * and whether external displays go off once the lid has been closed with no input since.
 */
#include "PelimorCore/DisplayPolicy.h"

#include <gtest/gtest.h>

namespace pelimor {
namespace {

TEST(DisplayPolicyTest, ScreenGoesOffOnlyOnTheClosingEdgeWithoutAnExternalDisplay) {
    struct Case {
        const char *name;
        bool wasClosed, isClosed, lidModeActive, enabled, externalDisplay;
        bool expected;
    };
    // Only the open-to-closed step (wasClosed false, isClosed true), with lid mode active, the
    // setting on and no external display, gives true. Each other row breaks exactly one of these
    // conditions.
    const Case cases[] = {
        {"lid just closed", false, true, true, true, false, true},
        {"lid was already closed", true, true, true, true, false, false},
        {"lid opening", true, false, true, true, false, false},
        {"lid stays open", false, false, true, true, false, false},
        {"lid-closed mode off", false, true, false, true, false, false},
        {"setting off", false, true, true, false, false, false},
        {"external display connected", false, true, true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayPolicy::screenOffOnLidClose(c.wasClosed, c.isClosed, c.lidModeActive, c.enabled,
                                                     c.externalDisplay),
                  c.expected);
    }
}

TEST(DisplayPolicyTest, ExternalDisplaysGoOffOnlyWithoutInputSinceTheLidClosed) {
    struct Case {
        const char *name;
        bool enabled, keepingAwake, lidClosed, externalDisplay;
        TimeInterval sinceClose, sinceInput;
        bool expected;
    };
    // sinceClose and sinceInput are seconds ago, and input up to one second after the close still
    // counts as none. With the lid closed 20 s ago, input 19.5 or 19 s ago allows it, but input
    // 18.9 s ago (1.1 s after the close) does not. The last four rows each turn off one of the
    // other conditions.
    const Case cases[] = {
        {"input just before the close", true, true, true, true, 20, 19.5, true},
        {"input exactly one second after the close", true, true, true, true, 20, 19, true},
        {"input just past the slack", true, true, true, true, 20, 18.9, false},
        {"input well after the close", true, true, true, true, 20, 5, false},
        {"no input for long", true, true, true, true, 20, 3600, true},
        {"setting off", false, true, true, true, 20, 3600, false},
        {"not keeping awake", true, false, true, true, 20, 3600, false},
        {"lid open", true, true, false, true, 20, 3600, false},
        {"no external display", true, true, true, false, 20, 3600, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayPolicy::externalOffAfterLidClose(c.enabled, c.keepingAwake, c.lidClosed,
                                                          c.externalDisplay, c.sinceClose, c.sinceInput),
                  c.expected);
    }
}

} // namespace
} // namespace pelimor
