// Arbitrary request bodies must never crash the interpreter or make it throw, whatever the agent.
#include "PelimorCore/HookSignal.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the agent, so that Aider's and the others' rules are all reached.
    const auto agent = pelimor::allAgentKinds[data[0] % pelimor::allAgentKinds.size()];
    const std::string_view body(reinterpret_cast<const char *>(data + 1), size - 1);
    const auto signal = pelimor::HookSignal::parse(agent, body, pelimor::Date::fromSince1970(1'765'704'127));
    if (signal && signal->sessionID.empty()) {
        __builtin_trap(); // a signal always names its session
    }
    // Reading only the members the interpreter uses must give what reading the whole document gives.
    if (pelimor::HookSignal::withinNesting(body)) {
        nlohmann::json whole = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        const auto fromWhole =
            pelimor::HookSignal::parsePayload(agent, whole.is_object() ? whole : nlohmann::json::object(),
                                              pelimor::Date::fromSince1970(1'765'704'127));
        if (signal != fromWhole) {
            __builtin_trap();
        }
    }
    (void)pelimor::HookSignal::firstLine(body);
    return 0;
}
