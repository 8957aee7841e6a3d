/*
 * Checks that BackgroundTasks::readers builds a new set of three readers, one each for claude,
 * codex and qwen, on every call, with either value of the checking flag. The claude and codex
 * readers get a 4 MiB window (4194304 = 4 × 1024 × 1024 bytes); the qwen reader checks process IDs
 * only when asked to and relists every 15 seconds. defaultReaders turns that checking off, and a
 * BackgroundTasks built from it supports exactly those three agents.
 */
#include "PelimorCore/BackgroundTasks.h"
#include "PelimorCore/ClaudeCodeBackgroundTasks.h"
#include "PelimorCore/CodexBackgroundTasks.h"
#include "PelimorCore/QwenCodeBackgroundTasks.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

TEST(BackgroundTaskReadersTest, TheStandardReadersAreNewOnEveryCall) {
    for (const bool checking : {false, true}) {
        SCOPED_TRACE(checking);
        auto readers = BackgroundTasks::readers(checking);
        ASSERT_EQ(readers.size(), 3u);
        const auto *claude = dynamic_cast<ClaudeCodeBackgroundTasks *>(readers.at(AgentKind::claude).get());
        const auto *codex = dynamic_cast<CodexBackgroundTasks *>(readers.at(AgentKind::codex).get());
        const auto *qwen = dynamic_cast<QwenCodeBackgroundTasks *>(readers.at(AgentKind::qwen).get());
        ASSERT_TRUE(claude && codex && qwen);
        EXPECT_EQ(claude->initialWindow(), 4194304u);
        EXPECT_EQ(codex->initialWindow(), 4194304u);
        EXPECT_EQ(qwen->checksProcessIDs(), checking);
        EXPECT_EQ(qwen->relistInterval, 15.0);

        auto again = BackgroundTasks::readers(checking);
        // The first set is still alive here, so a different address proves the second call built a
        // new reader and did not hand back the old one.
        EXPECT_NE(again.at(AgentKind::claude).get(), claude);
    }
    auto defaults = BackgroundTasks::defaultReaders();
    EXPECT_FALSE(dynamic_cast<QwenCodeBackgroundTasks &>(*defaults.at(AgentKind::qwen)).checksProcessIDs());
    EXPECT_EQ(BackgroundTasks(BackgroundTasks::defaultReaders()).supportedAgents(),
              (std::set{AgentKind::claude, AgentKind::codex, AgentKind::qwen}));
}

} // namespace
