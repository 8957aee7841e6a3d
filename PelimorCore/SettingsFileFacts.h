#pragma once
// What the agents' settings files say about hooks, read again only when a file changed.
//
// Every agent process reads several settings files (its configuration folder's, its project's, the
// machine's managed settings, Codex's config.toml, the file the hooks were written into), many
// processes read the same ones, and any of them may be a cloned repository's, of any size. So a file
// is read at most once per change of its version (device, inode, size, modification and change
// times), however many processes ask in a scan, and only when it holds at most `readLimit` bytes,
// which every real settings file fits many times over. Of what was read only the facts are kept
// (whether it turns hooks off, which of Pelimor's entries it names), never the text, and only for
// the files asked about in the last scan.
//
// A file past the limit tells nothing, and the system log says so, naming it, once per change of the
// file: it does not turn hooks off, and it does not show Pelimor's hooks there or approved either.
// A file that cannot be read at all is one the agent, running as the same user, cannot read either:
// it counts as absent.
//
// Every file is read through one read that stops at the limit, however large the file has grown
// since it was looked at, and each version is parsed once: the hook installer's file gives whether
// Pelimor's entries are there, where, and (for Codex) the hash Codex records of each; Codex's
// config.toml gives the states of those entries. Only these small facts are kept, never the text or
// the parsed document.
//
// One owner, one thread at a time; it takes no locks. What `Files` throws goes to the caller, and
// nothing is remembered of the question it was asked for.

#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/util/Date.h"
#include "platform/fs/FileVersion.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelimor {

class SettingsFileFacts {
public:
    /// How files are looked at and read; the system's own unless a test counts or holds them.
    struct Files {
        std::function<std::optional<platform::FileVersion>(const std::filesystem::path &)> version;
        std::function<platform::BoundedRead(const std::filesystem::path &, std::size_t maxBytes)> read;
        /// Whether a file's version may yet stay the same over a change (see `platform::changedRecently`).
        std::function<bool(const platform::FileVersion &)> changedRecently;
        std::function<void(std::string_view line)> log;

        static Files system();
    };

    /// Far beyond any real settings file (they hold kilobytes), small enough that reading and parsing
    /// one is over in a moment.
    static constexpr std::size_t defaultReadLimit = 4u << 20;

    explicit SettingsFileFacts(Files files = Files::system(), std::size_t readLimit = defaultReadLimit);

    SettingsFileFacts(const SettingsFileFacts &) = delete;
    SettingsFileFacts &operator=(const SettingsFileFacts &) = delete;

    /// Starts a scan: each file is looked at once in it, whoever asks. The facts of files not asked
    /// about in the scan before are let go.
    void beginScan();

    /// Whether the Claude Code settings file `file` turns all hooks off: "disableAllHooks" is the
    /// literal true at its top level. Any other value, a file that is not a JSON object, a missing
    /// one and one past the limit leave them as they are.
    bool claudeTurnsHooksOff(const std::filesystem::path &file);

    /// Whether `installer`'s file (or its legacy file) holds entries of Pelimor's; none when that
    /// cannot be told, the file being past the limit.
    std::optional<bool> installed(const AgentHookInstaller &installer);

    /// Whether Codex's configuration `config` turns one of Pelimor's entries in `installer`'s file
    /// off ("enabled = false" in its state). False when either file is past the limit.
    bool codexEntryTurnedOff(const AgentHookInstaller &installer, const std::filesystem::path &config);

    /// `AgentSetupGuide::codexTrusted(installer, config, since)`, from the facts of the two files as
    /// read once per change. False when either file is past the limit.
    bool codexTrusted(const AgentHookInstaller &installer, const std::filesystem::path &config, Date since);

    /// The modification time of `file` as it is when asked, not as an earlier look of this scan
    /// found it: asked once something was read of the file, no earlier than that was written
    /// (short of a writer that set the time back). None when nothing is there.
    std::optional<Date> modifiedNow(const std::filesystem::path &file);

    /// How many facts are remembered: those asked about in this scan or the one before.
    std::size_t remembered() const;

    /// How many bytes were read in this scan.
    std::size_t bytesRead() const { return bytesRead_; }

    /// Ends a scan: the texts held for a second question about the same file in it are let go.
    void endScan();

private:
    /// One file as a scan found it.
    struct Look {
        std::optional<platform::FileVersion> version;
        /// The version will change with the file's next change (see `Files::changedRecently`).
        bool settled = false;
        /// Past the limit: not read.
        bool tooLarge = false;
    };
    /// Facts derived from files, with what those files were when they were derived.
    template <typename Facts> struct Remembered {
        std::vector<Look> looks;
        std::uint64_t derivedIn = 0;
        std::uint64_t askedIn = 0;
        Facts facts{};
    };
    struct InstallerState {
        std::optional<bool> installed;
        /// None when the file is past the limit.
        std::optional<std::vector<AgentHookInstaller::Position>> positions;
        /// Codex's file: the hash Codex records of each entry of ours, by its state key; those with
        /// none are left out, as is every entry when Codex cannot read the file.
        std::map<std::string, std::string> entryHashes;
    };
    /// What Codex's config.toml says of the entries in one hooks file.
    struct CodexConfigState {
        /// When it was last modified; none when it was not read as TOML.
        std::optional<Date> modified;
        /// The state keys of the entries it turns off.
        std::set<std::string> disabled;
        /// The "trusted_hash" recorded for each entry, by its state key.
        std::map<std::string, std::string> trusted;
    };

    /// `file` as this scan finds it; looked at once per scan.
    const Look &look(const std::filesystem::path &file);
    /// Whether facts derived from `looks` still hold for the files as this scan finds them.
    bool stillHolds(const std::vector<std::filesystem::path> &files, const std::vector<Look> &looks);
    /// The file's contents within the limit, its look brought up to date with what was read.
    platform::BoundedRead read(const std::filesystem::path &file);
    /// The read limit as the log names it.
    std::string limitText() const;
    /// Logs, once per version of the file, that it was not read.
    void logUnread(const std::filesystem::path &file, const std::optional<platform::FileVersion> &version,
                   std::string_view why);
    /// The facts in `table` under `key` derived from `files` (`derive` when they changed); the
    /// entry is asked in this scan.
    template <typename Key, typename Facts, typename Derive>
    const Facts &recall(std::map<Key, Remembered<Facts>> &table, const Key &key,
                        const std::vector<std::filesystem::path> &files, Derive derive);
    const InstallerState &installerState(const AgentHookInstaller &installer);
    const CodexConfigState &codexConfigState(const AgentHookInstaller &installer,
                                             const std::filesystem::path &config);

    Files files_;
    std::size_t readLimit_;
    std::uint64_t scan_ = 1;
    std::size_t bytesRead_ = 0;
    /// What this scan read, held for the scan within `readLimit_` bytes in all: a file may be asked
    /// two questions (Claude Code's user settings also hold its hooks), and is read once for both.
    std::map<std::filesystem::path, platform::BoundedRead> held_;
    std::size_t heldBytes_ = 0;

    std::map<std::filesystem::path, Look> looks_;
    /// The files logged as not read, at the version they had then.
    std::map<std::filesystem::path, std::optional<platform::FileVersion>> logged_;
    std::map<std::filesystem::path, Remembered<bool>> claude_;
    std::map<std::filesystem::path, Remembered<InstallerState>> installers_;
    /// Codex's configuration by its file and the hooks file whose entries it is asked about.
    std::map<std::pair<std::filesystem::path, std::filesystem::path>, Remembered<CodexConfigState>>
        codexConfigs_;
};

} // namespace pelimor
