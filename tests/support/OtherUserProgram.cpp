/*
 * Runs a Python snippet as the user named by userName through runuser, with a pipe on its standard
 * input and its standard output. The constructor spawns runuser and keeps the test's ends of both
 * pipes; readLine pulls lines from the output through a buffer. The destructor first closes the
 * input, then drains the output until end of file and reaps the child. unavailable names a missing
 * requirement so a test can skip before constructing.
 */
#include "tests/support/OtherUserProgram.h"

#include "tests/support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace pelimor::testing {
namespace {

constexpr const char *python = "/usr/bin/python3";

std::optional<std::string> runuserPath() {
    // The first of these paths that is executable is used; when none is, there is no path.
    for (const char *path : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path OtherUserProgram::sharedFolderIn(const std::filesystem::path &parent) {
    using std::filesystem::perms;
    // The parent becomes 0755 so the other user can pass through it, and shared becomes 1777 so
    // anyone may create files there but only a file's owner may remove or rename it.
    std::filesystem::permissions(parent, perms::owner_all | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec);
    const auto shared = parent / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, perms::all | perms::sticky_bit);
    return shared;
}

std::optional<std::string> OtherUserProgram::unavailable() {
    if (::geteuid() != 0) {
        return "only root can run a program as another user";
    }
    if (!runuserPath()) {
        return "runuser is not installed";
    }
    if (::access(python, X_OK) != 0) {
        return std::string(python) + " is not installed";
    }
    if (::getpwnam(userName) == nullptr) {
        return std::string("there is no user ") + userName;
    }
    return std::nullopt;
}

uid_t OtherUserProgram::uid() {
    const passwd *entry = ::getpwnam(userName);
    // An unknown user gives uid_t(-1).
    return entry ? entry->pw_uid : static_cast<uid_t>(-1);
}

OtherUserProgram::OtherUserProgram(const std::string &script, const std::vector<std::string> &arguments) {
    const std::optional<std::string> runuser = runuserPath();
    if (!runuser) {
        throw std::runtime_error("runuser is not installed");
    }
    // -I: nothing from the environment or root's home reaches the program.
    std::vector<std::string> argv = {*runuser, "-u", userName, "--", python, "-I", "-c", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int in[2], out[2];
    // O_CLOEXEC keeps the test's pipe ends out of the child; the ends handed to startChild are
    // duplicated onto 0 and 1, and duplicates do not inherit the flag.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    input = in[1];
    output = out[0];
    try {
        // Once the child starts, the child's ends are closed here; if the test kept out[1] open,
        // the output pipe would never reach end of file and readLine and the destructor would wait
        // out their limits.
        pid = startChild(argv, {.input = in[0], .output = out[1]});
    } catch (...) {
        ::close(in[0]);
        ::close(out[1]);
        ::close(input);
        ::close(output);
        throw;
    }
    ::close(in[0]);
    ::close(out[1]);
}

OtherUserProgram::~OtherUserProgram() {
    closeInput();
    // The program has ended once its output reaches its end (runuser, which shares the pipe, ends
    // with it); a program that does not end in time is told to stop.
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{output, POLLIN, 0};
        // Each poll waits only for what is left of the 10 s; a timeout or poll error leaves ended
        // false, so the child gets SIGTERM.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        // Output is read and thrown away; only a read of 0 or an error counts as the end.
        ended = ::read(output, buffer, sizeof buffer) <= 0;
    }
    if (!ended) {
        ::kill(pid, SIGTERM);
    }
    ::close(output);
    // Blocks until runuser exits, whether or not SIGTERM was sent.
    waitForChild(pid);
}

std::optional<std::string> OtherUserProgram::readLine(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines are served first, so two lines arriving in one read give two calls; a
        // partial line stays buffered after a timeout.
        if (const auto end = buffered.find('\n'); end != std::string::npos) {
            std::string line = buffered.substr(0, end);
            buffered.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;
        }
        buffered.append(buffer, static_cast<std::size_t>(n));
    }
}

void OtherUserProgram::closeInput() {
    // Resetting to -1 makes a second call, such as the destructor's after the test's own, do
    // nothing.
    if (input >= 0) {
        ::close(input);
        input = -1;
    }
}

} // namespace pelimor::testing
