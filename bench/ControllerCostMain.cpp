// The hook-event client of bench/app-cpu.sh, which measures what the running application costs:
// the real `pelimor` docked in a tray on Xvfb against a docked bare tray program with the same
// 2-second timer (bench/TrayFloorMain.cpp), idle and busy. For busy this program posts 20 hook events
// a second (Claude Code tool events over 5 sessions), each on a connection of its own, to the
// application's listener with the user's token, from a process whose CPU is not counted.
//
//   ControllerCost --client SECONDS PORT     posts events for SECONDS to 127.0.0.1:PORT
//
// The token is the one `HookToken::ownURL()` names (XDG_DATA_HOME), the application's own.
#include "PelimorCore/HookToken.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pelimor;

namespace {

constexpr int sessions = 5;
constexpr int eventsPerSecond = 20;

std::string sessionID(int index) {
    return "bench-session-" + std::to_string(index);
}

/// Posts `eventsPerSecond` hook events a second for `seconds`, one connection each.
int runClient(std::uint16_t port, double seconds) {
    const auto token = HookToken::read(HookToken::ownURL());
    if (!token) {
        std::fprintf(stderr, "client: no token\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000 / eventsPerSecond);
    for (long n = 0;; ++n) {
        const auto due = start + n * period;
        if (due - start > std::chrono::duration<double>(seconds)) {
            return 0;
        }
        std::this_thread::sleep_until(due);
        const std::string body = R"({"hook_event_name":"PreToolUse","session_id":")" +
                                 sessionID(n % sessions) + R"(","cwd":"/home/user/src/project-)" +
                                 std::to_string(n % sessions) +
                                 R"(","permission_mode":"default","tool_name":"Bash",)"
                                 R"("tool_input":{"command":"make test","description":"Run the tests"}})";
        const std::string request = "POST /hook/claude HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nContent-Type: application/json\r\nX-Pelimor-Token: " + *token +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[512];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        }
        ::close(fd);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--client") == 0) {
        return runClient(static_cast<std::uint16_t>(std::atoi(argv[3])), std::atof(argv[2]));
    }
    std::fprintf(stderr, "usage: %s --client SECONDS PORT (bench/app-cpu.sh runs it)\n", argv[0]);
    return 2;
}
