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

// Starts the child with its standard error on `errorWrite` (/dev/null when negative), in a process
// group of its own when `ownGroup`; none when it cannot be started.
std::optional<pid_t> spawn(const std::string &path, const std::vector<std::string> &arguments, int errorWrite,
                           bool ownGroup) {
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
    if (errorWrite >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errorWrite, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // A descriptor that leaked into a command (an inhibitor lock above all) would outlive its owner
    // for as long as the command runs.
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
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        // So that the time limit's kill reaches whatever the command started.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return std::nullopt;
    }
    return pid;
}

// Reads what is waiting on `from` into `into` (the first `limit` bytes kept); false at its end.
bool readSome(int from, std::string &into, std::size_t limit) {
    char buffer[4096];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    const std::size_t room = limit > into.size() ? limit - into.size() : 0;
    into.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    return true;
}

// Reads the child's standard error (when `errorRead` is not negative) to its end, then waits for the
// child to exit, until the time limit passes or the runner stops. Past the time limit, or on the
// runner's stop with one, the child is killed with its process group; on a stop without one it is
// left running and `stopped` is set.
std::optional<std::int32_t> waitFor(pid_t pid, int errorRead, std::string &errorOutput,
                                    std::size_t errorLimit, std::optional<double> timeLimit, int stopFd,
                                    bool &stopped) {
    // The child is not reaped before this descriptor is closed, so its pid cannot be reused meanwhile.
    const int pidfd = pidfdOpen(pid);
    const double deadline = timeLimit ? monotonicNow() + *timeLimit : 0;
    int waitStatus = 0;
    std::optional<std::int32_t> status;
    for (;;) {
        if (errorRead < 0) {
            const pid_t result = ::waitpid(pid, &waitStatus, WNOHANG);
            if (result == pid) {
                status = statusOf(waitStatus);
                break;
            }
            if (result < 0 && errno != EINTR) {
                break; // reaped by someone else (SIGCHLD ignored): the status is lost
            }
        }
        const double remaining = timeLimit ? deadline - monotonicNow() : 0;
        if ((timeLimit && remaining <= 0) || stopRequested(stopFd)) {
            if (!timeLimit) {
                stopped = true;
                break;
            }
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            if (reap(pid, waitStatus) == pid) {
                status = statusOf(waitStatus);
            }
            break;
        }
        // While standard error is open, its end is what is awaited; the exit comes with it or after.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {errorRead >= 0 ? errorRead : pidfd, POLLIN, 0}};
        int timeoutMs = -1;
        if (timeLimit) {
            timeoutMs = static_cast<int>(std::min(std::ceil(remaining * 1000.0), double(INT_MAX)));
        }
        if (fds[1].fd < 0) {
            timeoutMs = timeoutMs < 0 ? 10 : std::min(timeoutMs, 10); // no pidfd: look again shortly
        }
        const int ready = ::poll(fds, 2, timeoutMs);
        if (errorRead >= 0 &&
            ((ready < 0 && errno != EINTR) ||
             (ready > 0 && fds[1].revents != 0 && !readSome(errorRead, errorOutput, errorLimit)))) {
            errorRead = -1;
        }
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    return status;
}

} // namespace

ProcessCommandRunner::ProcessCommandRunner(Deliver deliver)
    : ProcessCommandRunner(std::move(deliver), Options{}) {}

ProcessCommandRunner::ProcessCommandRunner(Deliver deliver, Options options)
    : deliver_(std::move(deliver)), options_(options) {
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
    run(path, arguments, [completion = std::move(completion)](Result result) {
        if (completion) {
            completion(result.status);
        }
    });
}

void ProcessCommandRunner::run(const std::string &path, const std::vector<std::string> &arguments,
                               ResultCompletion completion) {
    joinFinished();
    auto job = std::make_unique<Job>();
    Job *self = job.get();
    job->thread = std::thread([this, self, path, arguments, completion = std::move(completion)]() mutable {
        Result result;
        bool stopped = false;
        int pipe[2] = {-1, -1};
        if (!options_.errorOutputLimit || ::pipe2(pipe, O_CLOEXEC) == 0) {
            const std::optional<pid_t> pid = spawn(path, arguments, pipe[1], options_.timeLimit.has_value());
            if (pipe[1] >= 0) {
                ::close(pipe[1]);
            }
            if (pid) {
                result.status =
                    waitFor(*pid, pipe[0], result.errorOutput, options_.errorOutputLimit.value_or(0),
                            options_.timeLimit, stopFd_, stopped);
            }
            if (pipe[0] >= 0) {
                ::close(pipe[0]);
            }
        }
        if (!stopped && !stopping_) {
            deliver_([completion = std::move(completion), result = std::move(result)]() mutable {
                if (completion) {
                    completion(std::move(result));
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
