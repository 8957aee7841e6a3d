// What the running controller costs the machine: CPU time (user plus system, all threads, from
// the process's CPU clock) over a stretch of wall time, in three fresh processes started one after the
// other by this program:
//   floor  a bare Qt event loop with a 2-second timer that does nothing;
//   idle   a headless controller (the application's own services: the real clock, Qt's event loop,
//          /proc, the loopback listener, logind) with Agent mode on and 5 tracked working sessions:
//          the 2-second passes and the 8-second process and lock scans;
//   busy   the same, with 20 hook events a second (Claude Code tool events over the 5 sessions)
//          arriving through the real listener from a client process of its own, whose CPU is not
//          counted.
//
//   ControllerCost [seconds]          runs all three, 60 s each by default, and prints a table
//
// Preferences and the token go to a temporary folder. The keep-awake lock goes to the system bus's
// logind; run it under bench/controller-cost.sh to give it a mock logind on a private bus.
#include "ChildProcesses.h"
#include "PelimorApp/AppModel.h"
#include "PelimorApp/Clock.h"
#include "PelimorCore/HookSignal.h"
#include "PelimorCore/HookToken.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace pelimor;
using namespace pelimor::bench;
namespace fs = std::filesystem;

namespace {

constexpr int sessions = 5;
constexpr int eventsPerSecond = 20;

/// User plus system CPU seconds of this process, all threads. The kernel keeps this to the
/// nanosecond; /proc/self/stat's figures are in 10-ms ticks, a sixth of idle's whole minute.
double cpuSeconds() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

std::string sessionID(int index) {
    return "bench-session-" + std::to_string(index);
}

/// Runs the event loop for `seconds` and prints "<cpu seconds> <wall seconds>" on standard output,
/// then `after`'s text.
int measure(QCoreApplication &application, double seconds, const std::function<std::string()> &after = {}) {
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &application, &QCoreApplication::quit);
    application.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    std::printf("%.4f %.3f %s\n", cpu, wall, after ? after().c_str() : "");
    return 0;
}

int runFloor(int argc, char **argv, double seconds) {
    QCoreApplication application(argc, argv);
    QTimer timer;
    timer.setInterval(2000);
    timer.setTimerType(Qt::VeryCoarseTimer); // the controller's timer has half a second of tolerance
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    return measure(application, seconds);
}

int runController(int argc, char **argv, double seconds, std::uint16_t port) {
    QCoreApplication application(argc, argv);
    AppServices services = AppServices::linuxDefaults(Edition::direct, {});
    services.hookPort = port;
    AppModel model(Edition::direct, nullptr, std::move(services));
    model.setAgent(true);
    const Date now = RealClock().now();
    for (int index = 0; index < sessions; ++index) {
        model.tracker().apply(HookSignal{.agent = AgentKind::claude,
                                         .sessionID = sessionID(index),
                                         .kind = HookSignal::Kind::promptSubmitted,
                                         .cwd = "/home/user/src/project-" + std::to_string(index),
                                         .receivedAt = now});
    }
    model.evaluate();
    int passes = 0;
    QObject::connect(&model, &AppModel::evaluated, [&passes] { ++passes; });
    // Tell the parent the listener may start taking events.
    std::fprintf(stderr, "ready\n");
    return measure(application, seconds, [&] {
        return std::to_string(passes) + " passes, lock " + (model.awakeSince() ? "held" : "not held");
    });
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

struct Figures {
    double cpu = 0;
    double wall = 0;
    std::string note;
    std::string loadBefore;
    std::string loadAfter;
};

/// Runs one phase in a child and reads its figures; for `busy`, starts the client once the
/// controller is ready.
std::optional<Figures> runPhase(const std::string &phase, double seconds) {
    const std::uint16_t port = freePort();
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    Figures figures;
    figures.loadBefore = loadAverage();
    const pid_t child =
        spawnSelf({"--phase", phase, std::to_string(seconds), std::to_string(port)}, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (child < 0) {
        return std::nullopt;
    }
    pid_t client = -1;
    if (phase != "floor") {
        // The controller says "ready" on standard error once its first pass ran.
        std::string said;
        char c;
        while (said.find("ready\n") == std::string::npos && ::read(err[0], &c, 1) == 1) {
            said += c;
        }
        if (phase == "busy") {
            client = spawnSelf({"--client", std::to_string(seconds), std::to_string(port)}, -1, -1);
        }
    }
    const std::string printed = readAll(out[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (client > 0) {
        ::kill(client, SIGTERM);
        ::waitpid(client, nullptr, 0);
    }
    figures.loadAfter = loadAverage();
    int used = 0;
    if (std::sscanf(printed.c_str(), "%lf %lf %n", &figures.cpu, &figures.wall, &used) < 2) {
        return std::nullopt;
    }
    figures.note = printed.substr(static_cast<std::size_t>(used));
    if (!figures.note.empty() && figures.note.back() == '\n') {
        figures.note.pop_back();
    }
    return figures;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--phase") == 0) {
        const std::string phase = argv[2];
        const double seconds = std::atof(argv[3]);
        const auto port = static_cast<std::uint16_t>(std::atoi(argv[4]));
        return phase == "floor" ? runFloor(argc, argv, seconds) : runController(argc, argv, seconds, port);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--client") == 0) {
        return runClient(static_cast<std::uint16_t>(std::atoi(argv[3])), std::atof(argv[2]));
    }

    const double seconds = argc >= 2 ? std::atof(argv[1]) : 60;
    char pattern[] = "/tmp/pelimor-controller-cost-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const fs::path work = pattern;
    // The children write their preferences, activity log and token here, never the user's.
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);

    std::printf(
        "| run | CPU time | wall time | share of one core | load average before, after | controller |\n");
    std::printf("|---|---|---|---|---|---|\n");
    int failures = 0;
    for (const std::string phase : {"floor", "idle", "busy"}) {
        const auto figures = runPhase(phase, seconds);
        if (!figures) {
            std::printf("| %s | failed | | | | |\n", phase.c_str());
            ++failures;
            continue;
        }
        std::printf("| %s | %.3f s | %.1f s | %.3f %% | %s, %s | %s |\n", phase.c_str(), figures->cpu,
                    figures->wall, 100.0 * figures->cpu / figures->wall, figures->loadBefore.c_str(),
                    figures->loadAfter.c_str(), figures->note.c_str());
        std::fflush(stdout);
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return failures == 0 ? 0 : 1;
}
