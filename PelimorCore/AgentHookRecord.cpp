#include "PelimorCore/AgentHookRecord.h"

#include "PelimorCore/AgentHookInstaller.h"
#include "platform/crypto/Sha256.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/fs/LinkFreeRead.h"

#include <algorithm>
#include <fcntl.h>
#include <nlohmann/json.hpp>

namespace pelimor {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

/// The SHA-256 digest of `text` in hexadecimal; none when the crypto library cannot be had, which
/// leaves a record that only the file's birth time can tie.
std::optional<std::string> digestOf(std::string_view text) {
    try {
        return platform::sha256Hex(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

/// Some list of `table` holds one of Pelimor's entries.
bool tableHoldsOurs(const EditableJson &table) {
    return std::any_of(
        table.members().begin(), table.members().end(),
        [](const EditableJson::Member &member) { return AgentHookInstaller::holdsOurs(member.value); });
}

} // namespace

std::optional<AgentHookRecord::FileMark> AgentHookRecord::FileMark::of(const fs::path &path) {
    const auto identity = platform::fileIdentity(path);
    if (!identity) {
        return std::nullopt;
    }
    return FileMark{identity->device, identity->inode, identity->born};
}

AgentHookRecord::FileMark AgentHookRecord::FileMark::of(const fs::path &path, dev_t device, ino_t inode) {
    if (auto mark = of(path); mark && mark->device == device && mark->inode == inode) {
        return *mark;
    }
    return {device, inode, std::nullopt};
}

std::optional<AgentHookRecord> AgentHookRecord::read(const fs::path &at, bool &present) {
    // Never through a link: what it leads to is no record of ours, whatever it says.
    const platform::LinkFreeRead read = platform::readWithoutFollowing(at, sizeLimit);
    present = read.outcome != platform::LinkFreeRead::Outcome::missing;
    if (read.outcome != platform::LinkFreeRead::Outcome::read) {
        return std::nullopt;
    }
    const json record = json::parse(read.data, nullptr, false);
    if (!record.is_object()) {
        return std::nullopt;
    }
    // Every member it has must be of the kind install writes; a record unlike ours is not ours.
    AgentHookRecord added;
    for (const auto &[name, flag] : {std::pair{"file", &added.file}, std::pair{"table", &added.table},
                                     std::pair{"version", &added.version}}) {
        if (const auto found = record.find(name); found != record.end()) {
            if (!found->is_boolean()) {
                return std::nullopt;
            }
            *flag = found->get<bool>();
        }
    }
    if (const auto events = record.find("events"); events != record.end()) {
        if (!events->is_array()) {
            return std::nullopt;
        }
        for (const json &event : *events) {
            if (!event.is_string()) {
                return std::nullopt;
            }
            added.events.push_back(event.get<std::string>());
        }
    }
    if (const auto spaces = record.find("spaces"); spaces != record.end()) {
        if (!spaces->is_object()) {
            return std::nullopt;
        }
        for (const auto &[name, space] : spaces->items()) {
            // Nothing but white space is ever put into the user's file from here.
            if (!space.is_string() ||
                space.get_ref<const std::string &>().find_first_not_of(" \t\r\n") != std::string::npos) {
                return std::nullopt;
            }
            added.spaces.emplace_back(name, space.get<std::string>());
        }
    }
    if (const auto tie = record.find("for"); tie != record.end()) {
        if (!tie->is_object() || !tie->value("device", json()).is_number_unsigned() ||
            !tie->value("inode", json()).is_number_unsigned() || !tie->value("sha256", json()).is_string()) {
            return std::nullopt;
        }
        FileMark file{static_cast<dev_t>(tie->at("device").get<std::uint64_t>()),
                      static_cast<ino_t>(tie->at("inode").get<std::uint64_t>()), std::nullopt};
        if (const auto born = tie->find("born"); born != tie->end()) {
            if (!born->is_array() || born->size() != 2 || !(*born)[0].is_number_integer() ||
                !(*born)[1].is_number_unsigned()) {
                return std::nullopt;
            }
            file.born = std::pair{(*born)[0].get<std::int64_t>(), (*born)[1].get<std::uint32_t>()};
        }
        added.tie = Tie{file, tie->at("sha256").get<std::string>()};
    }
    return added;
}

const std::string *AgentHookRecord::spaceOf(std::string_view name) const {
    for (const auto &[container, space] : spaces) {
        if (container == name) {
            return &space;
        }
    }
    return nullptr;
}

void AgentHookRecord::write(const fs::path &at) const {
    std::error_code ec;
    if (empty()) {
        fs::remove(at, ec); // a link goes, not what it leads to
        return;
    }
    if (fs::is_symlink(fs::symlink_status(at, ec))) {
        fs::remove(at, ec); // ours to place, never to write through a link
    }
    if (at.has_parent_path()) {
        fs::create_directories(at.parent_path(), ec); // the file it speaks of is written next
    }
    json text = json::object();
    if (file) {
        text["file"] = true;
    }
    if (table) {
        text["table"] = true;
    }
    if (version) {
        text["version"] = true;
    }
    if (!events.empty()) {
        text["events"] = events;
    }
    if (!spaces.empty()) {
        text["spaces"] = json::object();
        for (const auto &[name, space] : spaces) {
            text["spaces"][name] = space;
        }
    }
    if (tie) {
        // "device" and "inode" stay for the versions that read no birth time.
        text["for"] = {{"device", static_cast<std::uint64_t>(tie->file.device)},
                       {"inode", static_cast<std::uint64_t>(tie->file.inode)},
                       {"sha256", tie->sha256}};
        if (tie->file.born) {
            text["for"]["born"] = json::array({tie->file.born->first, tie->file.born->second});
        }
    }
    try {
        platform::StagedFile(at, text.dump(2) + "\n", 0600, true).commit();
    } catch (const platform::FileError &) {
    }
}

AgentHookRecord::Tie AgentHookRecord::tieTo(const fs::path &staged, std::string_view text) {
    return {FileMark::of(staged).value_or(FileMark{}), digestOf(text).value_or("")};
}

const EditableJson *AgentHookRecord::tableOf(const Shape &shape, const EditableJson &top) {
    const EditableJson *found = shape.tableMember.empty() ? &top : top.find(shape.tableMember);
    return found != nullptr && found->isObject() ? found : nullptr;
}

std::optional<EditableJson> AgentHookRecord::readBackup(const fs::path &backup) {
    const platform::LinkFreeRead read = platform::readWithoutFollowing(backup, backupLimit);
    if (read.outcome != platform::LinkFreeRead::Outcome::read) {
        return std::nullopt;
    }
    std::string_view text = read.data;
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    try {
        EditableJson found = EditableJson::parse(text);
        return found.isObject() ? std::optional(std::move(found)) : std::nullopt;
    } catch (const EditableJson::ParseError &) {
        return std::nullopt;
    }
}

bool AgentHookRecord::believed(const Shape &shape, const std::string &data, const FileMark &mark,
                               const EditableJson &top, const fs::path &backup) const {
    // Every claim must hold of the file as it is.
    const EditableJson *eventsTable = tableOf(shape, top);
    if (eventsTable == nullptr || !tableHoldsOurs(*eventsTable)) {
        return false;
    }
    for (const std::string &event : events) {
        const EditableJson *list = eventsTable->find(event);
        if (list == nullptr || !AgentHookInstaller::holdsOurs(*list)) {
            return false;
        }
    }
    if ((table && shape.tableMember.empty()) ||
        (version && (!shape.hasVersion || top.find("version") == nullptr))) {
        return false;
    }
    // And it must be this file's: the file install left, still there (saved in place since, say), or
    // another holding just what install wrote. The numbers alone tell nothing: a file written anew
    // at the name may take them.
    if (tie) {
        const FileMark &left = tie->file;
        if (left.born && mark.born && left == mark) {
            return true;
        }
        return !tie->sha256.empty() && digestOf(data) == tie->sha256;
    }
    // A record written before records were tied: the backup copy must be the file as that install
    // found it (nothing of Pelimor's in it) and hold none of what the record says install made. With
    // no such copy, nothing but the record's own word says what was Pelimor's.
    const std::optional<EditableJson> found = readBackup(backup);
    if (!found) {
        return false;
    }
    const EditableJson *foundTable = tableOf(shape, *found);
    if (foundTable != nullptr && tableHoldsOurs(*foundTable)) {
        return false; // a copy of an earlier install's file tells nothing of what the user had
    }
    if (file || (table && found->find(shape.tableMember) != nullptr) ||
        (version && found->find("version") != nullptr)) {
        return false;
    }
    return std::none_of(events.begin(), events.end(), [&](const std::string &event) {
        return foundTable != nullptr && foundTable->find(event) != nullptr;
    });
}

} // namespace pelimor
