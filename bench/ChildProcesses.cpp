/*
 * Helpers the controller benchmarks use to run parts in child processes. freePort binds port 0 on
 * loopback so the kernel picks a port, then reads it back. spawn starts a program through
 * posix_spawn, with chosen descriptors copied onto 0, 1 and 2. spawnSelf finds this executable
 * through /proc/self/exe and hands it to spawn. readAll drains a descriptor, such as a pipe from a
 * child, to its end.
 */
#include "ChildProcesses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

// Passed to posix_spawn so that every child inherits this process's environment.
extern char **environ;

namespace pelimor::bench {

// The socket is closed before returning, so the port is only free at the moment of asking and
// another process may take it; any failed step, including a failed socket() whose -1 makes bind
// fail, returns 0.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// argv is taken by value so that the pointers into its strings stay valid until posix_spawn has
// copied them; the trailing nullptr ends the argument list.
pid_t spawn(const std::string &program, std::vector<std::string> argv, int stdoutFd, int stderrFd,
            int stdinFd) {
    std::vector<char *> pointers;
    for (std::string &argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    }
    if (stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    }
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    }
    pid_t pid = -1;
    // posix_spawn reports failure by its return value rather than through errno, so any nonzero
    // result becomes -1.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

pid_t spawnSelf(const std::vector<std::string> &arguments, int stdoutFd, int stderrFd, int stdinFd) {
    char self[4096];
    // readlink does not write a terminating NUL, hence the one byte kept free here and the
    // terminator set below.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return -1;
    }
    self[length] = '\0';
    std::vector<std::string> argv = {self};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return spawn(self, std::move(argv), stdoutFd, stderrFd, stdinFd);
}

std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    // Stops at end of file (0) and also, silently, on a read error (-1); it blocks until every
    // writer of a pipe has closed it.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace pelimor::bench
