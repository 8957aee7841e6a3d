#include "PelimorCore/AgentHookInstaller.h"

#include "PelimorCore/CLILocator.h"
#include "PelimorCore/EditableJson.h"
#include "PelimorCore/Pelimor.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace pelimor {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

/// Deepest nesting of objects and lists that a configuration file may have.
constexpr int maximumDepth = 512;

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

bool isOurs(const EditableJson &entry) {
    return AgentHookInstaller::isOurs(entry.value());
}

/// Drops Pelimor's entries from `list`. A group loses only its Pelimor entries and goes only when
/// those were all it held; items that held nothing of ours stay exactly as they were written. True
/// when anything was dropped.
bool removeOurs(EditableJson &list) {
    std::vector<EditableJson> kept;
    bool removed = false;
    for (EditableJson &item : list.items()) {
        if (EditableJson *inner = groupHooks(item)) {
            auto &hooks = inner->items();
            const auto before = hooks.size();
            std::erase_if(hooks, [](const EditableJson &hook) { return isOurs(hook); });
            removed = removed || hooks.size() != before;
            if (!hooks.empty() || before == 0) {
                kept.push_back(std::move(item));
            }
        } else if (isOurs(item)) {
            removed = true;
        } else {
            kept.push_back(std::move(item));
        }
    }
    list.items() = std::move(kept);
    return removed;
}

/// Removes Pelimor's entries from every member of `table` that is a list of objects. A list that
/// this empties goes, unless it is one of `refilled`, which keeps its place for the new entry; one
/// that was empty already is another tool's business and stays. True when anything was removed.
bool removeOursFromTable(EditableJson &table, const std::vector<std::string> &refilled = {}) {
    bool removed = false;
    auto &members = table.members();
    for (auto it = members.begin(); it != members.end();) {
        if (!it->value.isListOfObjects() || !removeOurs(it->value)) {
            ++it;
            continue;
        }
        removed = true;
        if (it->value.items().empty() &&
            std::find(refilled.begin(), refilled.end(), it->name) == refilled.end()) {
            it = members.erase(it);
        } else {
            ++it;
        }
    }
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

/// Reads a file through once without building it, for what a rewrite could not keep: a key written
/// twice in one object, of which only one would survive. Numbers need no such care: the rewrite
/// keeps each one as it was written.
class ExactRewriteCheck {
public:
    std::optional<std::string> problem;
    bool syntaxError = false;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const std::string &) { return true; }
    bool string(std::string &) { return true; }
    bool binary(json::binary_t &) { return true; }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string &name) {
        if (!open_.back().insert(name).second) {
            problem = "has a key written more than once in one object";
            return false;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        syntaxError = true;
        return false;
    }

private:
    bool open(bool object) {
        if (open_.size() >= static_cast<std::size_t>(maximumDepth)) {
            problem = "is nested too deeply";
            return false;
        }
        open_.emplace_back();
        (void)object; // only objects receive keys; an array's set stays empty
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
    std::vector<std::set<std::string>> open_;
};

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

/// How often an edit is redone on fresh contents when the file keeps changing under it.
constexpr int editAttempts = 4;

} // namespace

json AgentHookInstaller::parseChecked(std::string_view text) const {
    // Copying and writing a value recurse once per level, so a file nested deeper than any agent's
    // settings could be would overflow the stack; it is refused like any other unreadable file.
    const json::parser_callback_t limitDepth = [this](int depth, json::parse_event_t event, json &) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= maximumDepth) {
            throw InstallerError(InstallerError::Kind::invalidJSON,
                                 unchangedMessage(describedFile(), "is nested too deeply"));
        }
        return true;
    };
    ExactRewriteCheck check;
    try {
        json::sax_parse(text, &check, json::input_format_t::json, true, false);
    } catch (const json::exception &) {
        check.syntaxError = true;
    }
    if (check.problem) {
        throw InstallerError(InstallerError::Kind::invalidJSON,
                             unchangedMessage(describedFile(), *check.problem));
    }
    if (check.syntaxError) {
        throw InstallerError(InstallerError::Kind::invalidJSON,
                             unchangedMessage(describedFile(), "is not valid JSON"));
    }
    json top;
    try {
        // Strict JSON: a file with comments would lose them on rewrite, so it is refused instead.
        top = json::parse(text, limitDepth, true, false);
    } catch (const json::exception &) {
        // Syntax errors and numbers too large to hold alike.
        throw InstallerError(InstallerError::Kind::invalidJSON,
                             unchangedMessage(describedFile(), "is not valid JSON"));
    }
    if (!top.is_object()) {
        throw InstallerError::notAnObject(describedFile());
    }
    return top;
}

AgentHookInstaller::Contents AgentHookInstaller::read() const {
    Contents contents;
    if (!pathExists(configURL)) {
        return contents;
    }
    contents.snapshot = platform::readFileSnapshot(configURL);
    if (!contents.snapshot) {
        throw InstallerError(InstallerError::Kind::unreadable,
                             "Pelimor could not read " + describedFile() + ".");
    }
    std::string_view text = contents.snapshot->data;
    if (text.empty()) {
        return contents;
    }
    parseChecked(text);
    if (text.starts_with(byteOrderMark)) {
        contents.byteOrderMark = true;
        text.remove_prefix(byteOrderMark.size());
    }
    contents.top = EditableJson::parse(text);
    return contents;
}

json AgentHookInstaller::load() const {
    if (!pathExists(configURL)) {
        return json::object();
    }
    const auto text = platform::readRegularFile(configURL);
    if (!text) {
        throw InstallerError(InstallerError::Kind::unreadable,
                             "Pelimor could not read " + describedFile() + ".");
    }
    if (text->empty()) {
        return json::object();
    }
    return parseChecked(*text);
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

bool AgentHookInstaller::stillAsRead(const Contents &read) const {
    if (!read.snapshot) {
        return !pathExists(configURL);
    }
    // The same file (not a new one renamed into place) holding the same bytes.
    return platform::readFileSnapshot(configURL) == read.snapshot;
}

bool AgentHookInstaller::replace(const Contents &read, const EditableJson &top) const {
    checkReplaceable();
    try {
        if (configURL.has_parent_path()) {
            fs::create_directories(configURL.parent_path());
        }
        // The backup and the new file are both complete before either takes its place, so a file that
        // changed meanwhile leaves both as they were.
        std::optional<platform::StagedFile> backup;
        if (read.snapshot) {
            const fs::path backupFile = backupURL();
            std::error_code ec;
            if (fs::is_symlink(fs::symlink_status(backupFile, ec))) {
                fs::remove(backupFile, ec); // the copy is ours to place, never to write through a link
            }
            // The copy is as private as the file it copies.
            const auto mode = static_cast<mode_t>(fs::status(configURL).permissions() & fs::perms::mask);
            backup.emplace(backupFile, read.snapshot->data, mode, true);
        }
        std::string text = read.byteOrderMark ? std::string(byteOrderMark) : std::string();
        text += top.dump() + "\n";
        platform::StagedFile staged(configURL, text);
        if (beforeReplace) {
            beforeReplace(configURL);
        }
        if (!stillAsRead(read)) {
            return false;
        }
        if (backup) {
            // Placing the copy syncs its folder, which can take a while on a busy disk: the file is
            // looked at again right before it is replaced. Should it have changed by then, the copy
            // holds the file as it was a moment ago, and the next attempt copies it afresh.
            backup->commit();
            if (!stillAsRead(read)) {
                return false;
            }
        }
        staged.commit();
    } catch (const platform::FileError &error) {
        throw InstallerError(InstallerError::Kind::writeFailed,
                             "Pelimor could not write " + describedFile() + ": " + error.what() + ".");
    } catch (const fs::filesystem_error &error) {
        throw InstallerError(InstallerError::Kind::writeFailed, "Pelimor could not write " + describedFile() +
                                                                    ": " + error.code().message() + ".");
    }
    return true;
}

bool AgentHookInstaller::remove(const Contents &read) const {
    checkReplaceable();
    if (beforeReplace) {
        beforeReplace(configURL);
    }
    if (!stillAsRead(read)) {
        return false;
    }
    std::error_code ec;
    fs::remove(configURL, ec);
    if (ec) {
        throw InstallerError(InstallerError::Kind::writeFailed,
                             "Pelimor could not delete " + describedFile() + ": " + ec.message() + ".");
    }
    return true;
}

void AgentHookInstaller::edit(const std::function<Edit(EditableJson &top)> &change) const {
    // An agent or an editor may save the file while Pelimor works on it; replacing it then would
    // throw their save away. So the change is made on what was read, and the file is replaced only
    // while it is still that file with those contents; otherwise the change is made again on the
    // new contents.
    for (int attempt = 0; attempt < editAttempts; ++attempt) {
        const Contents before = read();
        EditableJson top = before.top;
        switch (change(top)) {
        case Edit::none:
            return;
        case Edit::write:
            if (replace(before, top)) {
                return;
            }
            break;
        case Edit::remove:
            if (remove(before)) {
                return;
            }
            break;
        }
    }
    throw InstallerError(InstallerError::Kind::changedMeanwhile,
                         unchangedMessage(describedFile(), "kept changing while Pelimor was writing it"));
}

void AgentHookInstaller::save(const json &object) const {
    const EditableJson top = EditableJson::from(object);
    edit([&](EditableJson &current) {
        current = top;
        return Edit::write;
    });
}

// MARK: - Install and uninstall

void AgentHookInstaller::install() const {
    if (hasControlCharacter(hookCommandPath)) {
        throw InstallerError(InstallerError::Kind::unsafeToolPath,
                             "The hook tool's path contains a control character, so Pelimor left " +
                                 describedFile() + " unchanged.");
    }
    edit([this](EditableJson &top) {
        EditableJson *table = &top;
        if (layout.kind != Layout::Kind::topLevel) {
            const std::string member = layout.kind == Layout::Kind::named ? layout.member : "hooks";
            table = top.find(member);
            if (table == nullptr) {
                top.set(member, EditableJson::object());
                table = top.find(member);
            } else if (!table->isObject()) {
                throw InstallerError(
                    InstallerError::Kind::unexpectedShape,
                    unchangedMessage(describedFile(),
                                     "has a \"" + member + "\" member that is not a JSON object"));
            }
        }
        for (const std::string &event : events) {
            if (const EditableJson *found = table->find(event);
                found != nullptr && !found->isListOfObjects()) {
                throw InstallerError(
                    InstallerError::Kind::unexpectedShape,
                    unchangedMessage(describedFile(),
                                     "has \"" + event + "\" hooks that are not a list of objects"));
            }
        }

        // An event keeps its place in the table while its entry is renewed, so a repeated install
        // changes nothing but the entries.
        removeOursFromTable(*table, events);
        for (const std::string &event : events) {
            EditableJson list = EditableJson::parse("[]");
            list.items().push_back(EditableJson::from(
                groups(event) ? json{{"hooks", json::array({entry(event)})}} : entry(event)));
            if (const EditableJson *found = table->find(event)) {
                for (const EditableJson &item : found->items()) {
                    list.items().push_back(item);
                }
            }
            table->set(event, std::move(list));
        }
        if (layout.kind == Layout::Kind::flat && top.find("version") == nullptr) {
            top.set("version", EditableJson::from(1));
        }
        return Edit::write;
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
    edit([this](EditableJson &top) {
        EditableJson *table = &top;
        if (layout.kind != Layout::Kind::topLevel) {
            table = top.find(layout.kind == Layout::Kind::named ? layout.member : "hooks");
        }
        // Nothing of ours: the file stays exactly as its owner wrote it, with no backup either.
        if (table == nullptr || !table->isObject() || !removeOursFromTable(*table)) {
            return Edit::none;
        }
        if (layout.kind == Layout::Kind::topLevel && top.members().empty()) {
            std::error_code ec;
            // Deleting a link would leave our entries in its target; the target is emptied instead.
            return fs::is_symlink(fs::symlink_status(configURL, ec)) ? Edit::write : Edit::remove;
        }
        return Edit::write;
    });
}

// MARK: - Status

std::vector<AgentHookInstaller::FoundHook> AgentHookInstaller::ourHooks() const {
    std::vector<FoundHook> found;
    json top;
    try {
        top = load();
    } catch (...) {
        return found;
    }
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
    std::vector<Position> positions;
    json top;
    try {
        top = load();
    } catch (...) {
        return positions;
    }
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
