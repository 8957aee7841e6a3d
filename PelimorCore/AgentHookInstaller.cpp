#include "PelimorCore/AgentHookInstaller.h"

#include "PelimorCore/CLILocator.h"
#include "PelimorCore/EditableJson.h"
#include "PelimorCore/Pelimor.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/time/SystemClock.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace pelimor {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

bool isListOfObjects(const json &value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const json &v) { return v.is_object(); });
}

/// The item's "hooks" list when the item is a group, else none.
const json *groupHooks(const json &item) {
    if (!item.is_object()) {
        return nullptr;
    }
    const auto found = item.find("hooks");
    return found != item.end() && isListOfObjects(*found) ? &*found : nullptr;
}

EditableJson *groupHooks(EditableJson &item) {
    EditableJson *hooks = item.isObject() ? item.find("hooks") : nullptr;
    return hooks != nullptr && hooks->isListOfObjects() ? hooks : nullptr;
}

const EditableJson *groupHooks(const EditableJson &item) {
    return groupHooks(const_cast<EditableJson &>(item));
}

bool isOurs(const EditableJson &entry) {
    return AgentHookInstaller::isOurs(entry.value());
}

bool among(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// Drops Pelimor's entries from `list`, but for the item `kept`. A group loses only its Pelimor
/// entries and goes only when those were all it held; items that held nothing of ours stay exactly as
/// they were written. True when anything was dropped.
bool removeOurs(EditableJson &list, const std::set<const EditableJson *> &kept) {
    std::set<const EditableJson *> emptied;
    bool removed = false;
    for (EditableJson &item : list.items()) {
        if (kept.contains(&item)) {
            continue;
        }
        if (EditableJson *inner = groupHooks(item)) {
            const bool hadHooks = !inner->items().empty();
            removed = inner->eraseItems([](const EditableJson &hook) { return isOurs(hook); }) > 0 || removed;
            if (hadHooks && inner->items().empty()) {
                emptied.insert(&item);
            }
        }
    }
    removed = list.eraseItems([&](const EditableJson &item) {
        return !kept.contains(&item) &&
               (emptied.contains(&item) || (groupHooks(item) == nullptr && isOurs(item)));
    }) > 0 || removed;
    return removed;
}

/// The first item of `list` that holds nothing but Pelimor's entries, plain or in a group: where a
/// renewed entry goes, so that every item around it keeps its index.
std::optional<std::size_t> placeOfOurs(const EditableJson &list) {
    for (std::size_t i = 0; i < list.items().size(); ++i) {
        const EditableJson &item = list.items()[i];
        const EditableJson *inner = groupHooks(item);
        if (inner == nullptr ? isOurs(item)
                             : !inner->items().empty() &&
                                   std::all_of(inner->items().begin(), inner->items().end(),
                                               [](const EditableJson &hook) { return isOurs(hook); })) {
            return i;
        }
    }
    return std::nullopt;
}

/// Removes Pelimor's entries from every member of `table` that is a list of objects, but for the
/// items `kept`. A list that this empties goes when Pelimor made it (it is one of `made`), unless it
/// is one of `refilled`, which keeps its place for the new entry; the user's own lists stay, empty or
/// not. True when anything was removed.
bool removeOursFromTable(EditableJson &table, const std::vector<std::string> &made,
                         const std::vector<std::string> &refilled = {},
                         const std::set<const EditableJson *> &kept = {}) {
    bool removed = false;
    std::set<std::string> gone;
    for (EditableJson::Member &member : table.members()) {
        if (!member.value.isListOfObjects() || !removeOurs(member.value, kept)) {
            continue;
        }
        removed = true;
        if (member.value.items().empty() && among(made, member.name) && !among(refilled, member.name)) {
            gone.insert(member.name);
        }
    }
    table.eraseMembers([&](const EditableJson::Member &member) { return gone.contains(member.name); });
    return removed;
}

/// One word of a POSIX shell command, starting at `from` after any blanks, as the shell hands it to
/// the program: blanks end it, a single-quoted stretch is taken literally and a backslash outside
/// quotes keeps the next character. Double quotes and expansions are never written by the installer
/// and are taken as plain characters, so a word using them names no file of ours. None for an
/// unterminated quote; `end` is where the word stops.
std::optional<std::string> shellWord(const std::string &command, std::size_t from,
                                     std::size_t *end = nullptr) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::size_t i = from;
    while (i < command.size() && isBlank(command[i])) {
        ++i;
    }
    std::string word;
    while (i < command.size() && !isBlank(command[i])) {
        const char c = command[i];
        if (c == '\'') {
            const std::size_t close = command.find('\'', i + 1);
            if (close == std::string::npos) {
                return std::nullopt;
            }
            word.append(command, i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '\\' && i + 1 < command.size()) {
            word += command[i + 1];
            i += 2;
        } else {
            word += c;
            ++i;
        }
    }
    if (end != nullptr) {
        *end = i;
    }
    return word;
}

std::string shellQuoted(const std::string &text) {
    // Single quotes keep every byte literal in a POSIX shell; a quote inside the text closes the
    // quoting, adds an escaped quote and reopens it.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The hook command first tests that the tool is still there, so that agents whose hooks outlive the
// application (removed, or moved away) run a silent no-op instead of failing on every event:
// "[ -x '<tool>' ] || exit 0; exec '<tool>' <arguments>".
constexpr std::string_view guardOpen = "[ -x ";
constexpr std::string_view guardClose = " ] || exit 0; exec ";

std::optional<std::string> textMember(const json &object, const std::string &key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

bool hasControlCharacter(const std::string &text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool pathExists(const fs::path &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string unchangedMessage(const std::string &fileName, const std::string &what) {
    return fileName + " " + what + ", so Pelimor left it unchanged.";
}

} // namespace

AgentHookInstaller::InstallerError AgentHookInstaller::InstallerError::notAnObject(const std::string &file) {
    return {Kind::notAnObject, unchangedMessage(file, "is not a JSON object")};
}

AgentHookInstaller::AgentHookInstaller(AgentKind agent, fs::path configURL, std::vector<std::string> events,
                                       Layout layout, json entryExtras, std::string commandKey,
                                       std::optional<fs::path> detectURL, bool namesEvent,
                                       std::optional<fs::path> legacyConfigURL, std::string hookCommandPath,
                                       std::vector<std::string> synchronousEvents)
    : agent(agent), configURL(std::move(configURL)), events(std::move(events)), layout(std::move(layout)),
      entryExtras(std::move(entryExtras)), commandKey(std::move(commandKey)), detectURL(std::move(detectURL)),
      namesEvent(namesEvent), legacyConfigURL(std::move(legacyConfigURL)),
      hookCommandPath(std::move(hookCommandPath)), synchronousEvents(std::move(synchronousEvents)) {}

std::string AgentHookInstaller::describedFile() const {
    // Claude Code, Gemini CLI and Qwen Code all keep a "settings.json": a message must say whose.
    fs::path home = (homeFolder.empty() ? Pelimor::realHomeDirectory() : homeFolder).lexically_normal();
    if (!home.has_filename()) {
        home = home.parent_path(); // written with a trailing slash
    }
    const fs::path file = configURL.lexically_normal();
    std::string shown = file.string();
    if (!home.empty() && home != "/") {
        const fs::path relative = file.lexically_relative(home);
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") {
            shown = "~/" + relative.string();
        }
    }
    return std::string(displayName(agent)) + "'s " + shown;
}

fs::path AgentHookInstaller::backupURL() const {
    fs::path backup = configURL;
    backup += ".pelimor-backup";
    return backup;
}

std::optional<AgentHookInstaller> AgentHookInstaller::legacy() const {
    if (!legacyConfigURL || *legacyConfigURL == configURL) {
        return std::nullopt;
    }
    AgentHookInstaller old(agent, *legacyConfigURL, events, Layout::grouped(), entryExtras, commandKey,
                           std::nullopt, false, std::nullopt, hookCommandPath, synchronousEvents);
    old.homeFolder = homeFolder;
    old.beforeReplace = beforeReplace;
    old.afterBackup = afterBackup;
    old.beforeSwap = beforeSwap;
    old.waitForWriter = waitForWriter;
    old.clock = clock;
    old.leases = leases;
    old.sizeLimit = sizeLimit;
    return old;
}

bool AgentHookInstaller::groups(const std::string &event) const {
    switch (layout.kind) {
    case Layout::Kind::grouped:
    case Layout::Kind::topLevel:
        return true;
    case Layout::Kind::flat:
        return false;
    case Layout::Kind::named:
        return event == "PreToolUse" || event == "PostToolUse";
    }
    return false;
}

const json *AgentHookInstaller::eventTable(const json &top) const {
    if (layout.kind == Layout::Kind::topLevel) {
        return top.is_object() ? &top : nullptr;
    }
    const std::string member = layout.kind == Layout::Kind::named ? layout.member : "hooks";
    const auto found = top.find(member);
    return found != top.end() && found->is_object() ? &*found : nullptr;
}

void AgentHookInstaller::setEventTable(json table, json &top) const {
    if (layout.kind == Layout::Kind::topLevel) {
        top = std::move(table);
    } else {
        top[layout.kind == Layout::Kind::named ? layout.member : "hooks"] = std::move(table);
    }
}

// MARK: - Entries

std::string AgentHookInstaller::command(const std::string &event) const {
    const std::string tool = shellQuoted(hookCommandPath);
    std::string line = std::string(guardOpen) + tool + std::string(guardClose) + tool + " ";
    line += rawValue(agent);
    if (namesEvent) {
        line += " " + event;
    }
    return line;
}

json AgentHookInstaller::entry(const std::string &event) const {
    json made = entryExtras.is_object() ? entryExtras : json::object();
    made[commandKey] = command(event);
    if (std::find(synchronousEvents.begin(), synchronousEvents.end(), event) != synchronousEvents.end()) {
        made.erase("async");
    }
    if (layout.kind != Layout::Kind::flat) {
        made["type"] = "command";
    }
    return made;
}

bool AgentHookInstaller::holdsOurs(const EditableJson &list) {
    if (!list.isListOfObjects()) {
        return false;
    }
    return std::any_of(list.items().begin(), list.items().end(), [](const EditableJson &item) {
        const EditableJson *inner = item.find("hooks");
        if (inner != nullptr && inner->isListOfObjects()) {
            return std::any_of(inner->items().begin(), inner->items().end(),
                               [](const EditableJson &hook) { return isOurs(hook.value()); });
        }
        return isOurs(item.value());
    });
}

bool AgentHookInstaller::isOurs(const json &entry) {
    for (const char *key : {"command", "bash"}) {
        if (const auto text = textMember(entry, key); text && hookToolPath(*text)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> AgentHookInstaller::hookToolPath(const std::string &command) {
    // Commands written before the guard start with the tool itself; guarded ones run the program
    // they test, and only when both name the same file.
    std::optional<std::string> program;
    if (command.starts_with(guardOpen)) {
        std::size_t end = 0;
        const auto tested = shellWord(command, guardOpen.size(), &end);
        if (!tested || std::string_view(command).substr(end, guardClose.size()) != guardClose) {
            return std::nullopt;
        }
        program = shellWord(command, end + guardClose.size());
        if (program != tested) {
            return std::nullopt;
        }
    } else {
        program = shellWord(command, 0);
    }
    if (!program) {
        return std::nullopt;
    }
    const std::size_t slash = program->rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(*program)
                                                             : std::string_view(*program).substr(slash + 1);
    if (name != Pelimor::hookMarker) {
        return std::nullopt;
    }
    return program;
}

// MARK: - File

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

/// A size as the messages write it: in mebibytes when it is a whole number of them.
std::string sizeText(std::size_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

/// How often an edit is redone on fresh contents when the file keeps changing under it.
constexpr int editAttempts = 4;

/// How long the installer waits for a file that another program is writing before it gives up, in
/// seconds: far longer than any agent takes to save its settings, short enough for a user waiting on
/// a button. Measured on the clock, since one look may itself take a while where it has to search
/// every process's open files for a writer.
constexpr double writerPatience = 1.5;

} // namespace

EditableJson AgentHookInstaller::parseChecked(std::string_view text) const {
    // One reader decides what is JSON, the same that keeps the text for the rewrite: strict JSON, as
    // a file with comments would lose them on rewrite, and a key written twice could keep only one
    // of its values.
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    EditableJson top;
    try {
        top = EditableJson::parse(text);
    } catch (const EditableJson::ParseError &error) {
        using Reason = EditableJson::ParseError::Reason;
        const std::string what = error.reason == Reason::duplicateKey
                                     ? "has a key written more than once in one object"
                                 : error.reason == Reason::tooDeep ? "is nested too deeply"
                                                                   : "is not valid JSON";
        throw InstallerError(InstallerError::Kind::invalidJSON, unchangedMessage(describedFile(), what));
    }
    if (!top.isObject()) {
        throw InstallerError::notAnObject(describedFile());
    }
    return top;
}

json AgentHookInstaller::load() const {
    if (!pathExists(configURL)) {
        return json::object();
    }
    const auto text = platform::readRegularFile(configURL, sizeLimit);
    if (!text) {
        throw unreadable();
    }
    return loadFrom(*text);
}

json AgentHookInstaller::loadFrom(std::string_view text) const {
    if (text.empty()) {
        return json::object();
    }
    return parseChecked(text).value();
}

void AgentHookInstaller::checkReplaceable() const {
    if (!pathExists(configURL)) {
        return;
    }
    // The atomic rename puts a new file in place of the old one: it would quietly undo the user's
    // choice to keep the file read-only, and leave the file's other names holding the old contents.
    if (!platform::modeAllowsWriting(configURL)) {
        throw InstallerError(InstallerError::Kind::readOnly,
                             unchangedMessage(describedFile(), "is read-only"));
    }
    if (const auto links = platform::hardLinkCount(configURL); links && *links > 1) {
        throw InstallerError(InstallerError::Kind::hardLinked,
                             unchangedMessage(describedFile(), "has more than one hard link"));
    }
}

AgentHookInstaller::InstallerError AgentHookInstaller::unreadable() const {
    // A file too large to read is readable: the user is told what to do about it.
    std::error_code ec;
    if (const auto size = fs::file_size(configURL, ec); !ec && size > sizeLimit) {
        return {InstallerError::Kind::tooLarge,
                unchangedMessage(describedFile(), "is larger than " + sizeText(sizeLimit))};
    }
    return {InstallerError::Kind::unreadable, "Pelimor could not read " + describedFile() + "."};
}

platform::WatchedFile AgentHookInstaller::look() const {
    try {
        return platform::WatchedFile(configURL, leases, sizeLimit);
    } catch (const platform::FileError &) {
        throw unreadable();
    }
}

namespace {

/// The file still holds `read` (none: it is still missing), as far as one look tells.
bool stillHolds(const platform::WatchedFile &file, const std::optional<std::string> &read) {
    using State = platform::WatchedFile::State;
    return read ? file.state() == State::read && file.data() == *read : file.state() == State::missing;
}

} // namespace

bool AgentHookInstaller::replace(const std::optional<std::string> &read, const EditableJson &top,
                                 bool withByteOrderMark, bool backupWanted, const AgentHookRecord *record,
                                 bool &recordWritten) const {
    checkReplaceable();
    try {
        if (configURL.has_parent_path()) {
            fs::create_directories(configURL.parent_path());
        }
        // The backup and the new file are both complete before either takes its place, so a file that
        // changed meanwhile leaves both as they were. An empty file is no copy worth keeping: the
        // backup of what it held before stays. Nor is one of nothing but what install made.
        std::optional<platform::StagedFile> backup;
        if (backupWanted && read && !read->empty()) {
            const fs::path backupFile = backupURL();
            std::error_code ec;
            if (fs::is_symlink(fs::symlink_status(backupFile, ec))) {
                fs::remove(backupFile, ec); // the copy is ours to place, never to write through a link
            }
            // The copy is as private as the file it copies.
            const auto mode = static_cast<mode_t>(fs::status(configURL).permissions() & fs::perms::mask);
            backup.emplace(backupFile, *read, mode, true);
        }
        std::string text = withByteOrderMark ? std::string(byteOrderMark) : std::string();
        text += top.document();
        if (text.size() > sizeLimit) {
            throw InstallerError(
                InstallerError::Kind::tooLarge,
                unchangedMessage(describedFile(),
                                 "would be larger than " + sizeText(sizeLimit) + " with Pelimor's hooks"));
        }
        platform::StagedFile staged(configURL, text);
        if (record != nullptr) {
            // The record goes first, so a file that holds Pelimor's additions always has it, tied to
            // the very file that is about to take its place.
            AgentHookRecord tied = *record;
            tied.tie = AgentHookRecord::tieTo(staged.temporary(), text);
            tied.write(addedURL());
            recordWritten = true;
        }

        // Writing and syncing the two copies takes a while on a busy disk, and an agent's writes
        // would wait on a lease held all that time: the file is looked at afresh only now, and from
        // here to the swap there are only renames.
        platform::WatchedFile file = look();
        if (!stillHolds(file, read)) {
            return false;
        }
        if (beforeReplace) {
            beforeReplace(configURL);
        }
        if (!file.unchanged()) {
            return false;
        }
        if (backup) {
            backup->commit(false);
            if (afterBackup) {
                afterBackup(configURL);
            }
        }
        if (beforeSwap) {
            file.steps.beforeExchange = [&] { beforeSwap(configURL); };
        }
        // The swap looks at the file a last time, after the backup is placed and right before the
        // exchange: a save made meanwhile is never replaced, not even for the moment before the swap
        // would be undone, by a file made from what was read before it. The backup then holds the
        // file as it was a moment ago, and the next attempt copies it afresh.
        return file.replaceWith(staged); // syncs the folder, the backup's rename with it
    } catch (const platform::FileError &error) {
        throw InstallerError(InstallerError::Kind::writeFailed,
                             "Pelimor could not write " + describedFile() + ": " + error.what() + ".");
    } catch (const fs::filesystem_error &error) {
        throw InstallerError(InstallerError::Kind::writeFailed, "Pelimor could not write " + describedFile() +
                                                                    ": " + error.code().message() + ".");
    }
}

bool AgentHookInstaller::remove(const std::string &read) const {
    checkReplaceable();
    platform::WatchedFile file = look();
    if (!stillHolds(file, read)) {
        return false;
    }
    if (beforeReplace) {
        beforeReplace(configURL);
    }
    if (beforeSwap) {
        file.steps.beforeExchange = [&] { beforeSwap(configURL); };
    }
    try {
        return file.remove(); // after a last look at the file, right before it goes
    } catch (const platform::FileError &error) {
        throw InstallerError(InstallerError::Kind::writeFailed,
                             "Pelimor could not delete " + describedFile() + ": " + error.what() + ".");
    }
}

void AgentHookInstaller::waitFor(std::optional<double> &since, InstallerError::Kind kind) const {
    const double now = clock ? clock() : platform::monotonicNow();
    if (!since) {
        since = now;
    } else if (now - *since >= writerPatience) {
        throw InstallerError(
            kind, unchangedMessage(describedFile(), kind == InstallerError::Kind::inUse
                                                        ? "is open for writing in another program"
                                                        : "kept changing while Pelimor was writing it"));
    }
    if (waitForWriter) {
        waitForWriter();
    } else {
        platform::pauseForWriter();
    }
}

void AgentHookInstaller::edit(const Change &change) const {
    // An agent or an editor may save the file while Pelimor works on it; replacing it then would
    // throw their save away. So the file is taken only while nobody is writing it, the change is made
    // on what was read, and the file is replaced only while it is still that file with those contents
    // (see `platform::WatchedFile`); otherwise the change is made again on the new contents.
    bool recordPresent = false;
    const std::optional<AgentHookRecord> recorded = AgentHookRecord::read(addedURL(), recordPresent);
    std::optional<std::string> lastLook; // what the previous look found, to tell a file being saved
    std::optional<double> waitingSince;
    bool recordWritten = false;
    try {
        for (int attempt = 0; attempt < editAttempts;) {
            std::optional<platform::WatchedFile> file;
            try {
                file.emplace(configURL, leases, sizeLimit);
            } catch (const platform::FileError &) {
                throw unreadable();
            }
            using State = platform::WatchedFile::State;
            if (file->state() == State::busy) {
                waitFor(waitingSince, InstallerError::Kind::inUse);
                continue;
            }
            const bool existed = file->state() == State::read;
            const std::string data = existed ? file->data() : std::string();
            // A save in place empties the file before it writes it: an empty file, or one shorter than
            // a moment ago, counts only once a second look finds it just the same.
            if (existed && (data.empty() || (lastLook && data.size() < lastLook->size())) &&
                lastLook != data) {
                lastLook = data;
                waitFor(waitingSince, InstallerError::Kind::changedMeanwhile);
                continue;
            }
            lastLook = existed ? std::optional(data) : std::nullopt;

            EditableJson top = EditableJson::object();
            if (!data.empty()) {
                try {
                    top = parseChecked(data);
                } catch (const InstallerError &) {
                    // Half of a save is no reason to refuse: only a file that holds still is judged.
                    if (file->unchanged()) {
                        throw;
                    }
                    ++attempt;
                    continue;
                }
            }
            // Looked at while the file is held open, so that its numbers are still that file's.
            const auto mark = AgentHookRecord::FileMark::of(file->target(), file->device(), file->inode());
            // Given back before the slow part, the writing of the new contents (see `replace`).
            const bool stillAsRead = file->unchanged();
            file.reset();
            if (!stillAsRead) {
                ++attempt;
                continue;
            }
            // A record that is not this file's claims nothing: only Pelimor's entries are then its own.
            const AgentHookRecord before =
                recorded && existed && recorded->believed(shape(), data, mark, top, backupURL())
                    ? *recorded
                    : AgentHookRecord{};
            AgentHookRecord after = before;
            const Edit edit = change(top, existed, before, after);
            switch (edit) {
            case Edit::none:
                if (recordPresent) {
                    AgentHookRecord{}.write(
                        addedURL()); // nothing of Pelimor's is left for a record to speak of
                }
                return;
            case Edit::write:
            case Edit::writeOwnOnly:
                if (replace(existed ? std::optional(data) : std::nullopt, top,
                            data.starts_with(byteOrderMark), edit == Edit::write,
                            after.empty() ? nullptr : &after, recordWritten)) {
                    if (after.empty() && (recordPresent || recordWritten)) {
                        AgentHookRecord{}.write(addedURL());
                    }
                    return;
                }
                break;
            case Edit::remove:
                if (remove(data)) {
                    AgentHookRecord{}.write(addedURL());
                    forgetOwnBackup(before);
                    return;
                }
                break;
            }
            ++attempt;
        }
        throw InstallerError(InstallerError::Kind::changedMeanwhile,
                             unchangedMessage(describedFile(), "kept changing while Pelimor was writing it"));
    } catch (...) {
        if (recordWritten) {
            // The file is as it was, and so is the record; what did not read as one goes.
            recorded.value_or(AgentHookRecord{}).write(addedURL());
        }
        throw;
    }
}

void AgentHookInstaller::save(const json &object) const {
    const EditableJson top = EditableJson::from(object);
    edit([&](EditableJson &current, bool, const AgentHookRecord &, AgentHookRecord &) {
        current = top;
        return Edit::write;
    });
}

// MARK: - What install added

fs::path AgentHookInstaller::addedURL() const {
    fs::path record = configURL;
    record += ".pelimor-added";
    return record;
}

AgentHookRecord::Shape AgentHookInstaller::shape() const {
    return {layout.kind == Layout::Kind::topLevel ? std::string()
            : layout.kind == Layout::Kind::named  ? layout.member
                                                  : std::string("hooks"),
            layout.kind == Layout::Kind::flat};
}

EditableJson *AgentHookInstaller::table(EditableJson &top) const {
    EditableJson *found = &top;
    if (layout.kind != Layout::Kind::topLevel) {
        found = top.find(layout.kind == Layout::Kind::named ? layout.member : "hooks");
    }
    return found != nullptr && found->isObject() ? found : nullptr;
}

const EditableJson *AgentHookInstaller::table(const EditableJson &top) const {
    return table(const_cast<EditableJson &>(top));
}

bool AgentHookInstaller::takeBack(EditableJson &top, const AgentHookRecord &added) const {
    EditableJson *eventsTable = table(top);
    if (eventsTable == nullptr || !removeOursFromTable(*eventsTable, added.events)) {
        return false;
    }
    // What install added goes once it holds nothing more; what the user had stays, empty or not,
    // and laid out as the user had it.
    eventsTable->eraseMembers([&](const EditableJson::Member &member) {
        return member.value.isArray() && member.value.items().empty() && among(added.events, member.name);
    });
    const auto restoreSpace = [&](std::string_view name, EditableJson &container) {
        if (const std::string *space = added.spaceOf(name); space != nullptr && container.spaceWithin()) {
            container.setSpaceWithin(*space);
        }
    };
    for (auto &member : eventsTable->members()) {
        restoreSpace(member.name, member.value);
    }
    restoreSpace("", *eventsTable);
    if (layout.kind != Layout::Kind::topLevel && added.table && eventsTable->members().empty()) {
        top.erase(layout.kind == Layout::Kind::named ? layout.member : "hooks");
    }
    if (const EditableJson *version = top.find("version");
        added.version && version != nullptr && version->text() == "1") {
        top.erase("version");
    }
    restoreSpace(".", top);
    return true;
}

void AgentHookInstaller::forgetOwnBackup(const AgentHookRecord &added) const {
    // The backup of a file install made, taken when install ran again, holds nothing of the user's.
    if (!added.file) {
        return;
    }
    std::optional<EditableJson> top = AgentHookRecord::readBackup(backupURL());
    if (top && takeBack(*top, added) && top->members().empty()) {
        std::error_code ec;
        fs::remove(backupURL(), ec);
    }
}

// MARK: - Install and uninstall

void AgentHookInstaller::install() const {
    if (hasControlCharacter(hookCommandPath)) {
        throw InstallerError(InstallerError::Kind::unsafeToolPath,
                             "The hook tool's path contains a control character, so Pelimor left " +
                                 describedFile() + " unchanged.");
    }
    edit([this](EditableJson &top, bool existed, const AgentHookRecord &before, AgentHookRecord &after) {
        // A file that is nothing but what install made needs no backup copy: there is nothing of the
        // user's in it to keep.
        EditableJson taken = top;
        const bool ownOnly = existed && before.file && takeBack(taken, before) && taken.members().empty();
        after = {};
        after.file = !existed || before.file;
        // Taken before the table or "version" go into a file the user has empty.
        const std::optional<std::string> topSpace = top.spaceWithin();
        EditableJson *eventsTable = &top;
        if (layout.kind != Layout::Kind::topLevel) {
            const std::string member = layout.kind == Layout::Kind::named ? layout.member : "hooks";
            eventsTable = top.find(member);
            if (eventsTable == nullptr) {
                top.set(member, EditableJson::object());
                eventsTable = top.find(member);
                after.table = true;
            } else if (!eventsTable->isObject()) {
                throw InstallerError(
                    InstallerError::Kind::unexpectedShape,
                    unchangedMessage(describedFile(),
                                     "has a \"" + member + "\" member that is not a JSON object"));
            } else {
                after.table = before.table;
            }
        }
        for (const std::string &event : this->events) {
            if (const EditableJson *found = eventsTable->find(event);
                found != nullptr && !found->isListOfObjects()) {
                throw InstallerError(
                    InstallerError::Kind::unexpectedShape,
                    unchangedMessage(describedFile(),
                                     "has \"" + event + "\" hooks that are not a list of objects"));
            }
        }
        std::vector<std::string> had;
        for (const auto &member : eventsTable->members()) {
            had.push_back(member.name);
        }
        // The white space inside the table and lists the user has empty, which Pelimor's entries are
        // about to fill. One that was recorded before stays: the container holds Pelimor's entries
        // since then, or is emptied of them just now, and tells no more of how the user had it.
        after.spaces = before.spaces;
        const auto keepSpace = [&](const std::string &name, const std::optional<std::string> &space) {
            if (space && !space->empty() && before.spaceOf(name) == nullptr) {
                after.spaces.emplace_back(name, *space);
            }
        };
        keepSpace(".", topSpace);
        keepSpace("", eventsTable->spaceWithin());
        for (const std::string &event : this->events) {
            if (const EditableJson *found = eventsTable->find(event)) {
                keepSpace(event, found->spaceWithin());
            }
        }
        std::sort(after.spaces.begin(), after.spaces.end());

        // An event keeps its place in the table, and Pelimor's entry its place in the event's list,
        // while the entry is renewed, so a repeated install changes nothing but the entries, and
        // the items around it keep their indices (by which Codex remembers the user's approval of
        // each hook). A new entry goes after the user's: the agents run an event's hooks in order,
        // and the user's own come first, as they were.
        const auto made = [&](const std::string &event) {
            return EditableJson::from(groups(event) ? json{{"hooks", json::array({entry(event)})}}
                                                    : entry(event));
        };
        std::set<const EditableJson *> renewed;
        std::set<std::string> renewedEvents;
        for (const std::string &event : this->events) {
            EditableJson *found = eventsTable->find(event);
            if (const auto place = found != nullptr ? placeOfOurs(*found) : std::nullopt) {
                found->replace(*place, made(event));
                renewed.insert(&found->items()[*place]);
                renewedEvents.insert(event);
            }
        }
        removeOursFromTable(*eventsTable, before.events, this->events, renewed);
        for (const std::string &event : this->events) {
            if (renewedEvents.contains(event)) {
                continue;
            }
            if (EditableJson *found = eventsTable->find(event)) {
                found->insert(found->items().size(), made(event)); // the user's items keep their text
            } else {
                EditableJson list = EditableJson::array();
                list.insert(0, made(event));
                eventsTable->set(event, std::move(list));
            }
        }
        // A list install made stays claimed only while it holds Pelimor's entry: one no longer hooked
        // that still holds the user's own is theirs now.
        for (const auto &member : eventsTable->members()) {
            if ((!among(had, member.name) || among(before.events, member.name)) && holdsOurs(member.value)) {
                after.events.push_back(member.name);
            }
        }
        if (layout.kind == Layout::Kind::flat) {
            if (top.find("version") == nullptr) {
                top.set("version", EditableJson::from(1));
                after.version = true;
            } else {
                after.version = before.version;
            }
        }
        return ownOnly ? Edit::writeOwnOnly : Edit::write;
    });

    if (const auto old = legacy(); old && old->isInstalled()) {
        try {
            old->uninstall();
        } catch (...) {
            // The new file is written; a stale entry left in the old one only costs a duplicate event.
        }
    }
}

void AgentHookInstaller::uninstall() const {
    if (const auto old = legacy(); old && old->isInstalled()) {
        old->uninstall();
    }
    edit([this](EditableJson &top, bool, const AgentHookRecord &before, AgentHookRecord &after) {
        after = {};
        // Nothing of ours: the file stays exactly as its owner wrote it, with no backup either.
        if (!takeBack(top, before)) {
            return Edit::none;
        }
        if (before.file && top.members().empty()) {
            std::error_code ec;
            // Deleting a link would leave our entries in its target; the target is emptied instead.
            return fs::is_symlink(fs::symlink_status(configURL, ec)) ? Edit::write : Edit::remove;
        }
        return Edit::write;
    });
}

// MARK: - Status

std::vector<AgentHookInstaller::FoundHook> AgentHookInstaller::ourHooks() const {
    json top;
    try {
        top = load();
    } catch (...) {
        return {};
    }
    return ourHooks(top);
}

std::vector<AgentHookInstaller::FoundHook> AgentHookInstaller::ourHooks(const json &top) const {
    std::vector<FoundHook> found;
    const json *table = eventTable(top);
    if (table == nullptr) {
        return found;
    }
    for (const auto &[event, list] : table->items()) {
        if (!isListOfObjects(list)) {
            continue;
        }
        for (const json &item : list) {
            if (const json *inner = groupHooks(item)) {
                for (const json &hook : *inner) {
                    if (isOurs(hook)) {
                        found.push_back(
                            {event, textMember(hook, commandKey), groups(event), hook.contains("async")});
                    }
                }
            } else if (isOurs(item)) {
                found.push_back(
                    {event, textMember(item, commandKey), !groups(event), item.contains("async")});
            }
        }
    }
    return found;
}

bool AgentHookInstaller::namesOurs(const json &top) const {
    return !ourHooks(top).empty();
}

bool AgentHookInstaller::isInstalled() const {
    if (!ourHooks().empty()) {
        return true;
    }
    const auto old = legacy();
    return old && old->isInstalled();
}

bool AgentHookInstaller::isCurrent() const {
    if (const auto old = legacy(); old && old->isInstalled()) {
        return false;
    }
    const auto hooks = ourHooks();
    std::set<std::string> foundEvents;
    for (const auto &hook : hooks) {
        foundEvents.insert(hook.event);
    }
    if (foundEvents != std::set<std::string>(events.begin(), events.end()) || hooks.size() != events.size()) {
        return false;
    }
    return std::all_of(hooks.begin(), hooks.end(), [this](const FoundHook &hook) {
        // A background entry for an event the agent only delivers in the foreground would lose
        // that event, so an entry written before the event was made foreground is rewritten.
        const bool synchronous = std::find(synchronousEvents.begin(), synchronousEvents.end(), hook.event) !=
                                 synchronousEvents.end();
        return hook.shapeOK && hook.command && *hook.command == command(hook.event) &&
               !(synchronous && hook.async);
    });
}

bool AgentHookInstaller::otherCopyIsLive() const {
    for (const auto &hook : ourHooks()) {
        if (!hook.command) {
            continue;
        }
        const auto path = hookToolPath(*hook.command);
        if (path && *path != hookCommandPath && platform::isExecutableFile(*path)) {
            return true;
        }
    }
    const auto old = legacy();
    return old && old->otherCopyIsLive();
}

std::vector<std::string> AgentHookInstaller::hookTools() const {
    std::set<std::string> tools;
    for (const auto &hook : ourHooks()) {
        if (const auto path = hook.command ? hookToolPath(*hook.command) : std::nullopt) {
            tools.insert(*path);
        }
    }
    if (const auto old = legacy()) {
        for (std::string &tool : old->hookTools()) {
            tools.insert(std::move(tool));
        }
    }
    return {tools.begin(), tools.end()};
}

bool AgentHookInstaller::hasOtherHooks() const {
    json top;
    try {
        top = load();
    } catch (...) {
        return false;
    }
    const json *table = eventTable(top);
    if (table == nullptr) {
        return false;
    }
    for (const auto &list : *table) {
        if (!isListOfObjects(list)) {
            continue;
        }
        for (const json &item : list) {
            if (const json *inner = groupHooks(item)) {
                if (std::any_of(inner->begin(), inner->end(),
                                [](const json &hook) { return !isOurs(hook); })) {
                    return true;
                }
            } else if (!isOurs(item)) {
                return true;
            }
        }
    }
    return false;
}

std::vector<AgentHookInstaller::Position> AgentHookInstaller::ourPositions() const {
    json top;
    try {
        top = load();
    } catch (...) {
        return {};
    }
    return ourPositions(top);
}

std::vector<AgentHookInstaller::Position> AgentHookInstaller::ourPositions(const json &top) const {
    std::vector<Position> positions;
    const json *table = eventTable(top);
    if (table == nullptr) {
        return positions;
    }
    for (const std::string &event : events) {
        const auto list = table->find(event);
        if (list == table->end() || !isListOfObjects(*list)) {
            continue;
        }
        for (std::size_t group = 0; group < list->size(); ++group) {
            const json &item = (*list)[group];
            if (const json *inner = groupHooks(item)) {
                for (std::size_t hook = 0; hook < inner->size(); ++hook) {
                    if (isOurs((*inner)[hook])) {
                        positions.push_back({event, static_cast<int>(group), static_cast<int>(hook)});
                    }
                }
            } else if (isOurs(item)) {
                positions.push_back({event, static_cast<int>(group), 0});
            }
        }
    }
    return positions;
}

} // namespace pelimor
