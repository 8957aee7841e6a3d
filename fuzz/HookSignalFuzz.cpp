// Arbitrary request bodies must never crash the interpreter or make it throw, whatever the agent.
#include "PelimorCore/HookSignal.h"

#include <cstddef>
#include <cstdint>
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
    (void)pelimor::HookSignal::firstLine(body);
    return 0;
}
