#include "platform/proc/ProcessLiveness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace pelimor::platform;

TEST(ProcessLivenessTest, OnlyAProcessThatNoLongerExistsIsGone) {
    EXPECT_FALSE(processIsGone(::getpid()));
    EXPECT_FALSE(processIsGone(1)); // someone else's process still exists
    // Zero and negative numbers name process groups; they are never asked about.
    EXPECT_FALSE(processIsGone(0));
    EXPECT_FALSE(processIsGone(-1));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    EXPECT_FALSE(processIsGone(child)); // not yet reaped: still in the process table
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(processIsGone(child));
}

TEST(ProcessLivenessTest, ReadsThePidNamespaceFromItsLink) {
    EXPECT_EQ(pidNamespaceFromLink("pid:[4026531836]"), 4026531836u);
    for (const char *bad : {"", "pid:[]", "net:[4026531836]", "pid:[40265x]", "pid:[-1]", "pid:[12"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pidNamespaceFromLink(bad));
    }
    // This process has one, and a child of it shares it.
    EXPECT_TRUE(ownPidNamespace());
}
