#pragma once
// Runs short system commands (the display commands) as child processes, off the owner's thread.
//
// Each command gets its own waiter thread: posix_spawn of the executable at an absolute path with a
// fixed argument list (never a shell), standard input, output and error on /dev/null, no inherited
// descriptors beyond those three, and its own process group. The waiter takes the exit status with
// waitpid and hands the completion to the owner's loop through `deliver`.
//
// A child that has not exited within the time limit is killed with its whole process group and
// reported as failed, so a display command that hangs (a wedged compositor, a bus that never
// answers) cannot keep a caller waiting for ever.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelimor::platform {

class ProcessCommandRunner {
public:
    /// The exit status; 128 plus the signal number for a child ended by a signal (137 after the
    /// time limit's kill); none when it could not be started.
    using Completion = std::function<void(std::optional<std::int32_t>)>;
    /// Posts work to the owner's loop. Called from the waiter threads.
    using Deliver = std::function<void(std::function<void()>)>;

    static constexpr double defaultTimeLimit = 10.0;

    explicit ProcessCommandRunner(Deliver deliver, double timeLimit = defaultTimeLimit);
    /// Kills the children still running and waits for their waiters; their completions are dropped,
    /// since the owner is going away.
    ~ProcessCommandRunner();
    ProcessCommandRunner(const ProcessCommandRunner &) = delete;
    ProcessCommandRunner &operator=(const ProcessCommandRunner &) = delete;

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
    double timeLimit_;
    int stopFd_ = -1; // readable once the runner is being destroyed; every waiter polls it
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Job>> jobs_;
};

} // namespace pelimor::platform
