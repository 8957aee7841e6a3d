#pragma once
// Runs a command that may wait on a person (pkexec, whose password prompt stays up as long as they
// take) and reports how it ended together with what it wrote on its standard error, which is where
// such a command says why it failed when its exit status alone cannot tell.
//
// Each command gets its own waiter thread: posix_spawn of the executable at an absolute path with a
// fixed argument list (never a shell), standard input and output on /dev/null, standard error on a
// pipe read to its end (the first `maxErrorOutput` bytes kept), no inherited descriptors beyond those
// three. There is no time limit: a person typing a password is not hurried, and a command that has
// switched to root cannot be stopped by its caller anyway.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelimor::platform {

class ErrorCapturingRunner {
public:
    struct Result {
        /// The exit status; 128 plus the signal number for a child ended by a signal; none when it
        /// could not be started.
        std::optional<std::int32_t> status;
        std::string errorOutput;
    };
    using Completion = std::function<void(Result)>;
    /// Posts work to the owner's loop. Called from the waiter threads.
    using Deliver = std::function<void(std::function<void()>)>;

    static constexpr std::size_t maxErrorOutput = 64 * 1024;

    explicit ErrorCapturingRunner(Deliver deliver);
    /// Stops waiting for the children still running, which finish on their own; their completions
    /// are dropped, since the owner is going away.
    ~ErrorCapturingRunner();
    ErrorCapturingRunner(const ErrorCapturingRunner &) = delete;
    ErrorCapturingRunner &operator=(const ErrorCapturingRunner &) = delete;

    /// Runs `path` with `arguments`; `completion` is posted through `deliver` exactly once.
    /// Call from the owner's thread.
    void run(const std::string &path, const std::vector<std::string> &arguments, Completion completion);

private:
    struct Job {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void joinFinished();

    Deliver deliver_;
    int stopFd_ = -1; // readable once the runner is being destroyed; every waiter polls it
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Job>> jobs_;
};

} // namespace pelimor::platform
