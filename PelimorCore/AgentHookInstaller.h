#pragma once
// One agent's hook configuration file and the operations that write, remove and inspect Pelimor's
// entries in it.
//
// The file belongs to the user and to other tools, so the installer changes only its own entries:
// an entry is Pelimor's when the program its "command" (or, failing that, its "bash") member runs is
// a file named "pelimor-hook"; a command that merely mentions the name is the user's. Anything it
// does not understand where it would have to write — a top level that is not an object, an event
// table that is not an object, an event list that is not a list of objects, a file that is not
// strict JSON — makes it refuse with an error naming the agent and the file and leave the file
// untouched. So does a file whose replacement would override the user: one marked read-only, or one
// with other hard links, which the rename would silently split off. Every write first copies the file
// to "<name>.pelimor-backup" (unless it holds nothing but what install made) and then replaces the
// file atomically, keeping its mode and owner and writing through a symlink to its target; an
// uninstall that finds nothing of Pelimor's writes nothing at all. A rewrite keeps the user's key
// order, every number, string and key as the user wrote it and the white space between them, puts
// Pelimor's entries after the user's own and splits none of the user's lines (see `EditableJson`),
// so a diff of the file shows only Pelimor's entries. Install never makes a file larger than `sizeLimit`,
// which it could not read back. The file is taken only while nobody is writing it, and replaced only
// while it is still the file and the contents that were read, so a save by the agent or the user's
// editor in the meantime, in place or by rename, is never lost (see `platform::WatchedFile`); a file
// kept open for writing in another program is waited for a second or two, then left alone. Uninstall
// takes back exactly what install added, as recorded beside the file (see `AgentHookRecord`), so
// install then uninstall gives the user's file back.

#include "PelimorCore/AgentHookRecord.h"
#include "PelimorCore/AgentKind.h"
#include "PelimorCore/EditableJson.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/WatchedFile.h"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

class AgentHookInstaller {
public:
    /// Where the event table sits in the file and whether entries are wrapped in groups.
    struct Layout {
        enum class Kind {
            /// Table under a top-level member of that name; "PreToolUse" and "PostToolUse" grouped.
            named,
            /// Table under "hooks"; every entry grouped.
            grouped,
            /// Table under "hooks"; every entry plain; the top level also carries "version" 1.
            flat,
            /// The top-level object is the table; every entry grouped.
            topLevel,
        };
        Kind kind = Kind::grouped;
        /// The member's name for `named`; empty otherwise.
        std::string member;

        static Layout named(std::string member) { return {Kind::named, std::move(member)}; }
        static Layout grouped() { return {Kind::grouped, {}}; }
        static Layout flat() { return {Kind::flat, {}}; }
        static Layout topLevel() { return {Kind::topLevel, {}}; }
        bool operator==(const Layout &) const = default;
    };

    class InstallerError : public std::runtime_error {
    public:
        enum class Kind {
            /// The top level is not a JSON object.
            notAnObject,
            /// The file is not strict JSON (comments, trailing commas, white space only...).
            invalidJSON,
            /// The event table or an event's list has a shape the installer would have to overwrite.
            unexpectedShape,
            /// The hook tool's path cannot be written into a command line safely.
            unsafeToolPath,
            /// The file's mode does not let this user write it.
            readOnly,
            /// The file has more than one name; replacing it would cut it off from the others.
            hardLinked,
            /// The file exists but cannot be read.
            unreadable,
            /// The file is larger than the installer reads, or would be once its hooks are in.
            tooLarge,
            /// The file, its backup copy or its folder could not be written.
            writeFailed,
            /// The file kept changing between being read and being replaced.
            changedMeanwhile,
            /// Another program kept the file open for writing for longer than Pelimor waits.
            inUse,
        };
        InstallerError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind(kind) {}
        /// `file` names the file as the messages do (see `describedFile`).
        static InstallerError notAnObject(const std::string &file);
        const Kind kind;
    };

    /// A position of one of Pelimor's entries: the event, the index in the event's list and the index
    /// inside that item's "hooks" list (0 for a plain entry).
    struct Position {
        std::string event;
        int group = 0;
        int hook = 0;
        bool operator==(const Position &) const = default;
    };

    AgentHookInstaller(AgentKind agent, std::filesystem::path configURL, std::vector<std::string> events,
                       Layout layout, nlohmann::json entryExtras, std::string commandKey,
                       std::optional<std::filesystem::path> detectURL, bool namesEvent,
                       std::optional<std::filesystem::path> legacyConfigURL, std::string hookCommandPath,
                       std::vector<std::string> synchronousEvents = {});

    AgentKind agent;
    std::filesystem::path configURL;
    std::vector<std::string> events;
    Layout layout;
    /// An object whose members are copied into every entry.
    nlohmann::json entryExtras;
    std::string commandKey;
    std::optional<std::filesystem::path> detectURL;
    bool namesEvent;
    std::optional<std::filesystem::path> legacyConfigURL;
    std::string hookCommandPath;
    /// Events whose entry leaves out the "async" extra, for an agent that can only run that event's
    /// hook in the foreground.
    std::vector<std::string> synchronousEvents;
    /// The folder that messages write as "~"; the real home folder when empty.
    std::filesystem::path homeFolder;
    /// Called just before the file is replaced or deleted, after it was read and its new contents
    /// made: a place for tests to act as another program saving the file at that moment.
    std::function<void(const std::filesystem::path &file)> beforeReplace;
    /// Called right after the backup copy is placed, before the file is looked at a last time.
    std::function<void(const std::filesystem::path &file)> afterBackup;
    /// Called after the last look, right before the new file is swapped in or the file deleted.
    std::function<void(const std::filesystem::path &file)> beforeSwap;
    /// Waits a moment for a file that another program is writing; a short sleep when unset.
    std::function<void()> waitForWriter;
    /// The clock that bounds the wait for a writer, in seconds that never jump; the system's
    /// monotonic clock when unset.
    std::function<double()> clock;
    /// The largest file read: far beyond any settings file, and a bound on what a hostile one can make
    /// Pelimor hold in memory. Install never writes a file larger than this, which no later uninstall
    /// could read.
    std::size_t sizeLimit = 64u << 20;
    /// Whether to hold a read lease on the file while it is rewritten, where the file system allows
    /// (see `platform::WatchedFile`); tests turn it off to act the part of such a file system.
    bool leases = true;

    /// Puts Pelimor's entry in every configured event's list, where an earlier one of its own stands,
    /// else after the user's entries (dropping other earlier ones anywhere in the table), and saves;
    /// then removes the entries from the legacy file, ignoring failures.
    void install() const;
    /// Removes Pelimor's entries from the legacy file and the file, keeping everything else.
    void uninstall() const;

    bool isInstalled() const;
    /// The file holds exactly what `install()` would write now, and the legacy file holds nothing.
    bool isCurrent() const;
    /// One of Pelimor's entries runs another copy of the hook tool that exists and is executable.
    bool otherCopyIsLive() const;
    /// The hook tools that the application's entries run, here and in the legacy file, each once; one
    /// that is no longer there (a removed or moved copy) means the agent's events reach nobody.
    std::vector<std::string> hookTools() const;
    /// The file holds at least one entry that is not Pelimor's.
    bool hasOtherHooks() const;
    /// Whether the agent seems installed: its presence folder (`detectURL`, else the file's folder)
    /// must exist; Gemini CLI and Copilot CLI also need their program (see `CLILocator`) or one of the
    /// files they leave in that folder; Antigravity needs one of its folders inside ".gemini", its
    /// desktop entry "antigravity.desktop" (in "/usr/share/applications" or the user's
    /// ".local/share/applications", where a Mac has its application bundle) or its "agy" or
    /// "antigravity" program. `home` is where per-user program folders and desktop entries are
    /// looked for; the presence folder itself comes from the installer's fields.
    bool agentDetected(const std::filesystem::path &home) const;
    bool agentDetected() const;

    std::vector<Position> ourPositions() const;
    /// `ourPositions()` and whether any entry of Pelimor's is there (`isInstalled()` with the legacy
    /// file left out), of the file's top-level object `top` as `loadFrom` gives it.
    std::vector<Position> ourPositions(const nlohmann::json &top) const;
    bool namesOurs(const nlohmann::json &top) const;

    /// Writes `object` to the file with a backup copy of the old contents. Like install and
    /// uninstall it replaces the file only while it still holds what was read just before.
    void save(const nlohmann::json &object) const;
    /// The file's top-level object; the empty object for a missing or zero-byte file.
    nlohmann::json load() const;
    /// `load()` of `text`, the file's contents read by the caller within a bound of its own: the empty
    /// object for an empty text; throws as `load()` does for what is not a JSON object.
    nlohmann::json loadFrom(std::string_view text) const;

    /// A shell command that runs the tool (its path quoted for a POSIX shell) with the agent's raw
    /// value and, when `namesEvent`, the event; and does nothing, successfully, once the tool is gone.
    std::string command(const std::string &event) const;
    nlohmann::json entry(const std::string &event) const;

    /// The entry's "command", or else its "bash", runs the hook tool (see `hookToolPath`).
    static bool isOurs(const nlohmann::json &entry);
    /// `list` is a list of objects holding at least one of Pelimor's entries, plain or in a group.
    static bool holdsOurs(const EditableJson &list);
    /// The program that `command` runs, when that is a file named "pelimor-hook": the command's first
    /// word as a POSIX shell reads it (single quotes and backslashes as `command(for:)` writes them),
    /// or the program behind the guard `command(for:)` writes, when the guard tests that same file.
    /// None when the command runs anything else.
    static std::optional<std::string> hookToolPath(const std::string &command);

    /// The eight installers at their default places, in the order claude, codex, gemini, cursor,
    /// copilot, qwen, droid, antigravity.
    static std::vector<AgentHookInstaller> all(const std::string &hookCommandPath);
    /// The same eight for the user whose home folder is `home`: every file and presence folder in it.
    static std::vector<AgentHookInstaller> all(const std::string &hookCommandPath,
                                               const std::filesystem::path &home);

    using OptionalPath = std::optional<std::filesystem::path>;
    static AgentHookInstaller claude(const std::string &hookCommandPath, const OptionalPath &configURL = {});
    static AgentHookInstaller codex(const std::string &hookCommandPath, const OptionalPath &configURL = {});
    static AgentHookInstaller gemini(const std::string &hookCommandPath, const OptionalPath &configURL = {});
    static AgentHookInstaller cursor(const std::string &hookCommandPath, const OptionalPath &configURL = {});
    static AgentHookInstaller copilot(const std::string &hookCommandPath, const OptionalPath &configURL = {});
    static AgentHookInstaller qwen(const std::string &hookCommandPath, const OptionalPath &configURL = {});
    /// Factory Droid keeps hooks either in "hooks.json" or in "settings.json" of its folder; the
    /// choice follows the folder's contents when the installer is built.
    static AgentHookInstaller droid(const std::string &hookCommandPath, const OptionalPath &folder = {});
    static AgentHookInstaller antigravity(const std::string &hookCommandPath,
                                          const OptionalPath &configURL = {});

    std::filesystem::path backupURL() const;
    /// Where install records what it added that the user's file did not have (see `AgentHookRecord`).
    std::filesystem::path addedURL() const;
    std::optional<AgentHookInstaller> legacy() const;

    /// The agent and the file, its home folder written as "~", as messages name it: "Claude Code's
    /// ~/.claude/settings.json".
    std::string describedFile() const;

private:
    enum class Edit {
        none,
        write,
        /// Written without a backup copy: what it held is nothing but what install made.
        writeOwnOnly,
        remove,
    };
    using Change = std::function<Edit(EditableJson &top, bool existed, const AgentHookRecord &before,
                                      AgentHookRecord &after)>;

    /// Reads the file, changes it with `change` and writes or deletes it as `change` answers, with
    /// the record of what install added; when the file changed meanwhile, again on the new contents,
    /// a few times, then refuses.
    void edit(const Change &change) const;
    /// The top-level object of `text`; throws as `load()` does.
    EditableJson parseChecked(std::string_view text) const;
    /// The error for a file that could not be read: `tooLarge` for one past the size read.
    InstallerError unreadable() const;
    /// Looks at the file afresh; throws `unreadable()` when it cannot.
    platform::WatchedFile look() const;
    /// Writes `top` in place of the file that held `read` (none: that was missing), with a backup
    /// copy when `backup`, and `record` (when given) tied to the new file just before it takes its
    /// place; `recordWritten` tells that the record was written. False, with the file unchanged,
    /// when the file no longer holds `read`.
    bool replace(const std::optional<std::string> &read, const EditableJson &top, bool byteOrderMark,
                 bool backup, const AgentHookRecord *record, bool &recordWritten) const;
    bool remove(const std::string &read) const;
    /// Waits for a writer; throws `kind` once it has waited for `writerPatience` since `since` (set
    /// at the first wait).
    void waitFor(std::optional<double> &since, InstallerError::Kind kind) const;

    /// Where this agent's file keeps Pelimor's entries, as the record's claims are checked.
    AgentHookRecord::Shape shape() const;
    /// Takes Pelimor's entries out of `top`, and what `added` says install made once they are out;
    /// false, with `top` unchanged, when it holds none of Pelimor's entries.
    bool takeBack(EditableJson &top, const AgentHookRecord &added) const;
    /// Deletes the backup copy when it holds nothing but what `added` says install made: a copy
    /// taken when install ran again over a file it had made.
    void forgetOwnBackup(const AgentHookRecord &added) const;
    /// The object holding the event table, or none.
    EditableJson *table(EditableJson &top) const;
    const EditableJson *table(const EditableJson &top) const;

    struct FoundHook {
        std::string event;
        std::optional<std::string> command;
        bool shapeOK = false;
        /// The entry carries the "async" member.
        bool async = false;
    };
    std::vector<FoundHook> ourHooks() const;
    std::vector<FoundHook> ourHooks(const nlohmann::json &top) const;
    bool groups(const std::string &event) const;
    /// The event table, or none when the member holding it is missing or not an object.
    const nlohmann::json *eventTable(const nlohmann::json &top) const;
    void setEventTable(nlohmann::json table, nlohmann::json &top) const;
    /// Throws when the existing file may not be replaced or deleted on the user's behalf.
    void checkReplaceable() const;
};

} // namespace pelimor
