#include "PelimorCore/SettingsFileFacts.h"

#include "PelimorCore/AgentSetupGuide.h"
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
    explicit TopLevelSwitch(std::string_view name) : name_(name) {}

    /// The member's last value (as the agents' JSON readers keep it) was the literal true.
    bool on() const { return on_; }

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
    bool key(string_t &key) override {
        wanted_ = depth_ == 1 && key == name_;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

private:
    bool scalar(bool isTrue) {
        // A document that is one plain value is not a settings object.
        if (depth_ == 0) {
            return false;
        }
        if (wanted_) {
            on_ = isTrue;
            wanted_ = false;
        }
        return true;
    }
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

std::set<std::string> disabledStates(const std::string &text, const fs::path &config) {
    std::set<std::string> disabled;
    toml::table document;
    try {
        document = toml::parse(text, config.string());
    } catch (const toml::parse_error &) {
        return disabled;
    }
    const toml::table *states = document["hooks"]["state"].as_table();
    if (!states) {
        return disabled;
    }
    for (const auto &[key, state] : *states) {
        const toml::table *entry = state.as_table();
        if (entry && (*entry)["enabled"].value<bool>() == false) {
            disabled.emplace(key.str());
        }
    }
    return disabled;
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

void SettingsFileFacts::beginScan() {
    ++scan_;
    const auto forget = [this](auto &table) {
        std::erase_if(table, [this](const auto &entry) { return entry.second.askedIn + 1 < scan_; });
    };
    forget(claude_);
    forget(codexStates_);
    forget(installers_);
    forget(approvals_);
    // A file left unread and no longer asked about is logged again should it be asked about later.
    std::erase_if(logged_, [this](const auto &entry) { return !looks_.contains(entry.first); });
    looks_.clear();
}

std::optional<Date> SettingsFileFacts::modifiedNow(const fs::path &file) {
    const std::optional<platform::FileVersion> version = files_.version(file);
    if (!version) {
        return std::nullopt;
    }
    return Date{static_cast<double>(version->modified) / 1e9};
}

std::size_t SettingsFileFacts::remembered() const {
    return claude_.size() + codexStates_.size() + installers_.size() + approvals_.size();
}

const SettingsFileFacts::Look &SettingsFileFacts::look(const fs::path &file) {
    const auto found = looks_.find(file);
    if (found != looks_.end()) {
        return found->second;
    }
    Look look;
    look.version = files_.version(file);
    // A missing file shows its next change by appearing.
    look.settled = !look.version || !files_.changedRecently(*look.version);
    look.tooLarge = look.version && look.version->regular && look.version->size > readLimit_;
    if (look.tooLarge) {
        logUnread(file, look.version, "it is larger than " + limitText());
    }
    return looks_.emplace(file, look).first->second;
}

bool SettingsFileFacts::stillHolds(const std::vector<fs::path> &files, const std::vector<Look> &looks) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Look &now = look(files[i]);
        if (i >= looks.size() || !looks[i].settled || looks[i].version != now.version) {
            return false;
        }
    }
    return true;
}

platform::BoundedRead SettingsFileFacts::read(const fs::path &file) {
    platform::BoundedRead read = files_.read(file, readLimit_);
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

std::string SettingsFileFacts::limitText() const {
    return readLimit_ % (1u << 20) == 0 ? std::to_string(readLimit_ >> 20) + " MiB"
                                        : std::to_string(readLimit_) + " bytes";
}

void SettingsFileFacts::logUnread(const fs::path &file, const std::optional<platform::FileVersion> &version,
                                  std::string_view why) {
    const auto found = logged_.find(file);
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
    auto [entry, added] = table.try_emplace(key);
    Remembered<Facts> &remembered = entry->second;
    remembered.askedIn = scan_;
    if (!added && (remembered.derivedIn == scan_ || stillHolds(files, remembered.looks))) {
        return remembered.facts;
    }
    for (const fs::path &file : files) {
        look(file);
    }
    remembered.facts = derive();
    remembered.derivedIn = scan_;
    remembered.looks.clear();
    for (const fs::path &file : files) {
        remembered.looks.push_back(look(file));
    }
    return remembered.facts;
}

bool SettingsFileFacts::claudeTurnsHooksOff(const fs::path &file) {
    return recall(claude_, file, {file}, [&] {
        const Look &now = look(file);
        if (!now.version || now.tooLarge) {
            return false;
        }
        const platform::BoundedRead contents = read(file);
        return contents.outcome == platform::BoundedRead::Outcome::read && turnsHooksOff(contents.text);
    });
}

const std::set<std::string> &SettingsFileFacts::codexDisabledStates(const fs::path &config) {
    return recall(codexStates_, config, {config}, [&] {
        const Look &now = look(config);
        if (!now.version || now.tooLarge) {
            return std::set<std::string>{};
        }
        const platform::BoundedRead contents = read(config);
        return contents.outcome == platform::BoundedRead::Outcome::read
                   ? disabledStates(contents.text, config)
                   : std::set<std::string>{};
    });
}

AgentHookInstaller SettingsFileFacts::withinLimit(const AgentHookInstaller &installer) const {
    // The installer and the setup guide read the installer's file themselves; within this limit, not
    // the installer's own.
    AgentHookInstaller bounded = installer;
    bounded.sizeLimit = readLimit_;
    return bounded;
}

const SettingsFileFacts::InstallerState &
SettingsFileFacts::installerState(const AgentHookInstaller &installer) {
    std::vector<fs::path> files = {installer.configURL};
    if (installer.legacyConfigURL) {
        files.push_back(*installer.legacyConfigURL);
    }
    return recall(installers_, installer.configURL, files, [&] {
        if (look(installer.configURL).tooLarge) {
            return InstallerState{};
        }
        const AgentHookInstaller bounded = withinLimit(installer);
        return InstallerState{bounded.isInstalled(), bounded.ourPositions()};
    });
}

std::optional<bool> SettingsFileFacts::installed(const AgentHookInstaller &installer) {
    return installerState(installer).installed;
}

bool SettingsFileFacts::codexEntryTurnedOff(const AgentHookInstaller &installer, const fs::path &config) {
    const std::set<std::string> &disabled = codexDisabledStates(config);
    if (disabled.empty()) {
        return false;
    }
    const auto &positions = installerState(installer).positions;
    return positions && std::any_of(positions->begin(), positions->end(), [&](const auto &position) {
               return disabled.contains(AgentSetupGuide::codexStateKey(installer, position));
           });
}

bool SettingsFileFacts::codexTrusted(const AgentHookInstaller &installer, const fs::path &config,
                                     Date since) {
    const auto key = std::make_tuple(config, installer.configURL, since.secondsSince1970);
    return recall(approvals_, key, {config, installer.configURL}, [&] {
        if (look(config).tooLarge || look(installer.configURL).tooLarge) {
            return false;
        }
        return AgentSetupGuide::codexTrusted(withinLimit(installer), config, since);
    });
}

} // namespace pelimor
