/*
 * Runs real executables through ProcessCommandRunner and checks what comes back. The runner's
 * Deliver posts each completion onto the fixture's MainQueueScheduler, and the helpers turn that
 * scheduler until the callback fires. So a completion only ever arrives on the test's own thread.
 * The tests cover exit statuses: a normal exit, a death by signal as 128 plus its number, and
 * nullopt when the command cannot start. They also cover the child's descriptors, the time limit
 * taking the child's background work with it, destruction dropping pending completions, capped
 * standard-error capture, and the adapter onto the core CommandRunning interface.
 */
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
#include <sys/wait.h>
#include <unistd.h>

using namespace pelimor::platform;

namespace {

class ProcessCommandRunnerTest : public ::testing::Test {
protected:
    // Only the completion callback sets delivered. The thread field records which thread ran that
    // callback, so a test can compare it with its own.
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
        // The 20-second cap turns a completion that never comes into a failed assertion rather
        // than a hung test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!result.delivered && std::chrono::steady_clock::now() < giveUp) {
            // Turning the scheduler is what runs the work deliver() posted, so the callback runs
            // here on the test thread.
            scheduler.waitAndRun(0.5);
        }
        return result;
    }

    struct Captured {
        bool delivered = false;
        ProcessCommandRunner::Result result;
        std::thread::id thread;
    };

    // As runAndWait, hearing the standard error kept as well.
    Captured runAndCapture(ProcessCommandRunner &runner, const std::string &path,
                           const std::vector<std::string> &arguments) {
        Captured captured;
        runner.run(path, arguments, [&](ProcessCommandRunner::Result result) {
            captured = {true, std::move(result), std::this_thread::get_id()};
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!captured.delivered && std::chrono::steady_clock::now() < giveUp) {
            scheduler.waitAndRun(0.5);
        }
        return captured;
    }

    // The runner hands each completion to this function instead of calling it directly. Posting it
    // to the scheduler is why the recorded thread matches the test's.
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
    // The test program exits 0 only if both strings reach it unchanged as separate arguments. A
    // shell would have run $(false) and split the text at the pipe.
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
    // A single runner serves every case in turn, so it must stay usable after each completion.
    ProcessCommandRunner runner(deliver(), {.timeLimit = 10});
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
    ProcessCommandRunner runner(deliver(), {.timeLimit = 10});
    // The shell looks through /proc/$$/fd: descriptor 57 must be absent and 0, 1 and 2 must point
    // at /dev/null. Any failed check makes the status nonzero.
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
    ProcessCommandRunner runner(deliver(), {.timeLimit = 0.5});

    const auto start = std::chrono::steady_clock::now();
    // The shell starts a background sleep, writes its pid to the file and waits on it. Only the
    // half-second limit can end it early.
    const Result result =
        runAndWait(runner, "/bin/sh", {"-c", "sleep 30 & echo $! > " + pidFile.string() + "; wait"});
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(result.delivered);
    // A SIGKILL death is reported as 128 plus its number, the same convention the shell uses.
    EXPECT_EQ(result.status, 128 + SIGKILL);
    // The 10-second bound is well below the 30-second sleep, so the sleep cannot have run its
    // course.
    EXPECT_LT(took, std::chrono::seconds(10));

    // The background sleep was in the child's process group and went with it.
    const std::optional<std::string> pidText = readRegularFile(pidFile);
    ASSERT_TRUE(pidText.has_value());
    const std::string stat = "/proc/" + std::to_string(std::stoi(*pidText)) + "/stat";
    bool gone = false;
    // The kill lands asynchronously, so the check polls 200 times, 10 ms apart: about two seconds
    // in all.
    for (int i = 0; i < 200 && !gone; ++i) {
        // Read as a stream: proc files report a size of zero.
        std::ifstream in(stat);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // A missing or empty stat file counts as gone. So does state Z, which follows the
        // parenthesised name and means ended but not yet reaped.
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
        // The 60-second limit outlasts the sleep, so only leaving this scope can end the child.
        ProcessCommandRunner runner(deliver(), {.timeLimit = 60});
        runner.run("/bin/sleep", {"30"}, [&](std::optional<std::int32_t>) { delivered = true; });
    }
    // The destructor must kill the child rather than wait out its 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Anything posted by then would run here; the dropped completion must not be among it.
    scheduler.waitAndRun(0.2);
    EXPECT_FALSE(delivered);
}

// As pkexec is run: no time limit, standard error kept.
constexpr std::size_t errorLimit = 64 * 1024;
// Keeps at most errorLimit bytes of standard error. A nullopt limit means a command is never timed
// out.
const ProcessCommandRunner::Options capturing{.timeLimit = std::nullopt, .errorOutputLimit = errorLimit};

TEST_F(ProcessCommandRunnerTest, ReportsTheStatusAndWhatTheCommandSaidOnItsStandardError) {
    struct Case {
        const char *name;
        std::string path;
        std::vector<std::string> arguments;
        std::optional<std::int32_t> status;
        std::string errorOutput;
    };
    // In the first case only standard error is kept, so "out" does not appear. In the verbatim
    // case, "x" becomes $0 and the second argument becomes $1, which printf writes unexpanded. A
    // TERM signal reads as 128 + 15 = 143.
    const Case cases[] = {
        {"refused with words",
         "/bin/sh",
         {"-c", "echo out; echo 'Not authorized' >&2; exit 127"},
         127,
         "Not authorized\n"},
        {"success, silent", "/bin/true", {}, 0, ""},
        {"arguments verbatim, no shell",
         "/bin/sh",
         {"-c", "printf '%s' \"$1\" >&2", "x", "$HOME; *"},
         0,
         "$HOME; *"},
        {"ended by a signal", "/bin/sh", {"-c", "kill -TERM $$"}, 128 + 15, ""},
        {"cannot start", "/nonexistent/pkexec", {}, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the first test, each case here gets a fresh runner.
        ProcessCommandRunner runner(deliver(), capturing);
        const Captured captured = runAndCapture(runner, c.path, c.arguments);
        ASSERT_TRUE(captured.delivered);
        EXPECT_EQ(captured.thread, std::this_thread::get_id()) << "answered on the owner's loop";
        EXPECT_EQ(captured.result.status, c.status);
        EXPECT_EQ(captured.result.errorOutput, c.errorOutput);
    }
}

// A command that says a great deal is read to its end, so it never blocks on a full pipe; only the
// beginning is kept.
TEST_F(ProcessCommandRunnerTest, KeepsTheBeginningOfALongErrorOutputAndStillSeesTheEnd) {
    ProcessCommandRunner runner(deliver(), capturing);
    // A million bytes go to standard error, far past the 65,536 kept. Exit status 3 arriving shows
    // the pipe was drained to the end, since otherwise the child could not have exited.
    const Captured captured =
        runAndCapture(runner, "/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' x >&2; exit 3"});
    ASSERT_TRUE(captured.delivered);
    EXPECT_EQ(captured.result.status, 3);
    EXPECT_EQ(captured.result.errorOutput, std::string(errorLimit, 'x'));
}

// The time limit holds while standard error is still being read: a child that keeps it open and
// hangs is killed, and what it said before is kept.
TEST_F(ProcessCommandRunnerTest, TheTimeLimitHoldsWhileStandardErrorIsOpen) {
    ProcessCommandRunner runner(deliver(), {.timeLimit = 0.5, .errorOutputLimit = errorLimit});
    // exec hands the open standard error to sleep, so the pipe stays open until the kill. What was
    // written before it must survive.
    const Captured captured = runAndCapture(runner, "/bin/sh", {"-c", "echo stuck >&2; exec sleep 30"});
    ASSERT_TRUE(captured.delivered);
    EXPECT_EQ(captured.result.status, 128 + SIGKILL);
    EXPECT_EQ(captured.result.errorOutput, "stuck\n");
}

// Without a time limit, the owner going away while a command still waits on a person does not wait
// with it (were it to, this test would not end), and hears nothing from it afterwards.
TEST_F(ProcessCommandRunnerTest, WithoutATimeLimitTheOwnerGoingAwayNeitherWaitsForTheCommandNorHearsFromIt) {
    char folder[] = "/tmp/pelimor-runner-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pidFile = std::string(folder) + "/pid";
    bool delivered = false;
    pid_t pid = 0;
    {
        ProcessCommandRunner runner(deliver(), capturing);
        // sh takes "sh" as $0 and the pid file as $1. It writes its own pid, then exec makes that
        // same pid the sleeper.
        runner.run("/bin/sh", {"-c", "echo $$ > \"$1\"; exec sleep 3600", "sh", pidFile},
                   [&](ProcessCommandRunner::Result) { delivered = true; });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::ifstream in(pidFile);
            std::string line;
            // A successful getline that is not at end of file means a newline followed, so the pid
            // was read whole rather than half-written.
            if (std::getline(in, line) && !in.eof()) {
                pid = std::stoi(line);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // runDue runs only what is already queued, without waiting; a completion from the abandoned
    // command must not be there.
    scheduler.runDue();
    EXPECT_FALSE(delivered);
    // The command was left running; it is the test's to end.
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process still exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "left running";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(folder);
}

TEST_F(ProcessCommandRunnerTest, ServesTheCoreInterface) {
    ProcessCommandRunner runner(deliver(), {.timeLimit = 10});
    // The adapter exposes the runner through the core CommandRunning interface. The call below
    // goes through that interface, not the runner's own method.
    pelimor::CommandRunnerAdapter adapter(runner);
    pelimor::DelaySchedulerAdapter clock(scheduler);
    pelimor::CommandRunning &running = adapter;

    // Nesting the optional tells "no callback yet" (empty outer) from "callback with no status"
    // (empty inner).
    std::optional<std::optional<std::int32_t>> status;
    running.run("/bin/false", {}, [&](std::optional<std::int32_t> s) { status = s; });
    for (int i = 0; i < 40 && !status; ++i) {
        scheduler.waitAndRun(0.5);
    }
    EXPECT_EQ(status, std::optional<std::optional<std::int32_t>>(1));
    // Both clocks count seconds since 1970, and the adapter's must agree with the scheduler's
    // within five seconds.
    EXPECT_NEAR(clock.now().secondsSince1970, scheduler.now(), 5);
}

} // namespace
