/*
 * Answers questions about hook settings files, such as whether a file turns hooks off, whether
 * Pelimor's entries are installed, and whether Codex disables or trusts them, while reading each
 * file as seldom as possible. Each question goes through `recall`, which reuses a table's
 * remembered facts while the files' recorded looks still match this scan's looks. Otherwise it
 * runs a derive step that uses `look` for versions and `read` for bounded contents; `read` also
 * keeps texts for the rest of the scan within the limit. Callers run `beginScan`, then their
 * questions, then `endScan`. `beginScan` ages out facts that were not asked for, and `logUnread`
 * logs each unread file once per version.
 */
#include "PelimorCore/SettingsFileFacts.h"

#include "PelimorCore/AgentSetupGuide.h"
#include "PelimorCore/CodexHookTrust.h"
#include "platform/log/SystemLog.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace pelimor {
namespace fs = std::filesystem;

namespace {

/// Follows a JSON text event by event for one member of its top-level object, without building the
/// document: a settings file's size then costs no memory, and its depth no stack.
class TopLevelSwitch final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Only a view of `name` is kept, so the name must outlive the parse; `turnsHooksOff` passes a
    // literal.
    explicit TopLevelSwitch(std::string_view name) : name_(name) {}

    /// The member's last value (as the agents' JSON readers keep it) was the literal true.
    bool on() const { return on_; }

    // Every value other than a boolean counts as not true, so a later non-true value of the member
    // overrides an earlier true one: for {"disableAllHooks": true, "disableAllHooks": 1}, `on()`
    // ends false.
    bool null() override { return scalar(false); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t) override { return scalar(false); }
    bool number_unsigned(number_unsigned_t) override { return scalar(false); }
    bool number_float(number_float_t, const string_t &) override { return scalar(false); }
    bool string(string_t &) override { return scalar(false); }
    bool binary(binary_t &) override { return scalar(false); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    // Only keys at depth 1 arm the match, so {"a": {"disableAllHooks": true}} reaches the key at
    // depth 2 and leaves `on_` false.
    bool key(string_t &key) override {
        wanted_ = depth_ == 1 && key == name_;
        return true;
    }
    // Returning false stops the parse, and `sax_parse` then reports failure.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

private:
    bool scalar(bool isTrue) {
        // A document that is one plain value is not a settings object.
        if (depth_ == 0) {
            return false;
        }
        // Clearing `wanted_` means only the value right after the key counts, never a later value
        // at the same depth.
        if (wanted_) {
            on_ = isTrue;
            wanted_ = false;
        }
        return true;
    }
    // A top-level object is the only container allowed to open the document. When the member's
    // value is itself a container, it counts as not true and disarms the match, so for
    // "disableAllHooks": [true] the inner true arrives with `wanted_` false.
    bool open(bool object) {
        if (depth_ == 0 && !object) {
            return false;
        }
        if (wanted_) {
            on_ = false;
            wanted_ = false;
        }
        ++depth_;
        return true;
    }
    // After a container closes, no member is waiting for its value.
    bool close() {
        --depth_;
        wanted_ = false;
        return true;
    }

    std::string_view name_;
    int depth_ = 0;
    bool wanted_ = false;
    bool on_ = false;
};

bool turnsHooksOff(const std::string &text) {
    TopLevelSwitch scan("disableAllHooks");
    // Anything short of a whole, valid JSON object (the agent would not take it either) says nothing.
    return nlohmann::json::sax_parse(text, &scan) && scan.on();
}

/// Nanoseconds since 1970 as a date.
Date dateOf(std::int64_t nanoseconds) {
    // Converts nanoseconds to seconds, for example 1500000000 becomes a Date of 1.5.
    return Date{static_cast<double>(nanoseconds) / 1e9};
}

} // namespace

SettingsFileFacts::Files SettingsFileFacts::Files::system() {
    return Files{
        .version = [](const fs::path &file) { return platform::fileVersion(file); },
        .read = [](const fs::path &file,
                   std::size_t maxBytes) { return platform::readBoundedFile(file, maxBytes); },
        .changedRecently =
            [](const platform::FileVersion &version) { return platform::changedRecently(version); },
        .log = [](std::string_view line) { platform::systemLog(line); },
    };
}

SettingsFileFacts::SettingsFileFacts(Files files, std::size_t readLimit)
    : files_(std::move(files)), readLimit_(readLimit) {}

// `scan_` is bumped before pruning, so an entry survives only if it was asked in this scan or the
// one before. With `scan_` now 5, an entry asked in 4 stays and one asked in 3 goes (3 + 1 < 5).
// Calling `endScan` here also drops texts held from a scan that was never ended.
void SettingsFileFacts::beginScan() {
    ++scan_;
    const auto forget = [this](auto &table) {
        std::erase_if(table, [this](const auto &entry) { return entry.second.askedIn + 1 < scan_; });
    };
    forget(claude_);
    forget(codexConfigs_);
    forget(installers_);
    bytesRead_ = 0;
    endScan();
    // A file left unread and no longer asked about is logged again should it be asked about later.
    std::erase_if(logged_, [this](const auto &entry) { return !looks_.contains(entry.first); });
    looks_.clear();
}

// Goes straight to `files_.version` rather than `look`, so a look cached earlier in the scan
// cannot make the time stale.
std::optional<Date> SettingsFileFacts::modifiedNow(const fs::path &file) {
    const std::optional<platform::FileVersion> version = files_.version(file);
    if (!version) {
        return std::nullopt;
    }
    return dateOf(version->modified);
}

std::size_t SettingsFileFacts::remembered() const {
    return claude_.size() + codexConfigs_.size() + installers_.size();
}

// Each file is looked at once per scan and then served from `looks_`. The returned reference stays
// valid across later inserts because `looks_` is a `std::map`.
const SettingsFileFacts::Look &SettingsFileFacts::look(const fs::path &file) {
    const auto found = looks_.find(file);
    if (found != looks_.end()) {
        return found->second;
    }
    Look look;
    look.version = files_.version(file);
    // A missing file shows its next change by appearing.
    look.settled = !look.version || !files_.changedRecently(*look.version);
    // Only a regular file can be too large, so an unreadable special file is left for `read` to
    // report.
    look.tooLarge = look.version && look.version->regular && look.version->size > readLimit_;
    if (look.tooLarge) {
        logUnread(file, look.version, "it is larger than " + limitText());
    }
    return looks_.emplace(file, look).first->second;
}

// Facts hold only if every file was settled when they were derived and its version is unchanged. A
// shorter `looks` list fails, and so does any file that changed too recently to trust its version.
// Calling `look` here also fills this scan's looks and may log.
bool SettingsFileFacts::stillHolds(const std::vector<fs::path> &files, const std::vector<Look> &looks) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Look &now = look(files[i]);
        if (i >= looks.size() || !looks[i].settled || looks[i].version != now.version) {
            return false;
        }
    }
    return true;
}

void SettingsFileFacts::endScan() {
    held_.clear();
    heldBytes_ = 0;
}

// A held text is reused only while this scan's look of the file still has the version that was
// read. Otherwise the file is read again, bounded by `readLimit_`.
platform::BoundedRead SettingsFileFacts::read(const fs::path &file) {
    if (const auto found = held_.find(file);
        found != held_.end() && looks_.contains(file) && looks_[file].version == found->second.version) {
        return found->second;
    }
    platform::BoundedRead read = files_.read(file, readLimit_);
    bytesRead_ += read.text.size();
    // Held texts share one budget of `readLimit_`. With 4 MiB, a 3 MiB text is held, but a
    // following 2 MiB text is not, so a second question about that file reads it again.
    // `bytesRead_` counts every real read, not reuse of held texts.
    if (heldBytes_ + read.text.size() <= readLimit_) {
        heldBytes_ += read.text.size();
        held_.insert_or_assign(file, read);
    }
    // `operator[]` creates a look for a file that was read without being looked at first.
    Look &now = looks_[file];
    // The facts belong to the file that was read, which may have changed since it was looked at.
    now.version = read.version;
    now.settled = !read.version || !files_.changedRecently(*read.version);
    now.tooLarge = read.outcome == platform::BoundedRead::Outcome::tooLarge;
    if (now.tooLarge) {
        logUnread(file, read.version, "it is larger than " + limitText());
    } else if (read.outcome == platform::BoundedRead::Outcome::unreadable) {
        logUnread(file, read.version, "it could not be read");
    }
    return read;
}

// 4 MiB (4 << 20) prints as "4 MiB", and a limit of 5000 prints as "5000 bytes".
std::string SettingsFileFacts::limitText() const {
    return readLimit_ % (1u << 20) == 0 ? std::to_string(readLimit_ >> 20) + " MiB"
                                        : std::to_string(readLimit_) + " bytes";
}

void SettingsFileFacts::logUnread(const fs::path &file, const std::optional<platform::FileVersion> &version,
                                  std::string_view why) {
    const auto found = logged_.find(file);
    // Logs again only when the version differs from the one logged, and a missing version counts
    // as a version of its own.
    if (found != logged_.end() && found->second == version) {
        return;
    }
    logged_[file] = version;
    files_.log("Pelimor: did not read " + file.string() + ", as " + std::string(why) +
               "; what it says about hooks is not taken into account");
}

template <typename Key, typename Facts, typename Derive>
const Facts &SettingsFileFacts::recall(std::map<Key, Remembered<Facts>> &table, const Key &key,
                                       const std::vector<fs::path> &files, Derive derive) {
    // Sets `askedIn` before anything else, so `beginScan` keeps the entry even when its facts are
    // reused. Facts derived earlier in this scan are returned as they are, even if a file changed
    // since.
    auto [entry, added] = table.try_emplace(key);
    Remembered<Facts> &remembered = entry->second;
    remembered.askedIn = scan_;
    if (!added && (remembered.derivedIn == scan_ || stillHolds(files, remembered.looks))) {
        return remembered.facts;
    }
    // Looking at every file first gives each one a look, and a log if it is too large, even when
    // `derive` never reads it.
    try {
        for (const fs::path &file : files) {
            look(file);
        }
        remembered.facts = derive();
    } catch (...) {
        // Nothing is known of the files that could not be looked at or read.
        table.erase(entry);
        throw;
    }
    remembered.derivedIn = scan_;
    remembered.looks.clear();
    // Looks are taken after `derive`, and `read` has already updated them, so the recorded
    // versions are those of the text that was parsed.
    for (const fs::path &file : files) {
        remembered.looks.push_back(look(file));
    }
    return remembered.facts;
}

bool SettingsFileFacts::claudeTurnsHooksOff(const fs::path &file) {
    // A missing, oversized or unreadable file leaves hooks on.
    return recall(claude_, file, {file}, [&] {
        const Look &now = look(file);
        if (!now.version || now.tooLarge) {
            return false;
        }
        const platform::BoundedRead contents = read(file);
        return contents.outcome == platform::BoundedRead::Outcome::read && turnsHooksOff(contents.text);
    });
}

const SettingsFileFacts::CodexConfigState &
SettingsFileFacts::codexConfigState(const AgentHookInstaller &installer, const fs::path &config) {
    // Keyed by the config and the hooks file together, because one config is asked about entries
    // of several hooks files.
    return recall(codexConfigs_, std::make_pair(config, installer.configURL), {config}, [&] {
        CodexConfigState state;
        const Look &now = look(config);
        if (!now.version || now.tooLarge) {
            return state;
        }
        const platform::BoundedRead contents = read(config);
        if (contents.outcome != platform::BoundedRead::Outcome::read || !contents.version) {
            return state;
        }
        toml::table document;
        try {
            document = toml::parse(contents.text, config.string());
        } catch (const toml::parse_error &) {
            return state;
        }
        // `modified` is set only once the text has parsed as TOML; `codexTrusted` relies on it
        // being unset otherwise.
        state.modified = dateOf(contents.version->modified);
        const toml::table *states = document["hooks"]["state"].as_table();
        if (!states) {
            return state;
        }
        // Only the entries of this hooks file are kept: a configuration may hold any number of others.
        const std::string ours = installer.configURL.string() + ":";
        for (const auto &[key, value] : *states) {
            const toml::table *entry = value.as_table();
            if (!entry || !key.str().starts_with(ours)) {
                continue;
            }
            // Comparing the optional to false is true only for an explicit boolean false; a
            // missing or non-boolean "enabled" leaves the entry on.
            if ((*entry)["enabled"].value<bool>() == false) {
                state.disabled.emplace(key.str());
            }
            if (auto recorded = (*entry)["trusted_hash"].value<std::string>()) {
                state.trusted.emplace(key.str(), std::move(*recorded));
            }
        }
        return state;
    });
}

const SettingsFileFacts::InstallerState &
SettingsFileFacts::installerState(const AgentHookInstaller &installer) {
    // The legacy file is part of the key's files, so a change to either file re-derives the facts.
    std::vector<fs::path> files = {installer.configURL};
    if (installer.legacyConfigURL) {
        files.push_back(*installer.legacyConfigURL);
    }
    return recall(installers_, installer.configURL, files, [&] {
        InstallerState state;
        // The file's top-level object as the installer reads it; none when it cannot tell.
        const auto load = [&](const AgentHookInstaller &of,
                              const platform::BoundedRead &contents) -> std::optional<nlohmann::json> {
            // A missing file is read as an empty object: nothing installed, no positions. An
            // unreadable file or a `loadFrom` that throws gives no object, which also yields no
            // positions and `installed` false.
            if (contents.outcome == platform::BoundedRead::Outcome::missing) {
                return nlohmann::json::object();
            }
            if (contents.outcome != platform::BoundedRead::Outcome::read) {
                return std::nullopt;
            }
            try {
                return of.loadFrom(contents.text);
            } catch (const std::exception &) {
                return std::nullopt;
            }
        };
        // An oversized file leaves both `installed` and `positions` unset, which is how callers
        // tell "cannot tell" from "not there".
        if (look(installer.configURL).tooLarge) {
            return state;
        }
        const platform::BoundedRead contents = read(installer.configURL);
        // The file may have grown past the limit between the look and the read.
        if (contents.outcome == platform::BoundedRead::Outcome::tooLarge) {
            return state;
        }
        const std::optional<nlohmann::json> top = load(installer, contents);
        state.positions = top ? installer.ourPositions(*top) : std::vector<AgentHookInstaller::Position>{};
        state.installed = top && installer.namesOurs(*top);
        // Hashes are kept only when Codex would read the hooks file, so otherwise `entryHashes`
        // stays empty and `codexTrusted` fails.
        if (top && installer.agent == AgentKind::codex && !state.positions->empty() &&
            CodexHookTrust::readsHooksFile(contents.text, *top)) {
            const nlohmann::json &table = top->value("hooks", nlohmann::json::object());
            for (const AgentHookInstaller::Position &position : *state.positions) {
                if (auto hash = AgentSetupGuide::codexEntryHash(table, position)) {
                    state.entryHashes.emplace(AgentSetupGuide::codexStateKey(installer, position),
                                              std::move(*hash));
                }
            }
        }
        if (!*state.installed) {
            // A file too large to read there holds none that count, as the installer reads it.
            if (const auto old = installer.legacy(); old && !look(old->configURL).tooLarge) {
                const platform::BoundedRead legacy = read(old->configURL);
                const std::optional<nlohmann::json> legacyTop = load(*old, legacy);
                state.installed = legacyTop && old->namesOurs(*legacyTop);
            }
        }
        return state;
    });
}

std::optional<bool> SettingsFileFacts::installed(const AgentHookInstaller &installer) {
    return installerState(installer).installed;
}

bool SettingsFileFacts::codexEntryTurnedOff(const AgentHookInstaller &installer, const fs::path &config) {
    const std::set<std::string> &disabled = codexConfigState(installer, config).disabled;
    // Returning early here skips deriving the installer's facts when the config turns nothing off.
    if (disabled.empty()) {
        return false;
    }
    const auto &positions = installerState(installer).positions;
    // Positions are unset when the hooks file is past the limit, and that gives false.
    return positions && std::any_of(positions->begin(), positions->end(), [&](const auto &position) {
               return disabled.contains(AgentSetupGuide::codexStateKey(installer, position));
           });
}

bool SettingsFileFacts::codexTrusted(const AgentHookInstaller &installer, const fs::path &config,
                                     Date since) {
    const CodexConfigState &approvals = codexConfigState(installer, config);
    const InstallerState &hooks = installerState(installer);
    // Empty positions also give false, rather than the vacuous true that `all_of` would return.
    // The config must also have been modified since `since`, as `AgentSetupGuide::modifiedSince`
    // judges it.
    if (!approvals.modified || !AgentSetupGuide::modifiedSince(*approvals.modified, since) ||
        !hooks.positions || hooks.positions->empty()) {
        return false;
    }
    // Codex runs an entry only while its recorded hash is that of the entry as the file holds it now.
    return std::all_of(hooks.positions->begin(), hooks.positions->end(), [&](const auto &position) {
        const std::string key = AgentSetupGuide::codexStateKey(installer, position);
        const auto recorded = approvals.trusted.find(key);
        const auto expected = hooks.entryHashes.find(key);
        return recorded != approvals.trusted.end() && expected != hooks.entryHashes.end() &&
               recorded->second == expected->second;
    });
}

} // namespace pelimor
