#pragma once
// Qwen Code's background shells and background sub-agents, read from its runtime folders: one JSON
// status file per shell under "tmp/<digest of the working folder>/background-shells/<session>", one
// metadata file per sub-agent under "projects/<sanitised working folder>/subagents/<session>". A file
// is parsed again only when its modification time changes; a session's folders, once found, are kept.

#include "PelimorCore/BackgroundTasks.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

class QwenCodeBackgroundTasks final : public BackgroundTaskReader {
public:
    using Clock = std::function<Date()>;
    using Environment = std::map<std::string, std::string>;

    /// Without `root` the runtime root comes from the process environment (`environmentRoot`);
    /// without a clock the system's wall clock paces the searches.
    QwenCodeBackgroundTasks(std::optional<std::filesystem::path> root, bool checksProcessIDs, Clock now = {});

    /// The least time between two full searches for a session's folders.
    TimeInterval relistInterval = 15.0;
    /// Paces the full searches, nothing else.
    Clock now;
    /// Whether shells whose process is gone are left out.
    bool checksProcessIDs() const { return checksProcessIDs_; }

    std::optional<BackgroundTaskReading> read(const AgentSession &session) override;
    void forget(const std::string &sessionKey) override;

    /// An ISO-8601 date-time text ("2026-03-29T01:30:00.250Z", fractions optional); none for
    /// anything else, a number included.
    static std::optional<Date> date(const nlohmann::json &value);
    /// "QWEN_RUNTIME_DIR", else "QWEN_HOME" (a leading "~" is the real home folder), else ".qwen" in
    /// the real home folder.
    static std::filesystem::path environmentRoot(const Environment &environment);
    /// The name of a working folder's folder under "tmp": its SHA-256 digest in lower-case hex.
    static std::string projectHash(std::string_view folder);
    /// The name of a working folder's folder under "projects": every character but an ASCII letter
    /// or digit becomes "-".
    static std::string sanitized(std::string_view folder);

private:
    struct Record {
        Date modified;
        std::optional<BackgroundTask> task;
        std::optional<std::int32_t> pid;
    };
    struct State {
        std::optional<std::string> shellFolder;
        std::optional<std::string> agentFolder;
        std::optional<Date> lastSearch;
        std::map<std::string, Record> records;
    };

    void locateFolders(const AgentSession &session, State &state);
    static Record parse(const std::string &path, const std::string &sessionID, Date modified);
    static std::optional<std::string> firstSubfolder(const std::filesystem::path &base,
                                                     const std::filesystem::path &relative);

    bool checksProcessIDs_;
    std::filesystem::path defaultRoot_;
    std::map<std::string, State, std::less<>> states_;
};

} // namespace pelimor
