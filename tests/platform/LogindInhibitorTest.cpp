/*
 * Checks two helpers from LogindInhibitor. One matches a kind in a colon-separated what list only
 * as a whole element. The other counts an inhibitor as the lid lock only when the helper's who has
 * lid switching in its list, in block mode.
 */
#include "platform/dbus/LogindInhibitor.h"

#include <gtest/gtest.h>

using namespace pelimor::platform;

namespace {

// "sleepy" and the "-extra" case catch a match on a prefix. The empty list includes nothing.
TEST(LogindInhibitorTest, WhatListsAreMatchedByWholeElements) {
    struct Case {
        std::string_view what;
        std::string_view kind;
        bool included;
    };
    const Case cases[] = {
        {"sleep", "sleep", true},
        {"sleep:idle", "idle", true},
        {"sleep:idle:handle-lid-switch", "handle-lid-switch", true},
        {"handle-lid-switch:sleep", "handle-lid-switch", true},
        {"shutdown", "sleep", false},
        {"sleepy", "sleep", false},
        {"handle-lid-switch-extra", "handle-lid-switch", false},
        {"", "sleep", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " / " + std::string(c.kind));
        EXPECT_EQ(inhibitorWhatIncludes(c.what, c.kind), c.included);
    }
}

TEST(LogindInhibitorTest, OnlyTheHelpersBlockingLidLockCounts) {
    const std::string helper(LidSwitchLock::who);
    struct Case {
        LogindInhibitor inhibitor;
        bool counts;
    };
    // The cases show that the description text does not matter, that delay mode does not count,
    // that a list without lid switching does not count, and that another who does not count even
    // with lid switching listed.
    const Case cases[] = {
        {{std::string(LidSwitchLock::what), helper, "Pelimor lid-closed mode", "block", 0, 10}, true},
        {{"handle-lid-switch", helper, "other words", "block", 0, 10}, true},
        {{"handle-lid-switch", helper, "", "delay", 0, 10}, false},
        {{"sleep:idle", helper, "", "block", 0, 10}, false},
        {{"sleep:idle:handle-lid-switch", "Some Player", "", "block", 1000, 11}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inhibitor.what + " " + c.inhibitor.who + " " + c.inhibitor.mode);
        EXPECT_EQ(isLidSwitchLock(c.inhibitor), c.counts);
    }
}

} // namespace
