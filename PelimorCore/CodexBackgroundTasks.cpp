/*
 * Follows a Codex transcript per session key, but only when its first line is paginated session
 * metadata from version 0.155 or later, an answer cached per path. Each session keeps a transcript
 * tail, running processes, the call id that last announced each process, processes already
 * finished, and command lines waiting for their output. apply records a tool call's command under
 * its call id, turns an output that announces a process into a running task named by that command,
 * and on an item_completed event moves the process from running to finished, found by its id or
 * its call id.
 */
#include "PelimorCore/CodexBackgroundTasks.h"

#include "PelimorCore/HookSignal.h"
#include "PelimorCore/QwenCodeBackgroundTasks.h"
#include "PelimorCore/TranscriptScan.h"
#include "platform/fs/FileStatus.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace pelimor {

namespace {

using Json = nlohmann::json;

// Every line that can start or end a process holds one of these; the rest are never parsed.
constexpr std::array<std::string_view, 4> markers = {
    "chunk_id",
    "Process running with session ID",
    "CommandExecution",
    "exec_command",
};

// The tables only fill up when their other halves are lost; then they start afresh.
constexpr std::size_t mostPendingCommands = 100;
constexpr std::size_t mostFinished = 1000;
constexpr std::size_t mostSupportedAnswers = 50;

// The first line is read in chunks; a first line this long is not session metadata.
constexpr std::size_t firstLineChunk = 65536;
// With 65536-byte chunks, the gathered text passes this limit after 16 chunks (1048576 bytes), so
// at most that much is read before the first line is given up.
constexpr std::size_t longestFirstLine = 1048575;

constexpr std::string_view announcement = "Process running with session ID ";

// The six characters of C's isspace in the default locale; endsLine is the same set without space
// and tab.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool endsLine(char c) {
    return c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A version component as the agent's tooling reads it: decimal digits after an optional "+";
// anything else, or a number too large, counts as 0.
long long versionNumber(std::string_view piece) {
    // A leading plus is dropped once: "+7" gives 7, while "+", "" and "7a" give 0.
    if (piece.starts_with('+')) {
        piece.remove_prefix(1);
    }
    if (piece.empty()) {
        return 0;
    }
    long long value = 0;
    for (const char c : piece) {
        // The bound stops before value * 10 + 9 could overflow a long long.
        if (c < '0' || c > '9' || value > (std::numeric_limits<long long>::max() - 9) / 10) {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Splitting "0..155" at '.' gives "0" and "155": empty pieces before, between or after separators
// are dropped, and the loop runs until start passes the size so the last piece is kept.
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// The text of a line of UTF-8 after a backslash that a regular expression's "." would not match:
// the line terminators, including NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
bool startsWithLineTerminator(std::string_view text) {
    return !text.empty() && (text[0] == '\n' || text[0] == '\r' || text[0] == '\v' || text[0] == '\f' ||
                             text.starts_with("\xC2\x85") || text.starts_with("\xE2\x80\xA8") ||
                             text.starts_with("\xE2\x80\xA9"));
}

// Occurrences are replaced left to right without overlap, and the replacement text is not searched
// again.
std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

// The texts of a tool output: a text alone, or the "text" texts of a list of objects.
std::vector<std::string> outputTexts(const Json *value) {
    // A string gives one text, and a list gives the text fields of its objects.
    if (value && value->is_string()) {
        return {value->get<std::string>()};
    }
    std::vector<std::string> texts;
    for (const Json *part : objectList(value)) {
        if (const std::string *text = textIn(*part, "text")) {
            texts.push_back(*text);
        }
    }
    return texts;
}

} // namespace

CodexBackgroundTasks::CodexBackgroundTasks(std::uint64_t initialWindow) : initialWindow_(initialWindow) {}

std::optional<BackgroundTaskReading> CodexBackgroundTasks::read(const AgentSession &session) {
    if (!session.transcriptPath) {
        return std::nullopt;
    }
    const std::string &path = *session.transcriptPath;
    // An unsupported or not yet readable transcript gives no reading and creates no state.
    if (!isSupported(path)) {
        return std::nullopt;
    }
    const std::string key = session.id();
    const auto found = states_.find(key);
    // The state is a copy stored back only after the read and the date both succeed, so a failure
    // leaves the tail in place and the lines come again.
    State state =
        found != states_.end() ? found->second : State{TranscriptTail(initialWindow_), {}, {}, {}, {}};

    const auto result = state.tail.read(path);
    if (!result) {
        return std::nullopt;
    }
    // Without the date the reading would be useless; the lines are read again next time.
    const auto modified = TranscriptTail::modificationDate(path);
    if (!modified) {
        return std::nullopt;
    }
    // A restart replays only the new window, so all four tables start empty; the cached support
    // answer for the path stays.
    if (result->change == TranscriptTail::Change::restarted) {
        state.running.clear();
        state.callIDs.clear();
        state.finished.clear();
        state.pendingCommands.clear();
    }
    for (const auto &line : result->lines) {
        apply(line, state);
    }
    std::vector<BackgroundTask> running = tasksByStart(state.running);
    states_.insert_or_assign(key, std::move(state));
    return BackgroundTaskReading{std::move(running), *modified};
}

void CodexBackgroundTasks::forget(const std::string &sessionKey) {
    states_.erase(sessionKey);
}

bool CodexBackgroundTasks::isSupported(const std::string &path) {
    if (const auto found = supported_.find(path); found != supported_.end()) {
        return found->second;
    }
    // No first line yet means no answer is cached, so the metadata is read again on the next call.
    const auto line = firstLine(path);
    if (!line) {
        // Codex may still be writing it: ask again next time.
        return false;
    }
    const bool answer = supports(*line);
    // The cache is emptied once it holds more than 50 paths, before the new answer goes in.
    if (supported_.size() > mostSupportedAnswers) {
        supported_.clear();
    }
    supported_.insert_or_assign(path, answer);
    return answer;
}

std::optional<std::string> CodexBackgroundTasks::firstLine(const std::string &path) {
    std::string gathered;
    for (;;) {
        if (gathered.size() > longestFirstLine) {
            return std::nullopt;
        }
        // Each pass reads the next chunk from where the gathered text ends; the line feed itself
        // is not kept.
        const auto chunk = platform::readRegularFileRange(path, gathered.size(), firstLineChunk);
        if (!chunk || chunk->empty()) {
            return std::nullopt; // a first line without its line feed is not finished
        }
        if (const std::size_t lineFeed = chunk->find('\n'); lineFeed != std::string::npos) {
            gathered.append(*chunk, 0, lineFeed);
            return gathered;
        }
        gathered += *chunk;
    }
}

bool CodexBackgroundTasks::supports(std::string_view sessionMeta) {
    const Json object = Json::parse(sessionMeta.begin(), sessionMeta.end(), nullptr, false);
    const std::string *type = textIn(object, "type");
    // Only a session_meta record whose payload has history_mode "paginated" and a cli_version
    // qualifies.
    if (!object.is_object() || !type || *type != "session_meta") {
        return false;
    }
    const Json *payload = objectIn(object, "payload");
    if (!payload) {
        return false;
    }
    const std::string *mode = textIn(*payload, "history_mode");
    const std::string *version = textIn(*payload, "cli_version");
    if (!mode || *mode != "paginated" || !version) {
        return false;
    }
    // "0.155.0-alpha.3": the release before the first dash, compared on its first two numbers.
    const auto releases = nonEmptyPieces(*version, '-');
    if (releases.empty()) {
        return false;
    }
    const auto numbers = nonEmptyPieces(releases.front(), '.');
    if (numbers.size() < 2) {
        return false;
    }
    const long long major = versionNumber(numbers[0]);
    const long long minor = versionNumber(numbers[1]);
    // Major above 0 or minor at least 155: "0.154.2" gives 0 and 154 and fails, "1.2.0" passes on
    // its major, and a version with a single number already failed above.
    return major > 0 || minor >= 155;
}

// Two forms are accepted. A JSON object needs a chunk_id and no exit_code, and names its process
// by a numeric or non-empty string session_id. Otherwise the header before "\nOutput:" is scanned
// line by line for a line that begins with the announcement, followed by digits and then only
// spaces or tabs to the line's end: "Process running with session ID 42\n" gives "42", while
// "Process running with session ID 42 done" gives nothing.
std::optional<std::string> CodexBackgroundTasks::runningProcess(std::string_view text) {
    if (text.starts_with('{')) {
        const Json object = Json::parse(text.begin(), text.end(), nullptr, false);
        if (!object.is_object() || !object.contains("chunk_id")) {
            return std::nullopt;
        }
        if (object.contains("exit_code")) {
            return std::nullopt; // the process has ended
        }
        const Json *session = valueIn(object, "session_id");
        if (!session) {
            return std::nullopt;
        }
        if (session->is_number()) {
            return decimalText(*session);
        }
        if (session->is_string() && !session->get_ref<const std::string &>().empty()) {
            return session->get<std::string>();
        }
        return std::nullopt;
    }
    // The announcement belongs to the tool's own header; the command's output may say anything.
    if (const std::size_t output = text.find("\nOutput:"); output != std::string_view::npos) {
        text = text.substr(0, output);
    }
    for (std::size_t lineStart = 0; lineStart < text.size();) {
        if (text.substr(lineStart).starts_with(announcement)) {
            const std::size_t begin = lineStart + announcement.size();
            std::size_t end = begin;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                ++end;
            }
            if (end > begin) {
                // Only white space may follow the number on its line.
                std::size_t after = end;
                bool lineEnds = after == text.size();
                // A line terminator or the end of the text accepts the number; any other non-space
                // character rejects this line and the scan moves on.
                while (!lineEnds && isSpace(text[after])) {
                    if (endsLine(text[after])) {
                        lineEnds = true;
                        break;
                    }
                    ++after;
                    lineEnds = after == text.size();
                }
                if (lineEnds) {
                    return std::string(text.substr(begin, end - begin));
                }
            }
        }
        // Lines split at each of \n, \v, \f and \r, so "\r\n" leaves an empty line between, which
        // never matches.
        std::size_t next = lineStart;
        while (next < text.size() && !endsLine(text[next])) {
            ++next;
        }
        lineStart = next + 1;
    }
    return std::nullopt;
}

// Each "cmd" followed by optional white space, a colon, more white space and a double quote opens
// a command that runs to the next unescaped quote. A backslash skips the character after it, but
// one at the end or before a line terminator drops that candidate. Escaped quotes and backslashes
// are then unescaped: cmd: "ls \"a b\"" gives ls "a b". After a match the search resumes past the
// closing quote, otherwise one character further, and at most limit commands are returned.
std::vector<std::string> CodexBackgroundTasks::quotedCommands(std::string_view input, std::size_t limit) {
    std::vector<std::string> commands;
    std::size_t at = 0;
    while (commands.size() < limit) {
        at = input.find("cmd", at);
        if (at == std::string_view::npos) {
            break;
        }
        std::size_t i = at + 3;
        while (i < input.size() && isSpace(input[i])) {
            ++i;
        }
        bool matched = false;
        if (i < input.size() && input[i] == ':') {
            ++i;
            while (i < input.size() && isSpace(input[i])) {
                ++i;
            }
            if (i < input.size() && input[i] == '"') {
                const std::size_t begin = ++i;
                while (i < input.size()) {
                    if (input[i] == '"') {
                        matched = true;
                        break;
                    }
                    if (input[i] == '\\') {
                        if (i + 1 >= input.size() || startsWithLineTerminator(input.substr(i + 1))) {
                            break;
                        }
                        i += 2;
                        continue;
                    }
                    ++i;
                }
                if (matched) {
                    std::string command(input.substr(begin, i - begin));
                    command = replacedAll(std::move(command), "\\\"", "\"");
                    command = replacedAll(std::move(command), "\\\\", "\\");
                    commands.push_back(std::move(command));
                    at = i + 1;
                    continue;
                }
            }
        }
        ++at;
    }
    return commands;
}

// Lines without a marker are never parsed; a parsed line needs a payload object and text types on
// both the record and the payload.
void CodexBackgroundTasks::apply(std::string_view line, State &state) {
    if (!containsAny(line, markers)) {
        return;
    }
    const Json object = Json::parse(line.begin(), line.end(), nullptr, false);
    const Json *payload = objectIn(object, "payload");
    const std::string *recordType = textIn(object, "type");
    if (!payload || !recordType) {
        return;
    }
    const std::string *payloadType = textIn(*payload, "type");
    if (!payloadType) {
        return;
    }
    // Only the command's first line is kept, via HookSignal::firstLine, and the table is emptied
    // once it holds more than 100 entries.
    const auto remember = [&state](const std::string &callID, std::string_view command) {
        if (state.pendingCommands.size() > mostPendingCommands) {
            state.pendingCommands.clear();
        }
        state.pendingCommands.insert_or_assign(callID, HookSignal::firstLine(command));
    };

    if (*recordType == "response_item" && *payloadType == "function_call") {
        const std::string *callID = textIn(*payload, "call_id");
        const std::string *arguments = textIn(*payload, "arguments");
        if (!callID || !arguments) {
            return;
        }
        // The arguments are themselves JSON text, decoded again without exceptions; only a "cmd"
        // text inside them counts.
        const Json decoded = Json::parse(*arguments, nullptr, false);
        if (const std::string *command = textIn(decoded, "cmd")) {
            remember(*callID, *command);
        }
    } else if (*recordType == "response_item" && *payloadType == "custom_tool_call") {
        const std::string *callID = textIn(*payload, "call_id");
        const std::string *input = textIn(*payload, "input");
        if (!callID || !input) {
            return;
        }
        // Two commands in one input cannot be told apart in the output: record neither.
        const auto commands = quotedCommands(*input, 2);
        if (commands.size() == 1) {
            remember(*callID, commands.front());
        }
    } else if (*recordType == "response_item" &&
               (*payloadType == "function_call_output" || *payloadType == "custom_tool_call_output")) {
        // The pending command is taken out whether or not the output announces a process, so each
        // call's command is used at most once.
        const std::string *callID = textIn(*payload, "call_id");
        std::optional<std::string> command;
        if (callID) {
            if (const auto pending = state.pendingCommands.find(*callID);
                pending != state.pendingCommands.end()) {
                command = std::move(pending->second);
                state.pendingCommands.erase(pending);
            }
        }
        const Json *stamp = valueIn(object, "timestamp");
        for (const auto &text : outputTexts(valueIn(*payload, "output"))) {
            const auto process = runningProcess(text);
            // A finished process is skipped so that a late output cannot revive it; a process
            // already running keeps its first start time and command, while its call id follows
            // the latest output.
            if (!process || state.finished.contains(*process)) {
                continue;
            }
            if (!state.running.contains(*process)) {
                state.running.emplace(
                    *process,
                    BackgroundTask{*process, stamp ? QwenCodeBackgroundTasks::date(*stamp) : std::nullopt,
                                   command});
            }
            if (callID) {
                state.callIDs.insert_or_assign(*process, *callID);
            }
        }
    } else if (*recordType == "event_msg" && *payloadType == "item_completed") {
        const Json *item = objectIn(*payload, "item");
        const std::string *itemType = item ? textIn(*item, "type") : nullptr;
        if (!itemType || *itemType != "CommandExecution") {
            return;
        }
        // The process is named by a string process_id, by a numeric one converted with
        // decimalText, or, when process_id is neither, by the process whose stored call id equals
        // the item's id, found by a linear search.
        std::optional<std::string> process;
        const Json *processID = valueIn(*item, "process_id");
        if (processID && processID->is_string()) {
            process = processID->get<std::string>();
        } else if (processID && processID->is_number()) {
            process = decimalText(*processID);
            if (!process) {
                return;
            }
        } else {
            const std::string *itemID = textIn(*item, "id");
            if (!itemID) {
                return;
            }
            for (const auto &[pid, callID] : state.callIDs) {
                if (callID == *itemID) {
                    process = pid;
                    break;
                }
            }
            if (!process) {
                return;
            }
        }
        // The process leaves running and callIDs and joins finished, which is emptied before the
        // insert once it holds more than 1000 entries.
        state.running.erase(*process);
        state.callIDs.erase(*process);
        if (state.finished.size() > mostFinished) {
            state.finished.clear();
        }
        state.finished.insert(*process);
    }
}

} // namespace pelimor
