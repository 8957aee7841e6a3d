// Throughput and tail latency of the hook listener under the load of many agents firing at once:
// 32 clients, each opening a new connection per request (the protocol closes every connection),
// against a running HookServer and, in the same run, against a minimal asio server on the same
// thread model that only answers "200 OK" with "{}" (the ceiling).
#include "PelimorCore/HookServer.h"

#include "platform/fs/AtomicFile.h"

#define ASIO_NO_DEPRECATED
#include <asio.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace pelimor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int clients = 32;
const std::string token(64, 'a');
const std::string responseOK = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                               "Connection: close\r\n\r\n{}";

std::string hookRequest() {
    const std::string body =
        R"({"hook_event_name":"PostToolUse","session_id":"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f",)"
        R"("cwd":"/home/user/src/shop","transcript_path":"/home/user/.claude/projects/shop/)"
        R"(3f2a9c1e.jsonl","tool_name":"Bash","tool_input":{"command":"make test"}})";
    return "POST /hook/claude HTTP/1.1\r\nHost: 127.0.0.1:47823\r\nContent-Type: application/json\r\n"
           "X-Pelimor-Token: " +
           token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The ceiling: the same one-thread reactor, without parsing, judging, deadlines or a handler.
class MinimalServer {
public:
    MinimalServer() : acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        accept();
        thread = std::thread([this] { io.run(); });
    }
    ~MinimalServer() {
        io.stop();
        thread.join();
    }
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

private:
    void accept() {
        acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
            accept();
            if (ec) {
                return;
            }
            auto s = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
            s->non_blocking(true, ec);
            read(s);
        });
    }
    void read(const std::shared_ptr<asio::ip::tcp::socket> &s) {
        std::error_code ec;
        s->read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block) {
            s->async_wait(asio::ip::tcp::socket::wait_read, [this, s](std::error_code waited) {
                if (!waited) {
                    read(s);
                }
            });
            return;
        }
        if (!ec) {
            s->write_some(asio::buffer(responseOK), ec);
        }
        s->close(ec);
    }

    asio::io_context io{1};
    asio::ip::tcp::acceptor acceptor;
    std::array<char, 65536> buffer{};
    std::thread thread;
};

struct LoadResult {
    double requestsPerSecond = 0;
    double p99Microseconds = 0;
    // CPU time of the server's one thread per request.
    double serverMicrosecondsPerRequest = 0;
    long failures = 0;
};

// The threads this process runs now, by kernel thread id.
std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return ids;
}

// The thread that appeared while `start` ran.
pid_t startedThread(const std::function<void()> &start) {
    const std::set<pid_t> before = threadIds();
    start();
    for (pid_t id : threadIds()) {
        if (!before.contains(id)) {
            return id;
        }
    }
    return 0;
}

// The CPU-time clock of another thread of this process (the kernel's per-thread clock encoding).
clockid_t threadClock(pid_t thread) {
    return static_cast<clockid_t>((~static_cast<unsigned>(thread) << 3) | 6);
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One request on a new connection; true when the whole 200 response arrived before the close.
bool oneRequest(std::uint16_t port, const std::string &request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[512];
        std::size_t got = 0;
        while (true) {
            const ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ok = std::string_view(buffer, got) == responseOK;
    }
    // Reset rather than linger: a million closed connections must not pile up in TIME_WAIT.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return ok;
}

LoadResult runLoad(std::uint16_t port, pid_t serverThread, std::chrono::milliseconds duration) {
    const std::string request = hookRequest();
    std::vector<std::vector<float>> latencies(clients);
    std::vector<long> failures(clients, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    const double serverCpuBefore = cpuSeconds(threadClock(serverThread));
    const auto start = Clock::now();
    const auto until = start + duration;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            latencies[i].reserve(200000);
            while (!go.load()) {
                std::this_thread::yield();
            }
            while (true) {
                const auto begin = Clock::now();
                if (begin >= until) {
                    break;
                }
                if (!oneRequest(port, request)) {
                    ++failures[i];
                }
                latencies[i].push_back(
                    std::chrono::duration<float, std::micro>(Clock::now() - begin).count());
            }
        });
    }
    go = true;
    for (std::thread &t : threads) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double serverCpu = cpuSeconds(threadClock(serverThread)) - serverCpuBefore;
    std::vector<float> all;
    LoadResult result;
    for (int i = 0; i < clients; ++i) {
        all.insert(all.end(), latencies[i].begin(), latencies[i].end());
        result.failures += failures[i];
    }
    if (all.empty()) {
        return result;
    }
    const std::size_t rank = std::min(all.size() - 1, all.size() * 99 / 100);
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(rank), all.end());
    result.requestsPerSecond = static_cast<double>(all.size()) / seconds;
    result.p99Microseconds = all[rank];
    result.serverMicrosecondsPerRequest = serverCpu * 1e6 / static_cast<double>(all.size());
    return result;
}

void BM_HookServerAgainstCeiling(benchmark::State &state) {
    const auto duration = std::chrono::milliseconds(state.range(0));
    char pattern[] = "/tmp/pelimor-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    platform::writeFileAtomically(folder / "hook-token", token, 0600);

    std::atomic<long> handled{0};
    HookServer server(0, nullptr,
                      [&](AgentKind, std::string) { handled.fetch_add(1, std::memory_order_relaxed); });
    const pid_t hookThread = startedThread([&] { server.start(folder / "hook-token"); });
    const std::uint16_t hookPort = server.waitUntilListening(5).value_or(0);
    std::unique_ptr<MinimalServer> ceiling;
    const pid_t ceilingThread = startedThread([&] { ceiling = std::make_unique<MinimalServer>(); });

    // Alternating short rounds let both servers see the same machine state; the best round of each
    // is kept, as other load on the machine only ever makes a round worse.
    LoadResult hook, minimal;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            const LoadResult c = runLoad(ceiling->port(), ceilingThread, duration);
            const LoadResult h = runLoad(hookPort, hookThread, duration);
            if (c.requestsPerSecond > minimal.requestsPerSecond) {
                minimal = c;
            }
            if (h.requestsPerSecond > hook.requestsPerSecond) {
                hook = h;
            }
        }
    }
    state.counters["hook_rps"] = hook.requestsPerSecond;
    state.counters["hook_p99_us"] = hook.p99Microseconds;
    state.counters["hook_cpu_us_per_req"] = hook.serverMicrosecondsPerRequest;
    state.counters["ceiling_rps"] = minimal.requestsPerSecond;
    state.counters["ceiling_p99_us"] = minimal.p99Microseconds;
    state.counters["ceiling_cpu_us_per_req"] = minimal.serverMicrosecondsPerRequest;
    state.counters["ratio"] =
        minimal.requestsPerSecond > 0 ? hook.requestsPerSecond / minimal.requestsPerSecond : 0;
    // What one core could serve if the server's thread had it to itself.
    state.counters["hook_one_core_rps"] =
        hook.serverMicrosecondsPerRequest > 0 ? 1e6 / hook.serverMicrosecondsPerRequest : 0;
    state.counters["cpu_ratio"] =
        hook.serverMicrosecondsPerRequest > 0
            ? minimal.serverMicrosecondsPerRequest / hook.serverMicrosecondsPerRequest
            : 0;
    state.counters["failures"] = static_cast<double>(hook.failures + minimal.failures);
    state.counters["handled"] = static_cast<double>(handled.load());
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_HookServerAgainstCeiling)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
