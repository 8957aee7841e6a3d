#include "platform/process/ProcessCommandRunner.h"

#include "PelimorCore/CommandRunning.h"
#include "PelimorCore/DelayScheduling.h"
#include "platform/fs/AtomicFile.h"
#include "platform/loop/MainQueueScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <unistd.h>

using namespace pelimor::platform;

namespace {

class ProcessCommandRunnerTest : public ::testing::Test {
protected:
    struct Result {
        bool delivered = false;
        std::optional<std::int32_t> status;
        std::thread::id thread;
    };

    // Runs one command and turns the owner's loop until its completion arrives.
    Result runAndWait(ProcessCommandRunner &runner, const std::string &path,
                      const std::vector<std::string> &arguments) {
        Result result;
        runner.run(path, arguments, [&](std::optional<std::int32_t> status) {
            result = {true, status, std::this_thread::get_id()};
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!result.delivered && std::chrono::steady_clock::now() < giveUp) {
            scheduler.waitAndRun(0.5);
        }
        return result;
    }

    ProcessCommandRunner::Deliver deliver() {
        return [this](std::function<void()> work) { scheduler.post(std::move(work)); };
    }

    MainQueueScheduler scheduler;
};

TEST_F(ProcessCommandRunnerTest, ReportsTheExitStatusOnTheOwnersThread) {
    struct Case {
        const char *name;
        std::string path;
        std::vector<std::string> arguments;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"success", "/bin/true", {}, 0},
        {"failure", "/bin/false", {}, 1},
        {"arguments reach the child verbatim, no shell",
         "/usr/bin/test",
         {"$(false); x|y", "=", "$(false); x|y"},
         0},
        {"missing executable", "/nonexistent/pelimor-display-tool", {}, std::nullopt},
        {"a folder", "/tmp", {}, std::nullopt},
        {"no command at all", "", {}, std::nullopt},
    };
    ProcessCommandRunner runner(deliver(), 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = runAndWait(runner, c.path, c.arguments);
        ASSERT_TRUE(result.delivered);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_EQ(result.thread, std::this_thread::get_id());
    }
}

TEST_F(ProcessCommandRunnerTest, TheChildGetsNullStdioAndNoOtherDescriptors) {
    // A descriptor without close-on-exec, as a careless library might leave one.
    const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(leaked, 57);
    ProcessCommandRunner runner(deliver(), 10);
    const Result result = runAndWait(
        runner, "/bin/sh",
        {"-c",
         "[ ! -e /proc/$$/fd/57 ] && [ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && "
         "[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] && [ \"$(readlink /proc/$$/fd/2)\" = /dev/null ]"});
    ::close(leaked);
    EXPECT_EQ(result.status, 0);
}

TEST_F(ProcessCommandRunnerTest, AChildPastTheTimeLimitIsKilledWithWhatItStarted) {
    char pattern[] = "/tmp/pelimor-runner-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::filesystem::path pidFile = folder / "grandchild";
    ProcessCommandRunner runner(deliver(), 0.5);

    const auto start = std::chrono::steady_clock::now();
    const Result result =
        runAndWait(runner, "/bin/sh", {"-c", "sleep 30 & echo $! > " + pidFile.string() + "; wait"});
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(result.delivered);
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(10));

    // The background sleep was in the child's process group and went with it.
    const std::optional<std::string> pidText = readRegularFile(pidFile);
    ASSERT_TRUE(pidText.has_value());
    const std::string stat = "/proc/" + std::to_string(std::stoi(*pidText)) + "/stat";
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        // Read as a stream: proc files report a size of zero.
        std::ifstream in(stat);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        gone = !in.is_open() || text.empty() || text.find(") Z") != std::string::npos;
        if (!gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(gone);
    std::filesystem::remove_all(folder);
}

TEST_F(ProcessCommandRunnerTest, DestroyingTheRunnerKillsItsChildrenAndDropsTheirCompletions) {
    bool delivered = false;
    const auto start = std::chrono::steady_clock::now();
    {
        ProcessCommandRunner runner(deliver(), 60);
        runner.run("/bin/sleep", {"30"}, [&](std::optional<std::int32_t>) { delivered = true; });
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    scheduler.waitAndRun(0.2);
    EXPECT_FALSE(delivered);
}

TEST_F(ProcessCommandRunnerTest, ServesTheCoreInterface) {
    ProcessCommandRunner runner(deliver(), 10);
    pelimor::CommandRunnerAdapter adapter(runner);
    pelimor::DelaySchedulerAdapter clock(scheduler);
    pelimor::CommandRunning &running = adapter;

    std::optional<std::optional<std::int32_t>> status;
    running.run("/bin/false", {}, [&](std::optional<std::int32_t> s) { status = s; });
    for (int i = 0; i < 40 && !status; ++i) {
        scheduler.waitAndRun(0.5);
    }
    EXPECT_EQ(status, std::optional<std::optional<std::int32_t>>(1));
    EXPECT_NEAR(clock.now().secondsSince1970, scheduler.now(), 5);
}

} // namespace
