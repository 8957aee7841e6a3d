/*
 * Starts programs directly with posix_spawn, wiring the child's standard streams as ChildStreams
 * describes, then waits for, polls, stops and reaps them by pid. waitpid reports a child only
 * once, so a pid from startChild should reach just one of waitForChild, a true childHasEnded or
 * stopChild. firstLine reads a readiness line from a pipe, and fileText returns a child's log text
 * for error messages.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so each child gets this process's environment as it stands at spawn time,
// including variables a test has just set.
extern char **environ;

namespace pelimor::testing {

pid_t startChild(const std::vector<std::string> &arguments, const ChildStreams &streams) {
    if (arguments.empty()) {
        throw std::runtime_error("no program to start");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.input, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (!streams.log.empty()) {
        const int mode = streams.appendToLog ? O_APPEND : O_TRUNC;
        posix_spawn_file_actions_addopen(&actions, 2, streams.log.c_str(), O_WRONLY | O_CREAT | mode, 0600);
    }
    // Standard output is set after standard error so that, with no output descriptor, descriptor 1
    // copies the log just opened on 2; without a log it copies the test's own standard error.
    if (streams.output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.output, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }

    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is both the executed path and the child's argv[0], with no PATH search; posix_spawn
    // returns its error rather than setting errno.
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        throw std::runtime_error("could not start " + arguments[0] + ": " + std::strerror(r));
    }
    return pid;
}

int waitForChild(pid_t pid) {
    int status = 0;
    pid_t ended = -1;
    do {
        ended = waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // A child ended by a signal, or a failed waitpid, gives -1; a child that exits with status 3
    // gives 3.
    return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runChild(const std::vector<std::string> &arguments, const ChildStreams &streams) {
    pid_t pid = -1;
    try {
        pid = startChild(arguments, streams);
    } catch (const std::runtime_error &) {
        return -1;
    }
    return waitForChild(pid);
}

bool childHasEnded(pid_t pid) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs and -1 on error, and both read as not
    // ended.
    return waitpid(pid, &status, WNOHANG) == pid;
}

void stopChild(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!childHasEnded(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<std::string> firstLine(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls in slices of 100 ms so the deadline is checked between them; bytes after the first
    // line end are read but dropped.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A closed pipe or a read error stops reading; the result is still a line if a whole one
        // has already arrived.
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = text.find('\n');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(0, end);
}

std::string fileText(const std::filesystem::path &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace pelimor::testing
