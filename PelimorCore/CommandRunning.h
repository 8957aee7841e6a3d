#pragma once
// Runs a system command and reports how it ended. The display sleeper reaches the system only
// through this, so tests can script every exit status and the moment it arrives.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelimor {

class CommandRunning {
public:
    /// The exit status, or none when the command could not be started.
    using Completion = std::function<void(std::optional<std::int32_t>)>;

    virtual ~CommandRunning() = default;

    /// Runs the executable file at `path` with `arguments` (never through a shell) and calls
    /// `completion` exactly once, on the owner's loop, with its exit status.
    virtual void run(const std::string &path, const std::vector<std::string> &arguments,
                     Completion completion) = 0;
};

/// Lends the interface to any runner with a matching `run`, so that the platform layer's process
/// runner needs no core header.
template <typename Runner> class CommandRunnerAdapter final : public CommandRunning {
public:
    explicit CommandRunnerAdapter(Runner &runner) : runner_(runner) {}

    void run(const std::string &path, const std::vector<std::string> &arguments,
             Completion completion) override {
        runner_.run(path, arguments, std::move(completion));
    }

private:
    Runner &runner_;
};

} // namespace pelimor
