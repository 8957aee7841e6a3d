#pragma once
// Codex's shell commands that were still running when their tool call returned, found in the
// session's transcript: a tool call records the command, its output announces a process still
// running under a process identifier, and a later completion of that command execution ends it.
// Only transcripts whose first line shows a session format this reader understands are read.

#include "PelimorCore/BackgroundTasks.h"
#include "PelimorCore/TranscriptTail.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pelimor {

class CodexBackgroundTasks final : public BackgroundTaskReader {
public:
    explicit CodexBackgroundTasks(std::uint64_t initialWindow);

    std::uint64_t initialWindow() const { return initialWindow_; }

    std::optional<BackgroundTaskReading> read(const AgentSession &session) override;
    /// The first-line answers are kept: they belong to files, not sessions.
    void forget(const std::string &sessionKey) override;

    /// Whether a transcript's first line is a "session_meta" record with paginated history and a
    /// command-line version of 0.155 or later.
    static bool supports(std::string_view sessionMeta);
    /// The process identifier that one tool output announces as still running, if any.
    static std::optional<std::string> runningProcess(std::string_view text);
    /// Every command of a free-form tool input (`cmd: "..."`), unescaped; at most `limit` of them.
    static std::vector<std::string> quotedCommands(std::string_view input, std::size_t limit);

private:
    struct State {
        TranscriptTail tail;
        std::map<std::string, BackgroundTask> running;
        /// Which tool call announced each process.
        std::map<std::string, std::string> callIDs;
        /// Processes seen to complete; an announcement of one of them is stale.
        std::set<std::string> finished;
        /// The first line of the command of each tool call whose output has not been seen yet.
        std::map<std::string, std::string> pendingCommands;
    };

    bool isSupported(const std::string &path);
    static std::optional<std::string> firstLine(const std::string &path);
    static void apply(std::string_view line, State &state);

    std::map<std::string, State, std::less<>> states_;
    std::map<std::string, bool, std::less<>> supported_;
    std::uint64_t initialWindow_;
};

} // namespace pelimor
