/*
 * Runs a program on a thread of its own for each call, with standard input and output on /dev/null
 * and standard error read through a pipe, then hands the exit status and the captured error text
 * to the owner's loop through `deliver_`. `run` starts a `Job` thread that reads the pipe to its
 * end and then waits for the child. One eventfd, shared by every job, lets the destructor wake
 * them all at once, and a job woken that way delivers nothing. Finished jobs are joined at the
 * next `run`, the rest by the destructor.
 */
#include "platform/process/ErrorCapturingRunner.h"

#include <algorithm>
#include <cerrno>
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

// Follows the shell's numbering: an exit code is kept as it is, and a death by signal gives 128
// plus the signal, so SIGKILL (9) gives 137. Any other status gives none.
std::optional<std::int32_t> statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return std::nullopt;
}

// Gives -1 where the system headers lack the call or the kernel refuses it; `waitFor` then wakes
// every 10 ms instead.
int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

/// Starts the child with its standard error on `errorWrite`; none when it cannot be started.
std::optional<pid_t> spawn(const std::string &path, const std::vector<std::string> &arguments,
                           int errorWrite) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::vector<char *> argv;
    // Room for the path as argument 0, every argument, and the closing null that `posix_spawn`
    // needs.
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
    posix_spawn_file_actions_adddup2(&actions, errorWrite, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Closes every descriptor above standard error in the child, such as other jobs' pipe ends.
    // Older C libraries rely on O_CLOEXEC alone.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // SIGKILL and SIGSTOP cannot have their handling changed. Every other signal goes back to its
    // default, and the empty mask keeps the child from inheriting the signals this thread blocks.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return std::nullopt;
    }
    return pid;
}

/// Reads `from` to its end into `into` (the first `limit` bytes kept); false when the runner stopped.
bool readToEnd(int from, int stopFd, std::string &into, std::size_t limit) {
    for (;;) {
        // The stop descriptor comes first, so a stop wins over pending output.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {from, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A failing poll ends the read as if at end of file, so the job goes on to wait for
            // the child.
            return true;
        }
        // Nothing ever reads the eventfd, so it stays readable once written and every job sees the
        // stop.
        if (fds[0].revents != 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
        // Output past `limit` is still read, so the child never blocks on a full pipe, but it is
        // dropped. With a limit of 10, 8 bytes held and 4096 read, 2 bytes are added.
        const std::size_t room = limit > into.size() ? limit - into.size() : 0;
        into.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
}

/// Waits for the child to end; none when the runner stopped first or the status was lost.
std::optional<std::int32_t> waitFor(pid_t pid, int stopFd, bool &stopped) {
    // The child is not reaped before this descriptor is closed, so its pid cannot be reused meanwhile.
    const int pidfd = pidfdOpen(pid);
    std::optional<std::int32_t> status;
    for (;;) {
        int waitStatus = 0;
        // Asked before every poll, so a child that has already ended is collected at once.
        const pid_t result = ::waitpid(pid, &waitStatus, WNOHANG);
        if (result == pid) {
            status = statusOf(waitStatus);
            break;
        }
        if (result < 0 && errno != EINTR) {
            break; // reaped by someone else (SIGCHLD ignored): the status is lost
        }
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        ::poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 10);
        if (fds[0].revents != 0) {
            stopped = true;
            break;
        }
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    return status;
}

} // namespace

ErrorCapturingRunner::ErrorCapturingRunner(Deliver deliver) : deliver_(std::move(deliver)) {
    if (!deliver_) {
        throw std::invalid_argument("ErrorCapturingRunner needs a way to reach its owner's loop");
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        throw std::runtime_error("ErrorCapturingRunner: eventfd failed");
    }
}

ErrorCapturingRunner::~ErrorCapturingRunner() {
    stopping_ = true;
    const std::uint64_t one = 1;
    // Wakes every job thread's poll; nothing reads the eventfd back.
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    // All threads must be joined before `stopFd_` is closed, since they poll it and use `this`.
    for (const std::unique_ptr<Job> &job : jobs_) {
        job->thread.join();
    }
    ::close(stopFd_);
}

void ErrorCapturingRunner::run(const std::string &path, const std::vector<std::string> &arguments,
                               Completion completion) {
    joinFinished();
    auto job = std::make_unique<Job>();
    Job *self = job.get();
    // `path` and `arguments` are copied into the thread, so the caller's values need not outlive
    // `run`.
    job->thread = std::thread([this, self, path, arguments, completion = std::move(completion)]() mutable {
        Result result;
        bool stopped = false;
        int pipe[2] = {-1, -1};
        // When the pipe cannot be made, the default `Result` is still delivered.
        if (::pipe2(pipe, O_CLOEXEC) == 0) {
            const std::optional<pid_t> pid = spawn(path, arguments, pipe[1]);
            ::close(pipe[1]);
            if (pid) {
                stopped = !readToEnd(pipe[0], stopFd_, result.errorOutput, maxErrorOutput);
                if (!stopped) {
                    result.status = waitFor(*pid, stopFd_, stopped);
                }
            }
            ::close(pipe[0]);
        }
        // `stopping_` keeps a job that ends while the destructor runs from delivering.
        if (!stopped && !stopping_) {
            deliver_([completion = std::move(completion), result = std::move(result)]() mutable {
                if (completion) {
                    completion(std::move(result));
                }
            });
        }
        // Set last, after `deliver_` has returned, so `joinFinished` joins only threads that have
        // nothing left to do.
        self->done = true;
    });
    jobs_.push_back(std::move(job));
}

// Runs on the caller's thread from `run`. It joins and removes each done job and keeps the rest.
void ErrorCapturingRunner::joinFinished() {
    std::erase_if(jobs_, [](const std::unique_ptr<Job> &job) {
        if (!job->done) {
            return false;
        }
        job->thread.join();
        return true;
    });
}

} // namespace pelimor::platform
