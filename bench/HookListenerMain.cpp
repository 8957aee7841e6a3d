// A hook listener for bench/hook-tool.sh to post to: the real HookServer on 127.0.0.1, the token
// kept at the path given, the port written to standard output once it listens. Runs until SIGINT or
// SIGTERM, then writes to standard error how many hook events it accepted.

#include "PelimorCore/HookServer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <token file>\n", argv[0]);
        return 64;
    }
    // Blocked before the listener's thread starts, so that only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::atomic<long> accepted = 0;
    pelimor::HookServer server(
        0, [](const std::string &message) { std::fprintf(stderr, "%s\n", message.c_str()); },
        [&accepted](pelimor::AgentKind, std::string, auto) { ++accepted; });
    try {
        server.start(argv[1]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", pelimor::HookServer::describe(error).c_str());
        return 1;
    }
    const auto port = server.waitUntilListening(5);
    if (!port) {
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(*port));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    std::fprintf(stderr, "accepted %ld hook events\n", accepted.load());
    return 0;
}
