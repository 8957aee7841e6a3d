#pragma once
// Claude Code's background shells and asynchronously launched agents, found in the session's
// transcript: a tool result announces that a task started, and Claude Code's "<task-notification>"
// text, wherever it appears, says that it ended. The transcript is followed with a `TranscriptTail`;
// when the tail starts over, everything known about the session is dropped and rebuilt from the
// window at the end of the file.

#include "PelimorCore/BackgroundTasks.h"
#include "PelimorCore/TranscriptTail.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

class ClaudeCodeBackgroundTasks final : public BackgroundTaskReader {
public:
    explicit ClaudeCodeBackgroundTasks(std::uint64_t initialWindow);

    std::uint64_t initialWindow() const { return initialWindow_; }

    std::optional<BackgroundTaskReading> read(const AgentSession &session) override;
    void forget(const std::string &sessionKey) override;
    /// The tasks of a turn-end payload replace what the transcript showed; start times and
    /// descriptions already known are kept.
    void report(const std::vector<BackgroundTask> &tasks, const AgentSession &session) override;

private:
    struct State {
        TranscriptTail tail;
        std::map<std::string, BackgroundTask> running;
        /// Descriptions of background tool calls whose result has not been seen yet.
        std::map<std::string, std::string> pendingDescriptions;
    };

    static void apply(std::string_view line, State &state);
    static void start(const nlohmann::json &block, const nlohmann::json *result, std::optional<Date> date,
                      State &state);
    static void finish(std::string_view text, State &state);

    std::map<std::string, State, std::less<>> states_;
    std::uint64_t initialWindow_;
};

} // namespace pelimor
