#pragma once
// The application's hook listener: the loopback `HookServer`.

#include "PelimorApp/HookListener.h"
#include "PelimorCore/ProcessIdentity.h"
#include "platform/net/SocketHolders.h"
#include "platform/proc/ProcessTable.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace pelimor {

class HookServerListener final : public HookListener {
public:
    /// What the listener reads of the system to find a sandboxed agent and to tell whether the one
    /// found still runs; tests give their own.
    struct Processes {
        /// Read on the searching thread only.
        std::unique_ptr<platform::ProcessTable> search;
        /// Read on the listener's thread only, to tell whether an agent found earlier still runs.
        std::unique_ptr<platform::ProcessTable> recall;
        /// Where /proc is, for the walk of descriptors.
        std::filesystem::path procRoot = "/proc";
        /// True only when the system says no process has the identifier.
        std::function<bool(platform::ProcessID)> isGone;
        std::optional<std::uint64_t> ownNamespace;

        /// This system's.
        static Processes system();
    };

    /// `portProblem` says why the process has no hook port (its "PELIMOR_HOOK_PORT" names none);
    /// such a listener never listens and reports that as its failure instead.
    HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler,
                       std::optional<std::string> portProblem = std::nullopt);
    HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler, Processes processes,
                       std::optional<std::string> portProblem = std::nullopt);

    /// Makes `HookServerListener`s, each with `portProblem`.
    static Factory factory(std::optional<std::string> portProblem = std::nullopt);

    /// The failure shown for a "PELIMOR_HOOK_PORT" that names no port, given what is wrong with it.
    static std::string invalidPortText(const std::string &portProblem);

    void start(const std::filesystem::path &tokenURL) override;
    void stop() override;

private:
    // Declared first so that they outlive the server and its threads.
    Processes processes_;
    platform::SocketHolders holders_;
    /// The stop asked of the search running now.
    std::stop_token searchStop_;
    ConnectionAgent connectionAgent_;
    HookServer server_;
    FailureCallback onFailure_;
    std::optional<std::string> portProblem_;
};

} // namespace pelimor
