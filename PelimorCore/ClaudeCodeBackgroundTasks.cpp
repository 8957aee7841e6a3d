/*
 * Tracks Claude Code background tasks per session key, each session with its own transcript tail,
 * running tasks by identifier and descriptions waiting for their tool result. read takes the
 * tail's new lines and passes each to apply, which sends background tool calls into the pending
 * descriptions, tool results to start, and notification texts to finish. The running tasks come
 * back through tasksByStart with the transcript's modification date. report reads first, then
 * replaces the running tasks with the reported list.
 */
#include "PelimorCore/ClaudeCodeBackgroundTasks.h"

#include "PelimorCore/QwenCodeBackgroundTasks.h"
#include "PelimorCore/TranscriptScan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace pelimor {

namespace {

using Json = nlohmann::json;

// Every line that can start or end a task holds one of these; the rest are never parsed.
constexpr std::array<std::string_view, 5> markers = {
    "backgroundTaskId",  "Command running in background", "Async agent launched", "<task-notification>",
    "run_in_background",
};

// Unfinished background tool calls are rare; more than this means their results were lost.
constexpr std::size_t mostPendingDescriptions = 100;

// Text fallbacks for start when the tool result has no structured identifier: a shell's identifier
// follows the first prefix directly, while an agent's follows "agentId: " somewhere after the
// second.
constexpr std::string_view shellPrefix = "Command running in background with ID: ";
constexpr std::string_view agentPrefix = "Async agent launched successfully";

} // namespace

ClaudeCodeBackgroundTasks::ClaudeCodeBackgroundTasks(std::uint64_t initialWindow)
    : initialWindow_(initialWindow) {}

std::optional<BackgroundTaskReading> ClaudeCodeBackgroundTasks::read(const AgentSession &session) {
    if (!session.transcriptPath) {
        return std::nullopt;
    }
    const std::string key = session.id();
    const auto found = states_.find(key);
    // The state is a copy that goes back into the map only after a full pass, so a failed read or
    // a missing date leaves the stored tail where it was and the same lines are read again next
    // time.
    State state = found != states_.end() ? found->second : State{TranscriptTail(initialWindow_), {}, {}};

    const auto result = state.tail.read(*session.transcriptPath);
    if (!result) {
        return std::nullopt;
    }
    // Without the date the reading would be useless; the lines are read again next time.
    const auto modified = TranscriptTail::modificationDate(*session.transcriptPath);
    if (!modified) {
        return std::nullopt;
    }
    // After a restart only the lines in the new window count, so what an earlier reading learned
    // is dropped first.
    if (result->change == TranscriptTail::Change::restarted) {
        state.running.clear();
        state.pendingDescriptions.clear();
    }
    for (const auto &line : result->lines) {
        apply(line, state);
    }
    std::vector<BackgroundTask> running = tasksByStart(state.running);
    states_.insert_or_assign(key, std::move(state));
    return BackgroundTaskReading{std::move(running), *modified};
}

void ClaudeCodeBackgroundTasks::forget(const std::string &sessionKey) {
    states_.erase(sessionKey);
}

// Reading first brings the stored state up to date so that start times and descriptions from the
// transcript can be merged; when no state exists afterwards, the report is dropped.
void ClaudeCodeBackgroundTasks::report(const std::vector<BackgroundTask> &tasks,
                                       const AgentSession &session) {
    (void)read(session);
    const auto found = states_.find(session.id());
    if (found == states_.end()) {
        return;
    }
    std::map<std::string, BackgroundTask> running;
    for (const auto &task : tasks) {
        if (running.contains(task.id)) {
            continue;
        }
        BackgroundTask entry = task;
        // Transcript values replace reported ones field by field, and only where the transcript
        // has them: a reported task with a description but no start time gains the transcript's
        // start time and keeps its own description if the transcript has none.
        if (const auto known = found->second.running.find(task.id); known != found->second.running.end()) {
            if (known->second.startedAt) {
                entry.startedAt = known->second.startedAt;
            }
            if (known->second.description) {
                entry.description = known->second.description;
            }
        }
        running.emplace(task.id, std::move(entry));
    }
    // Tasks the transcript showed but the report leaves out stop running, so an empty report
    // clears them all.
    found->second.running = std::move(running);
}

void ClaudeCodeBackgroundTasks::apply(std::string_view line, State &state) {
    if (!containsAny(line, markers)) {
        return;
    }
    // Parsing with no callback and exceptions off turns malformed text into a discarded value,
    // which the object check rejects.
    const Json object = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!object.is_object()) {
        return;
    }
    const std::string *type = textIn(object, "type");
    if (!type) {
        return;
    }
    const Json *message = objectIn(object, "message");

    if (*type == "assistant") {
        for (const Json *block : objectList(message ? valueIn(*message, "content") : nullptr)) {
            const std::string *blockType = textIn(*block, "type");
            const Json *input = objectIn(*block, "input");
            if (!blockType || *blockType != "tool_use" || !input) {
                continue;
            }
            const Json *background = valueIn(*input, "run_in_background");
            const std::string *id = textIn(*block, "id");
            const std::string *description = textIn(*input, "description");
            // Only tool calls whose run_in_background equals the boolean true and that carry both
            // an id and a description are remembered.
            if (!background || *background != true || !id || !description) {
                continue;
            }
            // Once the table holds more than 100 entries it is emptied before the insert, so it
            // never exceeds 101.
            if (state.pendingDescriptions.size() > mostPendingDescriptions) {
                state.pendingDescriptions.clear();
            }
            state.pendingDescriptions.insert_or_assign(*id, *description);
        }
    } else if (*type == "user") {
        const Json *content = message ? valueIn(*message, "content") : nullptr;
        if (content && content->is_string()) {
            finish(content->get_ref<const std::string &>(), state);
        }
        // The tool result record and the timestamp belong to the whole line, so every tool_result
        // block in it shares them; without a timestamp the task has no start time.
        const Json *result = objectIn(object, "toolUseResult");
        const Json *stamp = valueIn(object, "timestamp");
        const std::optional<Date> date = stamp ? QwenCodeBackgroundTasks::date(*stamp) : std::nullopt;
        for (const Json *block : objectList(content)) {
            const std::string *blockType = textIn(*block, "type");
            const std::string *text = textIn(*block, "text");
            if (blockType && *blockType == "text" && text) {
                finish(*text, state);
            } else if (blockType && *blockType == "tool_result") {
                start(*block, result, date, state);
            }
        }
    } else if (*type == "queue-operation") {
        if (const std::string *content = textIn(object, "content")) {
            finish(*content, state);
        }
    } else if (*type == "attachment") {
        if (const Json *attachment = objectIn(object, "attachment")) {
            if (const std::string *prompt = textIn(*attachment, "prompt")) {
                finish(*prompt, state);
            }
        }
    }
}

void ClaudeCodeBackgroundTasks::start(const Json &block, const Json *result, std::optional<Date> date,
                                      State &state) {
    const std::string *toolUseID = textIn(block, "tool_use_id");

    std::string resultText;
    const Json *content = valueIn(block, "content");
    bool first = true;
    for (const Json *part : objectList(content)) {
        if (const std::string *text = textIn(*part, "text")) {
            if (!first) {
                resultText.push_back('\n');
            }
            resultText += *text;
            first = false;
        }
    }
    if (content && content->is_string()) {
        resultText += content->get_ref<const std::string &>();
    }

    // The pending description is taken out even when no task starts from this result, so each
    // call's description is used at most once.
    std::optional<std::string> description;
    if (toolUseID) {
        if (const auto pending = state.pendingDescriptions.find(*toolUseID);
            pending != state.pendingDescriptions.end()) {
            description = std::move(pending->second);
            state.pendingDescriptions.erase(pending);
        }
    }

    std::optional<std::string> identifier;
    const std::string_view view(resultText);
    const std::string *status = result ? textIn(*result, "status") : nullptr;
    const std::string *agentID = result ? textIn(*result, "agentId") : nullptr;
    // Identifier sources are tried in order: the structured backgroundTaskId, the shell prefix
    // text, an async_launched status with an agentId, then the agent prefix text; an async agent's
    // own description replaces the pending one.
    if (const std::string *taskID = result ? textIn(*result, "backgroundTaskId") : nullptr) {
        identifier = *taskID;
    } else if (view.starts_with(shellPrefix)) {
        identifier = identifierAfter(view, shellPrefix, 0);
    } else if (status && *status == "async_launched" && agentID) {
        identifier = *agentID;
        if (const std::string *text = textIn(*result, "description")) {
            description = *text;
        }
    } else if (view.starts_with(agentPrefix)) {
        identifier = firstIdentifierAfter(view, "agentId: ");
    }
    if (!identifier || identifier->empty()) {
        return;
    }
    // A second start with the same identifier replaces the first task's start time and
    // description.
    state.running.insert_or_assign(*identifier, BackgroundTask{*identifier, date, std::move(description)});
}

void ClaudeCodeBackgroundTasks::finish(std::string_view text, State &state) {
    if (!text.starts_with("<task-notification>")) {
        return;
    }
    // Both a task-id and a status element must be present; the status text itself is never
    // compared.
    const auto id = firstElementText(text, "<task-id>", "</task-id>");
    if (!id || !firstElementText(text, "<status>", "</status>")) {
        return;
    }
    // Whatever the status says (completed, failed, killed), the task is no longer running.
    state.running.erase(*id);
}

} // namespace pelimor
