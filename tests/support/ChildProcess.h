#pragma once
// Child processes for tests: programs of the build, peers such as dbus-daemon, Xvfb and mocks,
// started without a shell, with their standard streams where the test wants them, and stopped and
// reaped so that none outlives the test.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelimor::testing {

/// Where a child's standard streams go. Standard input is /dev/null unless `input` is given.
/// Standard error goes to `log` (the test's own standard error without one: what went wrong shows
/// in the test's output); standard output goes to `output` when given, else where standard error
/// goes. Descriptors given here are duplicated into the child and stay open in the test.
struct ChildStreams {
    /// A file, or "/dev/null" to discard what the child writes.
    std::filesystem::path log;
    /// Keep what the log file holds and add to it (a peer's restarts share one log).
    bool appendToLog = false;
    int input = -1;
    int output = -1;
};

/// Starts `arguments` (the first is the program's path; no PATH search). Throws
/// std::runtime_error when it cannot be started.
pid_t startChild(const std::vector<std::string> &arguments, const ChildStreams &streams = {});

/// Waits for `pid` to end and reaps it: its exit status, or -1 when a signal ended it.
int waitForChild(pid_t pid);

/// Runs `arguments` to their end: the exit status, or -1 when the program did not start or a signal
/// ended it.
int runChild(const std::vector<std::string> &arguments, const ChildStreams &streams = {});

/// True once `pid` has ended; reaps it then, so ask only about a child not yet reaped.
bool childHasEnded(pid_t pid);

/// Asks `pid` to end (SIGTERM), kills it when it has not ended after `grace`, and reaps it. Does
/// nothing for a pid of 0 or less.
void stopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

/// The first line a child writes to `fd` (the reading end of a pipe), without its line end: how
/// dbus-daemon and Xvfb say they are ready. None when the pipe closes or `limit` passes first.
std::optional<std::string> firstLine(int fd, std::chrono::milliseconds limit);

/// The whole text of a file (a child's log); empty when it cannot be read.
std::string fileText(const std::filesystem::path &path);

} // namespace pelimor::testing
