#pragma once
// Runs system commands as child processes, off the owner's thread: the display commands, and pkexec
// for the helper's registration.
//
// Each command gets its own waiter thread: posix_spawn of the executable at an absolute path with a
// fixed argument list (never a shell), standard input and output on /dev/null, no inherited
// descriptors beyond the three standard ones. The waiter takes the exit status with waitpid and
// hands the completion to the owner's loop through `deliver`.
//
// Standard error goes to /dev/null unless the runner is asked to keep it: pkexec and the helper it
// starts say why they failed only there, when the exit status alone cannot tell. Kept output is read
// to its end as it comes, so a talkative child never blocks on a full pipe; only the beginning is
// kept.
//
// With a time limit (the display commands' default), a child that has not exited within it is
// killed with its whole process group and reported as failed, so a command that hangs (a wedged
// compositor, a bus that never answers) cannot keep a caller waiting for ever. Without one (pkexec),
// the runner waits as long as the child takes: a person typing a password is not hurried, and a
// command that has switched to root could not be killed by its caller anyway.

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

class ProcessCommandRunner {
public:
    struct Result {
        /// The exit status; 128 plus the signal number for a child ended by a signal (137 after the
        /// time limit's kill); none when it could not be started.
        std::optional<std::int32_t> status;
        /// The beginning of what the child wrote on its standard error; empty unless it is kept.
        std::string errorOutput;
    };
    /// Hears the exit status alone (see `Result::status`).
    using Completion = std::function<void(std::optional<std::int32_t>)>;
    /// Hears the status together with the standard error kept.
    using ResultCompletion = std::function<void(Result)>;
    /// Posts work to the owner's loop. Called from the waiter threads.
    using Deliver = std::function<void(std::function<void()>)>;

    static constexpr double defaultTimeLimit = 10.0;

    struct Options {
        /// Seconds a child may run before it is killed; none to wait as long as it takes.
        std::optional<double> timeLimit = defaultTimeLimit;
        /// How many bytes of the child's standard error to keep; none to discard it.
        std::optional<std::size_t> errorOutputLimit;
    };

    /// The display commands' runner: the default time limit, standard error discarded.
    explicit ProcessCommandRunner(Deliver deliver);
    ProcessCommandRunner(Deliver deliver, Options options);
    /// Kills the children still running under a time limit and waits for their waiters. Children
    /// without one are left to finish on their own (they may be waiting on a person, or be root's).
    /// Either way their completions are dropped, since the owner is going away.
    ~ProcessCommandRunner();
    ProcessCommandRunner(const ProcessCommandRunner &) = delete;
    ProcessCommandRunner &operator=(const ProcessCommandRunner &) = delete;

    /// Runs `path` with `arguments`; `completion` is posted through `deliver` exactly once.
    /// Call from the owner's thread.
    void run(const std::string &path, const std::vector<std::string> &arguments, ResultCompletion completion);
    void run(const std::string &path, const std::vector<std::string> &arguments, Completion completion);

private:
    struct Job {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void joinFinished();

    Deliver deliver_;
    Options options_;
    int stopFd_ = -1; // readable once the runner is being destroyed; every waiter polls it
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Job>> jobs_;
};

} // namespace pelimor::platform
