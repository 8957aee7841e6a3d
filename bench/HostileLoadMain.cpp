// The running controller under hostile hook traffic sent with the user's own token: whether its main
// thread stays responsive and its memory bounded. Each phase runs a headless controller (the
// application's own services: the real clock, Qt's event loop, the loopback listener, logind) in a
// fresh process while a client process of its own sends the traffic:
//   messages     1,000 sessions, each a Claude Code notification carrying a 500 KB message, sent as
//                fast as the listener takes them (four connections at a time);
//   transcripts  150 sessions whose transcript is one 5 GB sparse file without a line feed, each a
//                prompt and a turn end (which reads the transcript's tail for background tasks).
// A probe thread in the controller's process posts a task to the main thread every 20 ms and notes
// how late it runs, and samples the resident memory every 100 ms.
//
//   HostileLoad [seconds]   runs both phases (messages 4 × seconds, transcripts seconds; 40 by
//                           default) and prints a table
//
// Preferences, the token and the transcript go to a temporary folder. Run it under
// bench/hostile-load.sh, which gives the keep-awake lock a mock logind on a private bus.
#include "ChildProcesses.h"
#include "PelimorApp/AppModel.h"
#include "PelimorCore/HookToken.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelimor;
using namespace pelimor::bench;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int messageSessions = 1000;
constexpr std::size_t messageBytes = 500 * 1000;
constexpr int transcriptSessions = 150;
constexpr std::uint64_t transcriptBytes = 5'000'000'000;

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

/// Resident memory of this process in MB, from /proc/self/status.
double residentMB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

int runController(int argc, char **argv, double seconds, std::uint16_t port) {
    QCoreApplication application(argc, argv);
    AppServices services = AppServices::linuxDefaults(Edition::direct, {});
    services.hookPort = port;
    AppModel model(Edition::direct, nullptr, std::move(services));
    model.setAgent(true);
    model.evaluate();
    int passes = 0;
    QObject::connect(&model, &AppModel::evaluated, [&passes] { ++passes; });

    std::atomic<bool> stop{false};
    std::atomic<long long> worstLatency{0}; // microseconds
    std::atomic<int> probes{0};
    std::atomic<int> lateProbes{0}; // answered after more than 100 ms
    std::atomic<double> peakResident{0};
    std::thread probe([&] {
        int tick = 0;
        while (!stop) {
            const auto posted = Steady::now();
            QMetaObject::invokeMethod(
                &application,
                [posted, &worstLatency, &probes, &lateProbes] {
                    const long long late =
                        std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - posted).count();
                    ++probes;
                    lateProbes += late > 100'000 ? 1 : 0;
                    long long seen = worstLatency.load();
                    while (late > seen && !worstLatency.compare_exchange_weak(seen, late)) {
                    }
                },
                Qt::QueuedConnection);
            if (tick++ % 5 == 0) {
                const double resident = residentMB();
                if (resident > peakResident) {
                    peakResident = resident;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::fprintf(stderr, "ready\n");
    QTimer::singleShot(static_cast<int>(seconds * 1000), &application, &QCoreApplication::quit);
    application.exec();
    stop = true;
    probe.join();
    std::printf("%.1f %.1f %.1f %zu %d %d %d\n", static_cast<double>(worstLatency.load()) / 1000.0,
                peakResident.load(), residentMB(), model.tracker().sessions().size(), passes,
                lateProbes.load(), probes.load());
    return 0;
}

bool post(std::uint16_t port, const std::string &token, const std::string &body) {
    const std::string request = "POST /hook/claude HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nX-Pelimor-Token: " + token +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        std::size_t done = 0;
        while (done < request.size()) {
            const ssize_t n = ::write(fd, request.data() + done, request.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        char buffer[512];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        sent = done == request.size();
    }
    ::close(fd);
    return sent;
}

std::string event(const std::string &name, int session, const std::string &extra) {
    return R"({"hook_event_name":")" + name + R"(","session_id":"hostile-)" + std::to_string(session) +
           R"(","cwd":"/home/user/src/project-)" + std::to_string(session) + "\"" + extra + "}";
}

int runClient(const std::string &phase, std::uint16_t port, const fs::path &work) {
    const auto token = HookToken::read(HookToken::ownURL());
    if (!token) {
        std::fprintf(stderr, "client: no token\n");
        return 1;
    }
    std::atomic<int> failed{0};
    if (phase == "messages") {
        const std::string message = std::string(messageBytes, 'q');
        std::atomic<int> next{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&] {
                for (int i; (i = next++) < messageSessions;) {
                    const std::string body =
                        event("Notification", i,
                              R"(,"notification_type":"permission_prompt","message":")" + message + "\"");
                    failed += post(port, *token, body) ? 0 : 1;
                }
            });
        }
        for (auto &sender : senders) {
            sender.join();
        }
    } else {
        const fs::path transcript = work / "transcript.jsonl";
        const int fd = ::open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(transcriptBytes)) != 0) {
            return 1;
        }
        ::close(fd);
        const std::string path = R"(,"transcript_path":")" + transcript.string() + "\"";
        for (int i = 0; i < transcriptSessions; ++i) {
            failed += post(port, *token, event("UserPromptSubmit", i, path)) ? 0 : 1;
            failed += post(port, *token, event("Stop", i, path)) ? 0 : 1;
        }
    }
    return failed == 0 ? 0 : 1;
}

bool runPhase(const std::string &phase, double seconds, const fs::path &work) {
    const std::uint16_t port = freePort();
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return false;
    }
    const std::string loadBefore = loadAverage();
    const pid_t child =
        spawnSelf({"--phase", phase, std::to_string(seconds), std::to_string(port)}, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (child < 0) {
        return false;
    }
    std::string said;
    char c;
    while (said.find("ready\n") == std::string::npos && ::read(err[0], &c, 1) == 1) {
        said += c;
    }
    const auto started = Steady::now();
    const pid_t client = spawnSelf({"--client", phase, std::to_string(port), work.string()}, -1, -1);
    int clientStatus = 0;
    ::waitpid(client, &clientStatus, 0);
    const double sending = std::chrono::duration<double>(Steady::now() - started).count();
    const std::string printed = readAll(out[0]);
    ::close(out[0]);
    ::close(err[0]);
    ::waitpid(child, nullptr, 0);
    double worst = 0, peak = 0, final = 0;
    std::size_t sessions = 0;
    int passes = 0, late = 0, probes = 0;
    if (std::sscanf(printed.c_str(), "%lf %lf %lf %zu %d %d %d", &worst, &peak, &final, &sessions, &passes,
                    &late, &probes) < 7) {
        std::printf("| %s | failed | | | | | | | |\n", phase.c_str());
        return false;
    }
    std::printf("| %s | %.1f s%s | %zu | %d | %.1f ms | %d of %d | %.1f MB | %.1f MB | %s, %s |\n",
                phase.c_str(), sending,
                WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0 ? "" : " (some refused)", sessions,
                passes, worst, late, probes, peak, final, loadBefore.c_str(), loadAverage().c_str());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--phase") == 0) {
        return runController(argc, argv, std::atof(argv[3]), static_cast<std::uint16_t>(std::atoi(argv[4])));
    }
    if (argc >= 5 && std::strcmp(argv[1], "--client") == 0) {
        return runClient(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3])), argv[4]);
    }

    const double seconds = argc >= 2 ? std::atof(argv[1]) : 40;
    char pattern[] = "/tmp/pelimor-hostile-load-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const fs::path work = pattern;
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);

    std::printf(
        "| phase | sending took | sessions at the end | passes | worst main-thread delay | probes later "
        "than 100 ms | peak resident | resident at the end | load average (1, 5 min) before, after |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    int failures = 0;
    for (const std::string phase : {"messages", "transcripts"}) {
        // The messages phase runs four times as long: on a busy machine the listener takes a minute
        // or more to read a thousand such bodies.
        failures += runPhase(phase, phase == "messages" ? seconds * 4 : seconds, work) ? 0 : 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return failures == 0 ? 0 : 1;
}
