#include "platform/process/ProcessCommandRunner.h"

#include "platform/time/SystemClock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pelimor::platform {
namespace {

std::optional<std::int32_t> statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return std::nullopt;
}

bool stopRequested(int stopFd) {
    pollfd fd{stopFd, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

pid_t reap(pid_t pid, int &waitStatus) {
    pid_t result;
    do {
        result = ::waitpid(pid, &waitStatus, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Starts the child; none when it cannot be started.
std::optional<pid_t> spawn(const std::string &path, const std::vector<std::string> &arguments) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // A descriptor that leaked into a display command (an inhibitor lock above all) would outlive
    // its owner for as long as the command runs.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Its own process group, so that the time limit's kill reaches whatever the command started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return std::nullopt;
    }
    return pid;
}

// Waits for the child until it exits, the time limit passes or the runner stops.
std::optional<std::int32_t> waitFor(pid_t pid, double timeLimit, int stopFd) {
    // The child is not reaped before this descriptor is closed, so its pid cannot be reused meanwhile.
    const int pidfd = pidfdOpen(pid);
    const double deadline = monotonicNow() + timeLimit;
    int waitStatus = 0;
    std::optional<std::int32_t> status;
    for (;;) {
        const pid_t result = ::waitpid(pid, &waitStatus, WNOHANG);
        if (result == pid) {
            status = statusOf(waitStatus);
            break;
        }
        if (result < 0 && errno != EINTR) {
            break; // reaped by someone else (SIGCHLD ignored): the status is lost
        }
        const double remaining = deadline - monotonicNow();
        if (remaining <= 0 || stopRequested(stopFd)) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            if (reap(pid, waitStatus) == pid) {
                status = statusOf(waitStatus);
            }
            break;
        }
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        int timeoutMs = static_cast<int>(std::min(std::ceil(remaining * 1000.0), double(INT_MAX)));
        if (pidfd < 0) {
            timeoutMs = std::min(timeoutMs, 10); // no pidfd: look again shortly
        }
        ::poll(fds, pidfd >= 0 ? 2 : 1, timeoutMs);
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    return status;
}

} // namespace

ProcessCommandRunner::ProcessCommandRunner(Deliver deliver, double timeLimit)
    : deliver_(std::move(deliver)), timeLimit_(timeLimit) {
    if (!deliver_) {
        throw std::invalid_argument("ProcessCommandRunner needs a way to reach its owner's loop");
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        throw std::runtime_error("ProcessCommandRunner: eventfd failed");
    }
}

ProcessCommandRunner::~ProcessCommandRunner() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    for (const std::unique_ptr<Job> &job : jobs_) {
        job->thread.join();
    }
    ::close(stopFd_);
}

void ProcessCommandRunner::run(const std::string &path, const std::vector<std::string> &arguments,
                               Completion completion) {
    joinFinished();
    auto job = std::make_unique<Job>();
    Job *self = job.get();
    job->thread = std::thread([this, self, path, arguments, completion = std::move(completion)]() mutable {
        std::optional<std::int32_t> status;
        if (const std::optional<pid_t> pid = spawn(path, arguments)) {
            status = waitFor(*pid, timeLimit_, stopFd_);
        }
        if (!stopping_) {
            deliver_([completion = std::move(completion), status] {
                if (completion) {
                    completion(status);
                }
            });
        }
        self->done = true;
    });
    jobs_.push_back(std::move(job));
}

void ProcessCommandRunner::joinFinished() {
    std::erase_if(jobs_, [](const std::unique_ptr<Job> &job) {
        if (!job->done) {
            return false;
        }
        job->thread.join();
        return true;
    });
}

} // namespace pelimor::platform
