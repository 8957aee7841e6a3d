/*
 * Reads the background work of a Qwen Code session from the files it leaves on disk: shell status
 * files under a per-session folder beneath `<root>/tmp/<hash>`, and sub-agent metadata files under
 * a per-session folder beneath `<root>/projects/<name>`. `read` first finds the two folders with
 * `locateFolders`, which tries direct paths and then a paced search through `firstSubfolder`. It
 * then lists the matching files and parses again only those whose modification date changed. It
 * drops shells whose process is gone and returns the rest, ordered by `sortByStart`, with the
 * latest modification date seen. A per-session `State` in `states_` carries the found folders, the
 * last search time and the parsed records from one call to the next; `forget` discards it.
 */
#include "PelimorCore/QwenCodeBackgroundTasks.h"

#include "PelimorCore/HookSignal.h"
#include "PelimorCore/Pelimor.h"
#include "PelimorCore/TranscriptScan.h"
#include "PelimorCore/TranscriptTail.h"
#include "platform/crypto/Sha256.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FileStatus.h"
#include "platform/paths/Environment.h"
#include "platform/proc/ProcessLiveness.h"
#include "platform/time/SystemClock.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelimor {

namespace {

using Json = nlohmann::json;

// Status and metadata files are a few hundred bytes; anything this large is not one.
constexpr std::size_t largestRuntimeFile = 262143;

// `substr` clamps to the text's size, so a text shorter than the prefix just compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string joined(const std::filesystem::path &base, const std::filesystem::path &relative) {
    return (base / relative).string();
}

// Folders compared as the places they name, so "/a/b/" and "/a/b" count as one root.
std::string normalisedFolder(const std::filesystem::path &folder) {
    // `lexically_normal` keeps a trailing slash, so "/a/./b/" becomes "/a/b/" and the loop cuts it
    // to "/a/b"; the loop stops at one character so "/" itself survives.
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool itemExists(const std::string &path) {
    return platform::fileStatus(path).has_value();
}

// Accepts a JSON integer or float; an unsigned value above the int32 maximum gives none, and a
// float in range is truncated toward zero, so 1234.9 becomes 1234.
std::optional<std::int32_t> processID(const Json &value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto pid = value.get<std::uint64_t>();
            return pid <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                       ? std::optional<std::int32_t>(static_cast<std::int32_t>(pid))
                       : std::nullopt;
        }
        const auto pid = value.get<std::int64_t>();
        return pid >= std::numeric_limits<std::int32_t>::min() &&
                       pid <= std::numeric_limits<std::int32_t>::max()
                   ? std::optional<std::int32_t>(static_cast<std::int32_t>(pid))
                   : std::nullopt;
    }
    if (value.is_number_float()) {
        // `isfinite` rejects NaN and infinities before the range test, which NaN would otherwise
        // pass by comparing false both ways.
        const double pid = value.get<double>();
        if (std::isfinite(pid) && pid >= std::numeric_limits<std::int32_t>::min() &&
            pid <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<std::int32_t>(pid);
        }
    }
    // A number no process can have keeps the task: it is never probed.
    return std::nullopt;
}

} // namespace

QwenCodeBackgroundTasks::QwenCodeBackgroundTasks(std::optional<std::filesystem::path> root,
                                                 bool checksProcessIDs, Clock now)
    : now(std::move(now)), checksProcessIDs_(checksProcessIDs),
      defaultRoot_(root ? std::move(*root) : environmentRoot(platform::processEnvironment())) {
    // An empty clock is replaced by the wall clock, so `now()` in `locateFolders` always has
    // something to call.
    if (!this->now) {
        this->now = [] { return Date{platform::wallClockNow()}; };
    }
}

std::optional<Date> QwenCodeBackgroundTasks::date(const Json &value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return parseInternetDateTime(value.get_ref<const std::string &>(), true, true);
}

std::filesystem::path QwenCodeBackgroundTasks::environmentRoot(const Environment &environment) {
    // QWEN_RUNTIME_DIR is tried before QWEN_HOME and an empty value counts as unset. "~" and "~/x"
    // are expanded against the real home, and any other value is used as written. For example,
    // QWEN_HOME="~/q" gives `<home>/q`; with neither set the root is `<home>/.qwen`.
    for (const char *name : {"QWEN_RUNTIME_DIR", "QWEN_HOME"}) {
        const auto found = environment.find(name);
        if (found == environment.end() || found->second.empty()) {
            continue;
        }
        const std::string &value = found->second;
        if (value == "~") {
            return Pelimor::realHomeDirectory();
        }
        if (startsWith(value, "~/")) {
            return Pelimor::realHomeDirectory() / value.substr(2);
        }
        return value;
    }
    return Pelimor::realHomeDirectory() / ".qwen";
}

std::string QwenCodeBackgroundTasks::projectHash(std::string_view folder) {
    // The hash is taken over the folder text exactly as given, so "/a/b/" and "/a/b" yield
    // different project folders.
    return platform::sha256Hex(folder);
}

// Each ASCII letter or digit is kept, every other ASCII byte becomes "-", and each multi-byte
// character becomes a single "-". For example, "/home/é x" gives "-home---x".
std::string QwenCodeBackgroundTasks::sanitized(std::string_view folder) {
    std::string out;
    out.reserve(folder.size());
    for (std::size_t i = 0; i < folder.size();) {
        const auto byte = static_cast<unsigned char>(folder[i]);
        if (byte < 0x80) {
            const bool alphanumeric =
                (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
            out.push_back(alphanumeric ? static_cast<char>(byte) : '-');
            ++i;
            continue;
        }
        // One "-" per character: skip the continuation bytes of a UTF-8 sequence. A stray byte that
        // starts no sequence counts as one character.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        std::size_t next = i + 1;
        while (next < folder.size() && next < i + length &&
               (static_cast<unsigned char>(folder[next]) & 0xC0) == 0x80) {
            ++next;
        }
        out.push_back('-');
        i = next;
    }
    return out;
}

std::optional<BackgroundTaskReading> QwenCodeBackgroundTasks::read(const AgentSession &session) {
    const std::string key = session.id();
    // The session's state is copied out here and stored back before each return, so the found
    // folders, search pacing and cached records carry over to the next call.
    State state;
    if (const auto found = states_.find(key); found != states_.end()) {
        state = found->second;
    }
    locateFolders(session, state);

    std::vector<std::string> files;
    const auto list = [&files](const std::optional<std::string> &folder, std::string_view prefix,
                               std::string_view suffix) {
        if (!folder) {
            return;
        }
        for (const auto &name : platform::directoryEntryNames(*folder)) {
            if (startsWith(name, prefix) && endsWith(name, suffix)) {
                files.push_back(joined(*folder, name));
            }
        }
    };
    list(state.shellFolder, "shell-", ".status");
    list(state.agentFolder, "agent-", ".meta.json");

    // With neither folder found, the state is still stored so that `lastSearch` keeps pacing the
    // full search; the answer is none rather than an empty reading.
    if (!state.shellFolder && !state.agentFolder) {
        states_[key] = std::move(state);
        return std::nullopt;
    }

    // Records are rebuilt from this listing only, so a file that disappeared drops out. A file
    // whose modification date is unchanged keeps its cached record without being read.
    std::map<std::string, Record> records;
    Date latest = Date::distantPast();
    for (const auto &file : files) {
        const auto modified = TranscriptTail::modificationDate(file);
        // A file that vanished between the listing and this stat is passed over.
        if (!modified) {
            continue;
        }
        const auto known = state.records.find(file);
        if (known != state.records.end() && known->second.modified == *modified) {
            records.insert_or_assign(file, known->second);
        } else {
            records.insert_or_assign(file, parse(file, session.sessionID, *modified));
        }
        latest = std::max(latest, *modified);
    }
    state.records = std::move(records);

    std::vector<BackgroundTask> running;
    for (const auto &[path, record] : state.records) {
        if (!record.task) {
            continue;
        }
        // Qwen Code may die without updating a shell's status file; the process table has the last
        // word. Only a definite "no such process" drops the task.
        if (checksProcessIDs_ && record.pid && platform::processIsGone(*record.pid)) {
            continue;
        }
        running.push_back(*record.task);
    }
    states_[key] = std::move(state);

    sortByStart(running);
    // The transcript's modification date also counts toward `latest`; with no files and no
    // transcript date, `latest` stays at the distant past.
    if (session.transcriptPath) {
        if (const auto transcript = TranscriptTail::modificationDate(*session.transcriptPath)) {
            latest = std::max(latest, *transcript);
        }
    }
    return BackgroundTaskReading{std::move(running), latest};
}

void QwenCodeBackgroundTasks::forget(const std::string &sessionKey) {
    if (const auto found = states_.find(sessionKey); found != states_.end()) {
        states_.erase(found);
    }
}

void QwenCodeBackgroundTasks::locateFolders(const AgentSession &session, State &state) {
    // Once both folders are found they are never looked for again, even if they are later removed.
    if (state.shellFolder && state.agentFolder) {
        return;
    }
    const std::string &id = session.sessionID;
    // The identifier comes from a hook payload and becomes a path component. A NUL byte would end the
    // path early, so "..\0x" would still climb out of the session's folder.
    if (id.empty() || id.find_first_of(std::string_view("/\0", 2)) != std::string::npos || id == "." ||
        id == "..") {
        return;
    }

    std::vector<std::filesystem::path> roots{defaultRoot_};
    std::vector<std::filesystem::path> projectFolders;
    std::vector<std::filesystem::path> hashFolders;

    if (session.transcriptPath) {
        const std::filesystem::path transcript(*session.transcriptPath);
        const std::filesystem::path chats = transcript.parent_path();
        if (chats.filename() == "chats") {
            const std::filesystem::path project = chats.parent_path();
            projectFolders.push_back(project);
            const std::filesystem::path impliedRoot = project.parent_path().parent_path();
            if (normalisedFolder(impliedRoot) != normalisedFolder(defaultRoot_)) {
                roots.insert(roots.begin(), impliedRoot);
            }
        }
    }
    // Without a cwd, only the transcript's project folder is probed directly, and shells are found
    // by the full search alone.
    if (session.cwd) {
        const std::string hash = projectHash(*session.cwd);
        const std::string name = sanitized(*session.cwd);
        for (const auto &root : roots) {
            hashFolders.push_back(root / "tmp" / hash);
            projectFolders.push_back(root / "projects" / name);
        }
    }

    // These direct probes cost one stat each and run on every call, unpaced; `itemExists` accepts
    // any kind of entry here.
    if (!state.shellFolder) {
        for (const auto &folder : hashFolders) {
            if (itemExists(joined(folder / "background-shells", id))) {
                state.shellFolder = joined(folder / "background-shells", id);
                break;
            }
        }
    }
    if (!state.agentFolder) {
        for (const auto &folder : projectFolders) {
            if (itemExists(joined(folder / "subagents", id))) {
                state.agentFolder = joined(folder / "subagents", id);
                break;
            }
        }
    }
    if (state.shellFolder && state.agentFolder) {
        return;
    }

    // The full search lists every project of every root; it is paced so that a session whose
    // folders do not exist (yet) costs little. A clock set back does not hold it off.
    const Date current = now();
    if (state.lastSearch) {
        const TimeInterval elapsed = current - *state.lastSearch;
        if (elapsed >= 0 && elapsed < relistInterval) {
            return;
        }
    }
    // The search time is recorded before searching, so a search that finds nothing still holds off
    // the next one for `relistInterval`.
    state.lastSearch = current;
    // Each field is set only while still empty, so the first root that has a folder wins.
    for (const auto &root : roots) {
        if (!state.shellFolder) {
            state.shellFolder = firstSubfolder(root / "tmp", std::filesystem::path("background-shells") / id);
        }
        if (!state.agentFolder) {
            state.agentFolder = firstSubfolder(root / "projects", std::filesystem::path("subagents") / id);
        }
    }
}

std::optional<std::string> QwenCodeBackgroundTasks::firstSubfolder(const std::filesystem::path &base,
                                                                   const std::filesystem::path &relative) {
    std::vector<std::string> names = platform::directoryEntryNames(base);
    // Sorting makes the pick stable from call to call when several project folders hold the same
    // session folder; unlike the direct probe, the candidate must be a directory.
    std::sort(names.begin(), names.end());
    for (const auto &name : names) {
        const std::string candidate = joined(base / name, relative);
        const auto status = platform::fileStatus(candidate);
        if (status && status->isDirectory()) {
            return candidate;
        }
    }
    return std::nullopt;
}

QwenCodeBackgroundTasks::Record QwenCodeBackgroundTasks::parse(const std::string &path,
                                                               const std::string &sessionID, Date modified) {
    // Every outcome returns a record carrying `modified`, so an unreadable, invalid or finished
    // file is cached too and not read again until its date changes.
    Record record{modified, std::nullopt, std::nullopt};
    const auto status = platform::fileStatus(path);
    // The size is checked before reading and the read itself is capped at the same bound, so a
    // file that grows in between is still limited.
    if (!status || status->size > largestRuntimeFile) {
        return record;
    }
    const auto contents = platform::readRegularFile(path, largestRuntimeFile);
    if (!contents) {
        return record;
    }
    // Parsing without exceptions yields a discarded value on bad JSON, which the object test then
    // rejects.
    const Json object = Json::parse(*contents, nullptr, false);
    if (!object.is_object()) {
        return record;
    }
    const std::string *state = textIn(object, "status");
    if (!state || *state != "running") {
        return record;
    }
    // The kind is told by file name alone; every file not starting with "shell-" came from the
    // "agent-…meta.json" listing.
    if (startsWith(std::filesystem::path(path).filename().string(), "shell-")) {
        const std::string *id = textIn(object, "id");
        if (!id || id->empty()) {
            return record;
        }
        const std::string *command = textIn(object, "command");
        const auto startTime = object.find("startTime");
        // A missing or non-string `startTime` leaves the start unknown, and the command is cut to
        // its first line.
        record.task = BackgroundTask{*id, startTime != object.end() ? date(*startTime) : std::nullopt,
                                     command ? std::optional<std::string>(HookSignal::firstLine(*command))
                                             : std::nullopt};
        if (const auto pid = object.find("pid"); pid != object.end()) {
            record.pid = processID(*pid);
        }
        return record;
    }
    const auto backgrounded = object.find("isBackgrounded");
    if (backgrounded == object.end() || !backgrounded->is_boolean() || !backgrounded->get<bool>()) {
        return record;
    }
    const std::string *agentID = textIn(object, "agentId");
    if (!agentID || agentID->empty()) {
        return record;
    }
    // A missing `parentSessionId` keeps the task; only one naming another session drops it.
    if (const std::string *parent = textIn(object, "parentSessionId"); parent && *parent != sessionID) {
        return record;
    }
    const std::string *description = textIn(object, "description");
    const auto createdAt = object.find("createdAt");
    record.task = BackgroundTask{*agentID, createdAt != object.end() ? date(*createdAt) : std::nullopt,
                                 description ? std::optional<std::string>(*description) : std::nullopt};
    return record;
}

} // namespace pelimor
