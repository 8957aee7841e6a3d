// Arbitrary bytes as an agent could put them on the hook tool's standard input: the payload step
// must never throw or crash, and it only ever adds the event name to an object that lacks one.
#include "PelimorCore/HookTool.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> arguments = {"gemini", "AfterTool"};
    const std::optional<std::string> body =
        pelimor::HookTool::payload(arguments, pelimor::AgentKind::gemini, input);
    if (input.empty()) {
        if (body) {
            std::abort();
        }
        return 0;
    }
    if (!body) {
        std::abort();
    }
    if (*body != input) {
        const auto before = nlohmann::ordered_json::parse(input, nullptr, false);
        auto after = nlohmann::ordered_json::parse(*body, nullptr, false);
        if (!before.is_object() || before.contains("hook_event_name") || !after.is_object() ||
            after.value("hook_event_name", "") != "AfterTool") {
            std::abort();
        }
        after.erase("hook_event_name");
        if (after != before) {
            std::abort();
        }
    }
    return 0;
}
