// What a hook event costs the listener beyond reading it.
//
// BM_BodyParseAgainstLibrary: the listener's reading of a large hook body into a signal (the path
// every event takes: `HookSignal::parse`) against the JSON library parsing the same body straight
// from the buffer, alternating one of each per iteration. Arguments: the body's size in KiB.
//
// BM_NormalEventWhileSandboxedArrive: the answer time of an ordinary hook event while hook tools
// of sandboxed agents keep posting, each of whose agents must be searched for among every process's
// descriptors, against the same events without them, in alternating rounds. The processes are a
// fixture /proc in which no process holds the searched socket, so every search reads all of them
// (the worst case, as when the holder sorts last). Arguments: the fixture's processes, and where
// the search runs: 0 beside the listener (as the listener does), 1 on the listener's own thread
// before the answer (as it was done before).
#include "PelimorCore/HookServer.h"
#include "PelimorCore/HookSignal.h"
#include "PelimorCore/ProcessIdentity.h"
#include "platform/fs/AtomicFile.h"
#include "platform/net/SocketHolders.h"
#include "platform/proc/ProcessLiveness.h"
#include "platform/proc/ProcessTable.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelimor;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// A Claude Code PostToolUse payload whose tool output fills it to `bytes`: lines of a build log with
// quotes, escapes and a few non-ASCII characters, as real output has.
std::string largeBody(std::size_t bytes) {
    std::string body = R"({"session_id":"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f","transcript_path":)"
                       R"("/home/user/.claude/projects/shop/3f2a9c1e.jsonl","cwd":"/home/user/src/shop",)"
                       R"("permission_mode":"default","hook_event_name":"PostToolUse","tool_name":"Bash",)"
                       R"("tool_input":{"command":"make test","description":"Run the tests"},)"
                       R"("tool_response":{"stdout":")";
    const std::string line =
        R"(src/cart/checkout.cc:42: \"Total\" \u2014 expected 12.50 € got 12.49\t[FAIL]\n)";
    while (body.size() + line.size() + 64 < bytes) {
        body += line;
    }
    body += R"(","stderr":"","interrupted":false,"isImage":false}})";
    return body;
}

struct Figures {
    std::vector<double> samples;
    void add(double value) { samples.push_back(value); }
    double at(double fraction) {
        std::sort(samples.begin(), samples.end());
        return samples.empty() ? 0 : samples[static_cast<std::size_t>(fraction * (samples.size() - 1))];
    }
};

double millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

void BM_BodyParseAgainstLibrary(benchmark::State &state) {
    const std::string body = largeBody(static_cast<std::size_t>(state.range(0)) * 1024);
    Figures ours, library;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        auto signal = HookSignal::parse(AgentKind::claude, body, Date{1000});
        ours.add(millisecondsSince(start));
        benchmark::DoNotOptimize(signal);
        start = SteadyClock::now();
        auto parsed = nlohmann::json::parse(body);
        library.add(millisecondsSince(start));
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["ours_ms_min"] = ours.at(0);
    state.counters["ours_ms_med"] = ours.at(0.5);
    state.counters["ours_ms_max"] = ours.at(1);
    state.counters["lib_ms_min"] = library.at(0);
    state.counters["lib_ms_med"] = library.at(0.5);
    state.counters["lib_ms_max"] = library.at(1);
    state.counters["ratio_med"] = ours.at(0.5) / library.at(0.5);
}

// A fixture /proc of `count` processes with a few descriptors each, none the socket looked for;
// made once per size.
fs::path fixtureProc(int count) {
    // Removed when the program ends.
    static struct Made : std::map<int, fs::path> {
        ~Made() {
            for (const auto &[size, root] : *this) {
                std::error_code ignored;
                fs::remove_all(root, ignored);
            }
        }
    } made;
    if (const auto found = made.find(count); found != made.end()) {
        return found->second;
    }
    char pattern[] = "/tmp/pelimor-bench-proc-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    for (int pid = 1000; pid < 1000 + count; ++pid) {
        const fs::path fd = root / std::to_string(pid) / "fd";
        fs::create_directories(fd);
        fs::create_symlink("/dev/null", fd / "0");
        fs::create_symlink("pipe:[4242]", fd / "1");
        fs::create_symlink("socket:[" + std::to_string(pid) + "]", fd / "3");
    }
    made[count] = root;
    return root;
}

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection, read until the server closes; true when an answer came.
bool postOnce(std::uint16_t port, const std::string &request) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return false;
    }
    bool answered =
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    char buffer[512];
    ssize_t total = 0;
    for (ssize_t n; answered && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        total += n;
    }
    ::close(fd);
    return answered && total > 0;
}

const std::string token(64, 'a');

std::string hookRequest(const std::string &agentProcess) {
    const std::string body = R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Bash",)"
                             R"("tool_input":{"command":"make test"}})";
    return "POST /hook/claude HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/json\r\nX-Pelimor-Token: " +
           token + "\r\nX-Pelimor-Agent-Process: " + agentProcess +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void BM_NormalEventWhileSandboxedArrive(benchmark::State &state) {
    const int processes = static_cast<int>(state.range(0));
    const bool onListenerThread = state.range(1) == 1;
    const fs::path proc = fixtureProc(processes);
    const std::uint64_t ownNamespace = platform::ownPidNamespace().value_or(1);
    const std::uint64_t sandbox = ownNamespace + 1;

    char pattern[] = "/tmp/pelimor-bench-token-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    platform::writeFileAtomically(folder / "hook-token", token, 0600);

    const platform::ProcProcessTable table(proc);
    const platform::SocketHolders holders(proc);
    ConnectionAgent finder(
        table,
        [&](std::uint64_t socket, uid_t owner) -> std::optional<platform::ProcessID> {
            const auto found = holders.find({.inodes = {socket}, .owner = owner, .most = 1});
            return found.empty() ? std::nullopt : std::optional<platform::ProcessID>(found.front());
        },
        ownNamespace);
    std::atomic<long> searched{0};
    HookServer server(
        0, [](const std::string &) {}, [](AgentKind, std::string, std::optional<ProcessIdentity>) {});
    server.tracedHandler = [](AgentKind, std::string, std::optional<ProcessIdentity>,
                              std::optional<std::uint64_t>) {};
    server.onAgentFound = [&](std::uint64_t, std::optional<ProcessIdentity>) { ++searched; };
    if (onListenerThread) {
        // As before: the search ran before the answer, on the listener's one thread.
        server.agentSearch.needed = [&](const std::optional<ProcessIdentity> &named) {
            if (ConnectionAgent::needed(named, ownNamespace)) {
                holders.find({.inodes = {1}, .owner = ::geteuid(), .most = 1});
                ++searched;
            }
            return false;
        };
        server.agentSearch.find = [](const std::optional<ProcessIdentity> &, std::uint64_t, uid_t,
                                     std::stop_token) { return std::optional<ProcessIdentity>(); };
    } else {
        server.agentSearch.needed = [&](const std::optional<ProcessIdentity> &named) {
            return ConnectionAgent::needed(named, ownNamespace);
        };
        server.agentSearch.find = [&](const std::optional<ProcessIdentity> &named, std::uint64_t socket,
                                      uid_t owner,
                                      std::stop_token) { return finder.find(named, socket, owner); };
    }
    server.start(folder / "hook-token");
    const std::uint16_t port = server.waitUntilListening(5).value_or(0);

    const std::string normal = hookRequest("4242/1/" + std::to_string(ownNamespace));
    constexpr int rounds = 5;
    constexpr auto roundLength = std::chrono::seconds(2);
    constexpr int sandboxedClients = 4;
    Figures without, with;
    std::vector<double> medianWithout, medianWith;
    for (auto _ : state) {
        for (int round = 0; round < 2 * rounds; ++round) {
            const bool loaded = round % 2 == 1;
            std::atomic<bool> stop{false};
            std::vector<std::thread> sandboxed;
            for (int i = 0; loaded && i < sandboxedClients; ++i) {
                sandboxed.emplace_back([&, i] {
                    // Each names another agent process, so that nothing found earlier serves it.
                    for (long n = 0; !stop; ++n) {
                        postOnce(port, hookRequest(std::to_string(2 + n * sandboxedClients + i) + "/1/" +
                                                   std::to_string(sandbox)));
                    }
                });
            }
            Figures round_;
            const auto until = SteadyClock::now() + roundLength;
            while (SteadyClock::now() < until) {
                const auto start = SteadyClock::now();
                postOnce(port, normal);
                const double took = millisecondsSince(start) * 1000;
                round_.add(took);
                (loaded ? with : without).add(took);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            stop = true;
            for (std::thread &thread : sandboxed) {
                thread.join();
            }
            (loaded ? medianWith : medianWithout).push_back(round_.at(0.5));
        }
    }
    const auto spread = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return std::array<double, 3>{values.front(), values[values.size() / 2], values.back()};
    };
    const auto w = spread(medianWith), wo = spread(medianWithout);
    state.counters["without_us_min"] = wo[0];
    state.counters["without_us_med"] = wo[1];
    state.counters["without_us_max"] = wo[2];
    state.counters["with_us_min"] = w[0];
    state.counters["with_us_med"] = w[1];
    state.counters["with_us_max"] = w[2];
    state.counters["with_p90_us"] = with.at(0.9);
    state.counters["without_p90_us"] = without.at(0.9);
    state.counters["ratio_med"] = w[1] / wo[1];
    state.counters["searches"] = static_cast<double>(searched);
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_BodyParseAgainstLibrary)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK(BM_NormalEventWhileSandboxedArrive)
    ->Args({2000, 0})
    ->Args({12000, 0})
    ->Args({2000, 1})
    ->Args({12000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
