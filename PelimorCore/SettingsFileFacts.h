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
// The files the hook installer and the setup guide look at themselves (the installer's file, Codex's
// approvals) are handed to them within the same limit and asked about again only when those files
// changed, and for an approval only when the date it must postdate changed too.
//
// One owner, one thread at a time; it takes no locks.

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
#include <tuple>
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

    /// `AgentSetupGuide::codexTrusted(installer, config, since)`, asked again only when `config` or
    /// the installer's file changed or `since` is another date. False when either file is past the
    /// limit.
    bool codexTrusted(const AgentHookInstaller &installer, const std::filesystem::path &config, Date since);

    /// The modification time of `file` as it is when asked, not as an earlier look of this scan
    /// found it: asked once something was read of the file, no earlier than that was written
    /// (short of a writer that set the time back). None when nothing is there.
    std::optional<Date> modifiedNow(const std::filesystem::path &file);

    /// How many facts are remembered: those asked about in this scan or the one before.
    std::size_t remembered() const;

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
    /// `installer` reading its own file within the read limit.
    AgentHookInstaller withinLimit(const AgentHookInstaller &installer) const;
    const InstallerState &installerState(const AgentHookInstaller &installer);
    const std::set<std::string> &codexDisabledStates(const std::filesystem::path &config);

    Files files_;
    std::size_t readLimit_;
    std::uint64_t scan_ = 1;

    std::map<std::filesystem::path, Look> looks_;
    /// The files logged as not read, at the version they had then.
    std::map<std::filesystem::path, std::optional<platform::FileVersion>> logged_;
    std::map<std::filesystem::path, Remembered<bool>> claude_;
    std::map<std::filesystem::path, Remembered<std::set<std::string>>> codexStates_;
    std::map<std::filesystem::path, Remembered<InstallerState>> installers_;
    /// Codex's approvals by its configuration, the installer's file and the date they must postdate.
    std::map<std::tuple<std::filesystem::path, std::filesystem::path, double>, Remembered<bool>> approvals_;
};

} // namespace pelimor
