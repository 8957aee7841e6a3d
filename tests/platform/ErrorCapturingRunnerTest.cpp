/*
 * Tests ErrorCapturingRunner, which starts a program with a list of arguments and hands back its
 * exit status and standard error through a Deliver callback. The fixture's deliver only posts each
 * completion onto a MainQueueScheduler, so completions run only when the test turns that loop on
 * its own thread. runAndWait does that turning. The tests cover status and error text, a cap on
 * how much error text is kept, and destroying the runner while its command still runs.
 */
#include "platform/process/ErrorCapturingRunner.h"

#include "platform/loop/MainQueueScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelimor::platform;

namespace {

class ErrorCapturingRunnerTest : public ::testing::Test {
protected:
    // Records whether the completion ran, what it reported and which thread ran it.
    struct Delivered {
        bool delivered = false;
        ErrorCapturingRunner::Result result;
        std::thread::id thread;
    };

    /// Runs one command and turns the owner's loop until its completion arrives.
    Delivered runAndWait(ErrorCapturingRunner &runner, const std::string &path,
                         const std::vector<std::string> &arguments) {
        Delivered delivered;
        runner.run(path, arguments, [&](ErrorCapturingRunner::Result result) {
            delivered = {true, std::move(result), std::this_thread::get_id()};
        });
        // The 20-second limit turns a completion that never arrives into a failed assertion
        // instead of a hung test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!delivered.delivered && std::chrono::steady_clock::now() < giveUp) {
            scheduler.waitAndRun(0.5);
        }
        return delivered;
    }

    // Wraps each completion in scheduler.post, so the completion runs on whichever thread later
    // turns the scheduler.
    ErrorCapturingRunner::Deliver deliver() {
        return [this](std::function<void()> work) { scheduler.post(std::move(work)); };
    }

    MainQueueScheduler scheduler;
};

TEST_F(ErrorCapturingRunnerTest, ReportsTheStatusAndWhatTheCommandSaidOnItsStandardError) {
    struct Case {
        const char *name;
        std::string path;
        std::vector<std::string> arguments;
        std::optional<std::int32_t> status;
        std::string errorOutput;
    };
    // In these cases, standard output is discarded and only standard error is kept. Arguments
    // reach the program unchanged, so "$HOME; *" is printed literally; "x" fills $0. Death by
    // SIGTERM reports 128 + 15 = 143. A program that cannot start gives no status and no text.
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
        // A fresh runner for each case keeps one command's completion from reaching another case.
        ErrorCapturingRunner runner(deliver());
        const Delivered delivered = runAndWait(runner, c.path, c.arguments);
        ASSERT_TRUE(delivered.delivered);
        EXPECT_EQ(delivered.thread, std::this_thread::get_id()) << "answered on the owner's loop";
        EXPECT_EQ(delivered.result.status, c.status);
        EXPECT_EQ(delivered.result.errorOutput, c.errorOutput);
    }
}

// A command that says a great deal is read to its end, so it never blocks on a full pipe; only the
// beginning is kept.
TEST_F(ErrorCapturingRunnerTest, KeepsTheBeginningOfALongOutputAndStillSeesTheEnd) {
    ErrorCapturingRunner runner(deliver());
    const Delivered delivered =
        runAndWait(runner, "/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' x >&2; exit 3"});
    ASSERT_TRUE(delivered.delivered);
    EXPECT_EQ(delivered.result.status, 3);
    EXPECT_EQ(delivered.result.errorOutput, std::string(ErrorCapturingRunner::maxErrorOutput, 'x'));
}

// The owner going away while a command still waits on a person does not wait with it (were it to,
// this test would not end), and hears nothing from it afterwards.
TEST_F(ErrorCapturingRunnerTest, TheOwnerGoingAwayNeitherWaitsForTheCommandNorHearsFromIt) {
    char folder[] = "/tmp/error-capturing-runner-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pidFile = std::string(folder) + "/pid";
    bool delivered = false;
    pid_t pid = 0;
    {
        ErrorCapturingRunner runner(deliver());
        // exec makes sleep keep the shell's process ID, so the ID written to the file is the
        // process the test kills later.
        runner.run("/bin/sh", {"-c", "echo $$ > \"$1\"; exec sleep 3600", "sh", pidFile},
                   [&](ErrorCapturingRunner::Result) { delivered = true; });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::ifstream in(pidFile);
            std::string line;
            // Only a line followed by its newline counts, since getline then does not set eof; a
            // half-written ID is retried after 10 ms.
            if (std::getline(in, line) && !in.eof()) {
                pid = std::stoi(line);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The runner is destroyed at the closing brace; running whatever was already posted must not
    // call its completion.
    scheduler.runDue();
    EXPECT_FALSE(delivered);
    // The command is the test's to end.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(folder);
}

} // namespace
