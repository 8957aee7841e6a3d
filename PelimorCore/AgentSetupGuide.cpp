#include "PelimorCore/AgentSetupGuide.h"

#include "PelimorCore/CodexHookTrust.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileStatus.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <toml++/toml.h>
#include <unicode/datefmt.h>
#include <unicode/unistr.h>

namespace pelimor {

namespace {

// Hook runners and the process scanner see slightly different clocks; a session that started
// within this much before the hooks were written is taken to have read them.
constexpr TimeInterval tolerance = 2;

bool containsIgnoringCase(const std::string &text, const std::string &part) {
    icu::UnicodeString haystack = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString needle = icu::UnicodeString::fromUTF8(part);
    return haystack.foldCase().indexOf(needle.foldCase()) >= 0;
}

AgentSetupGuide::StepStatus freshSessionsStatus(const AgentSetupGuide::Step &step, AgentKind agent,
                                                Date hooksWrittenAt,
                                                const std::vector<AgentSetupGuide::ProcessStart> &processes,
                                                const AgentSetupGuide::DateFormatting &formatDate) {
    std::vector<AgentSetupGuide::ProcessStart> stale;
    for (const auto &entry : processes) {
        if (entry.process.agent == agent && entry.started < hooksWrittenAt - tolerance) {
            stale.push_back(entry);
        }
    }
    if (stale.empty()) {
        return {step, true, std::nullopt};
    }
    const Date earliest = std::min_element(stale.begin(), stale.end(), [](const auto &a, const auto &b) {
                              return a.started < b.started;
                          })->started;
    const auto format = [&] {
        return formatDate ? formatDate(earliest) : AgentSetupGuide::localDateTime(earliest);
    };

    const std::string name(displayName(agent));
    const std::string firstWord = name.substr(0, name.find(' '));
    if (const auto &host = stale.front().process.hostApp; host && containsIgnoringCase(*host, firstWord)) {
        return {step, false,
                "The " + *host + " app has been open since " + format() +
                    ", before the hooks were added. Quit it and open it again."};
    }
    if (stale.size() == 1) {
        return {step, false,
                "A session opened " + format() + ", before the hooks were added, is still running."};
    }
    return {step, false,
            std::to_string(stale.size()) + " sessions opened before the hooks were added are still running."};
}

// Whether `recorded` is the hash Codex makes of our entry at `position` of the hooks file's event
// table as it reads now. The file is read apart from the positions, so the entry there is checked to
// be ours still.
bool approves(const std::string &recorded, const nlohmann::json &table,
              const AgentHookInstaller::Position &position) {
    const auto expected = AgentSetupGuide::codexEntryHash(table, position);
    return expected && *expected == recorded;
}

} // namespace

std::optional<std::string> AgentSetupGuide::codexEntryHash(const nlohmann::json &table,
                                                           const AgentHookInstaller::Position &position) {
    const auto list = table.find(position.event);
    if (list == table.end() || !list->is_array() || position.group < 0 || position.hook < 0 ||
        static_cast<std::size_t>(position.group) >= list->size()) {
        return std::nullopt;
    }
    const nlohmann::json &group = (*list)[static_cast<std::size_t>(position.group)];
    const auto hooks = group.find("hooks");
    if (hooks == group.end() || !hooks->is_array() ||
        static_cast<std::size_t>(position.hook) >= hooks->size() ||
        !AgentHookInstaller::isOurs((*hooks)[static_cast<std::size_t>(position.hook)])) {
        return std::nullopt;
    }
    return CodexHookTrust::trustedHash(position.event, group, static_cast<std::size_t>(position.hook));
}

bool AgentSetupGuide::modifiedSince(Date modified, Date since) {
    return !(modified < since - tolerance);
}

std::vector<AgentSetupGuide::Step> AgentSetupGuide::steps(AgentKind agent) {
    switch (agent) {
    case AgentKind::codex:
        // Codex reads its hooks when a session opens: one opened before connecting lists them as
        // neither installed nor active, so there is nothing to approve there and it never reports.
        return {
            {"Approve Pelimor's hooks in a new session. Sessions opened before connecting don't run them, "
             "so Pelimor goes by their CPU until they're restarted. In the ChatGPT app's Codex mode, click "
             "the hooks button under the message box, then Allow all. In the Codex CLI, type /hooks and "
             "choose Trust all.",
             Check::codexTrust}};
    case AgentKind::gemini:
        return {{"Restart Gemini CLI so it loads the hooks.", Check::freshSessions}};
    case AgentKind::copilot:
        return {{"Restart Copilot CLI. It only reads hooks when it starts.", Check::freshSessions}};
    case AgentKind::qwen:
        return {{"Start a new Qwen Code session, or type /hooks in an open one.", Check::freshSessions}};
    case AgentKind::droid:
        return {{"Start a new Droid session. If Droid says the hooks changed, keep them (check with /hooks).",
                 Check::freshSessions}};
    default:
        return {};
    }
}

std::vector<AgentSetupGuide::StepStatus>
AgentSetupGuide::status(AgentKind agent, const AgentHookInstaller &installer, Date hooksWrittenAt,
                        const std::vector<ProcessStart> &processes,
                        const std::optional<std::filesystem::path> &codexConfig,
                        const DateFormatting &formatDate) {
    std::vector<StepStatus> statuses;
    for (const Step &step : steps(agent)) {
        switch (step.check) {
        case Check::freshSessions:
            statuses.push_back(freshSessionsStatus(step, agent, hooksWrittenAt, processes, formatDate));
            break;
        case Check::codexTrust: {
            const auto config = codexConfig.value_or(installer.configURL.parent_path() / "config.toml");
            const bool done = codexTrusted(installer, config, hooksWrittenAt);
            statuses.push_back(
                {step, done,
                 done ? std::nullopt : std::optional<std::string>("Pelimor doesn't see the approval yet.")});
            break;
        }
        }
    }
    return statuses;
}

bool AgentSetupGuide::codexTrusted(const AgentHookInstaller &installer, const std::filesystem::path &config,
                                   Date since) {
    const auto text = platform::readRegularFile(config);
    if (!text) {
        return false;
    }
    const auto status = platform::fileStatus(config);
    if (!status || !modifiedSince(Date{status->modificationTime}, since)) {
        return false;
    }
    const auto positions = installer.ourPositions();
    if (positions.empty()) {
        return false;
    }
    // Codex runs an entry only while its recorded hash is that of the entry as the file holds it
    // now; the hash of an entry that has since changed (another copy of Pelimor connected, the tool
    // moved) stays behind in the file and approves nothing.
    const auto hooksText = platform::readRegularFile(installer.configURL);
    const auto hooksFile = hooksText ? CodexHookTrust::readHooksFile(*hooksText) : std::nullopt;
    if (!hooksFile) {
        return false;
    }
    const nlohmann::json &table = hooksFile->value("hooks", nlohmann::json::object());
    // Read as TOML, not searched as text: a commented-out or quoted header is no approval, and a
    // header Codex or the user wrote with spaces or other quoting still is.
    toml::table document;
    try {
        document = toml::parse(*text, config.string());
    } catch (const toml::parse_error &) {
        return false;
    }
    const toml::table *states = document["hooks"]["state"].as_table();
    if (!states) {
        return false;
    }
    for (const auto &position : positions) {
        const toml::table *state = (*states)[codexStateKey(installer, position)].as_table();
        const auto recorded = state ? (*state)["trusted_hash"].value<std::string>() : std::nullopt;
        if (!recorded || !approves(*recorded, table, position)) {
            return false;
        }
    }
    return true;
}

std::string AgentSetupGuide::codexStateKey(const AgentHookInstaller &installer,
                                           const AgentHookInstaller::Position &position) {
    return installer.configURL.string() + ":" + snakeCase(position.event) + ":" +
           std::to_string(position.group) + ":" + std::to_string(position.hook);
}

std::string AgentSetupGuide::snakeCase(const std::string &name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (std::isupper(c) && i > 0) {
            out += '_';
        }
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

std::string AgentSetupGuide::localDateTime(Date date) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    if (!formatter) {
        return iso8601(date);
    }
    icu::UnicodeString formatted;
    formatter->format(date.secondsSince1970 * 1000.0, formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

} // namespace pelimor
