// pelimor-hook: started by an agent's hook runner for every hook event; posts the event to the
// application's loopback listener and always exits 0 without a word. "--check" runs the self-test,
// which a person or a script runs: it exits 0 only when the running application took the token.

#include "PelimorCore/HookTool.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char **argv) {
    const bool selfTest = argc > 1 && std::string_view(argv[1]) == "--check";
    try {
        if (selfTest) {
            // A reader that went away must not turn the self-test into a signal death.
            std::signal(SIGPIPE, SIG_IGN);
            const pelimor::HookTool::CheckOutcome outcome = pelimor::HookTool::check();
            std::fwrite(outcome.lines.data(), 1, outcome.lines.size(), stdout);
            const bool printed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
            return outcome.accepted && printed ? 0 : 1;
        }
        pelimor::HookTool::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (...) {
        // The agent that started us must never see a failure; a self-test that broke has not
        // shown that the application took the token.
        return selfTest ? 1 : 0;
    }
    return 0;
}
