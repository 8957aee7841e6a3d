/*
 * Works out which agent a process is: first from its executable name, then, for an interpreter,
 * from markers in its first few arguments, and finally from the last path component of argument 0.
 * Table order settles which agent wins when more than one could match. A marker that starts with
 * "/bin/" must end a path, either directly or under "/.bin/". Any other marker is a plain
 * substring.
 */
#include "PelimorCore/AgentCatalog.h"

#include <algorithm>
#include <string>

namespace pelimor {
namespace {

// How many leading arguments of an interpreter are searched: the interpreter itself, its options
// and the script; later arguments belong to the script and could name anything.
constexpr std::size_t interpreterArgumentsSearched = 4;

// A path without a slash is returned whole.
std::string_view afterLastSlash(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool endsAPath(std::string_view haystack, std::string_view marker) {
    // "/bin/codex" names the program codex, not "/bin/codex-proxy" or "/bin/codex.d/x".
    for (auto at = haystack.find(marker); at != std::string_view::npos; at = haystack.find(marker, at + 1)) {
        const auto end = at + marker.size();
        // Only what follows is checked, so any prefix before "/bin/" matches, as in
        // "/usr/local/bin/codex".
        if (end == haystack.size() || haystack[end] == ' ') {
            return true;
        }
    }
    return false;
}

bool markerMatches(std::string_view haystack, std::string_view marker) {
    if (!marker.starts_with("/bin/")) {
        return haystack.find(marker) != std::string_view::npos;
    }
    if (endsAPath(haystack, marker)) {
        return true;
    }
    // A project-local install or npx starts the program from "node_modules/.bin/<name>".
    std::string local = "/.";
    local += marker.substr(1);
    // "/bin/claude" becomes "/.bin/claude", which ends ".../node_modules/.bin/claude".
    return endsAPath(haystack, local);
}

} // namespace

const std::vector<AgentCatalog::Entry> &AgentCatalog::entries() {
    // Built once. agent() returns the first entry with a matching marker, so order matters where
    // markers overlap.
    static const std::vector<Entry> table = {
        {AgentKind::claude, {"claude"}, {"@anthropic-ai/claude-code", "/bin/claude"}},
        {AgentKind::codex, {"codex"}, {"@openai/codex", "/bin/codex"}},
        {AgentKind::gemini, {"gemini"}, {"@google/gemini-cli", "/bin/gemini"}},
        {AgentKind::cursor, {"cursor-agent"}, {}},
        {AgentKind::copilot, {"copilot"}, {"@github/copilot"}},
        {AgentKind::aider, {"aider"}, {"/bin/aider", " -m aider"}},
        {AgentKind::opencode, {"opencode"}, {"opencode-ai", "/bin/opencode"}},
        {AgentKind::qwen, {"qwen"}, {"@qwen-code/qwen-code", "/bin/qwen"}},
        {AgentKind::amp, {"amp"}, {"@ampcode/cli", "@sourcegraph/amp", "/bin/amp"}},
        {AgentKind::droid, {"droid"}, {}},
        {AgentKind::antigravity, {"agy"}, {}},
        {AgentKind::goose, {"goose"}, {}},
        {AgentKind::crush, {"crush"}, {}},
        {AgentKind::kimi, {"kimi"}, {"@moonshot-ai/kimi-code", "kimi_cli", "/bin/kimi"}},
        {AgentKind::auggie, {"auggie"}, {"@augmentcode/auggie", "/bin/auggie"}},
        {AgentKind::grok, {"grok", "grok-dev"}, {"grok-dev", "@vibe-kit/grok-cli", "/bin/grok"}},
        {AgentKind::continueCLI, {"cn"}, {"@continuedev/cli"}},
        {AgentKind::openhands, {"openhands"}, {"openhands.cli", "/bin/openhands"}},
        {AgentKind::kilo, {"kilo"}, {"@kilocode/cli", "/bin/kilo"}},
        {AgentKind::devin, {"devin"}, {}},
        {AgentKind::cline, {"cline"}, {"/bin/cline"}},
    };
    return table;
}

bool AgentCatalog::isInterpreter(std::string_view name) {
    return std::find(interpreters.begin(), interpreters.end(), name) != interpreters.end() ||
           name.starts_with("python3.");
}

std::optional<AgentKind> AgentCatalog::agentNamed(std::string_view name) {
    for (const auto &entry : entries()) {
        if (std::find(entry.names.begin(), entry.names.end(), name) != entry.names.end()) {
            return entry.agent;
        }
    }
    return std::nullopt;
}

std::optional<AgentKind> AgentCatalog::agent(std::string_view name,
                                             const std::function<std::vector<std::string>()> &arguments) {
    if (const auto named = agentNamed(name)) {
        return named;
    }
    // Called at most once; an empty function counts as no arguments.
    const std::vector<std::string> argv = arguments ? arguments() : std::vector<std::string>{};

    if (isInterpreter(name)) {
        // A leading blank lets " -m aider" match right after the interpreter's own path.
        std::string haystack;
        // Only arguments 0 to 3 are joined, each after a blank: {"node",
        // ".../@openai/codex/bin/codex.js", "exec", "a", "b"} gives " node
        // .../@openai/codex/bin/codex.js exec a", which matches "@openai/codex".
        for (std::size_t i = 0; i < argv.size() && i < interpreterArgumentsSearched; ++i) {
            haystack += ' ';
            haystack += argv[i];
        }
        for (const auto &entry : entries()) {
            for (const auto marker : entry.argvMarkers) {
                if (markerMatches(haystack, marker)) {
                    return entry.agent;
                }
            }
        }
    }

    if (!argv.empty()) {
        const auto started = afterLastSlash(argv.front());
        // When argument 0 already ends in `name`, looking it up again would only repeat the first
        // miss.
        if (started != name) {
            // Only the name table is consulted for argument 0; the interpreter markers are not
            // tried a second time.
            return agentNamed(started);
        }
    }
    return std::nullopt;
}

} // namespace pelimor
