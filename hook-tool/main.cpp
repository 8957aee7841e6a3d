// pelimor-hook: started by an agent's hook runner for every hook event; posts the event to the
// application's loopback listener and always exits 0 without a word. "--check" runs the self-test.

#include "PelimorCore/HookTool.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        if (!arguments.empty() && arguments.front() == "--check") {
            // A reader that went away must not turn the self-test into a signal death.
            std::signal(SIGPIPE, SIG_IGN);
            const std::string lines = pelimor::HookTool::check();
            std::fwrite(lines.data(), 1, lines.size(), stdout);
            std::fflush(stdout);
        } else {
            pelimor::HookTool::run(arguments);
        }
    } catch (...) {
        // The agent that started us must never see a failure.
    }
    return 0;
}
