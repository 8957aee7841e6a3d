// Throughput and CPU per request of the application's hook listener under the load of many agents
// firing at once: 32 clients in a process of their own, each opening a new connection per request
// (the protocol closes every connection), against the application's listener with its own handler
// (the payload read into a signal on the listener's thread, the signal handed to the main thread's
// Qt event loop) and, in turn, against a bare loopback server on the same thread model that only
// answers "200 OK" with "{}" and has nothing behind it.
//
// And what one client that sends a large head and then its body a byte at a time costs the
// listener's one thread, and so every other client, per body byte.
//
// And the listener's CPU for one agent's session posting 20 events a second when its events name
// no agent process (a sandboxed agent, as under unshare --pid --fork, found from the connection)
// against the same events naming their process.
#include "ChildProcesses.h"
#include "PelimorApp/HookServerListener.h"
#include "PelimorApp/MainQueue.h"
#include "PelimorCore/HookServer.h"
#include "PelimorCore/HookSignal.h"

#include "PelimorCore/ProcessIdentity.h"
#include "platform/fs/AtomicFile.h"
#include "platform/proc/ProcessLiveness.h"
#include "platform/proc/ProcessTable.h"

#define ASIO_NO_DEPRECATED
#include <asio.hpp>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace pelimor;
using SteadyClock = std::chrono::steady_clock;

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

// The client process: `clients` threads post `request` for `milliseconds`, each on a new connection
// per request, and print "<answered> <failed> <seconds> <p99 µs>".
int runClients(std::uint16_t port, long milliseconds) {
    const std::string request = hookRequest();
    std::vector<std::vector<float>> latencies(clients);
    std::vector<long> failures(clients, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    const auto start = SteadyClock::now();
    const auto until = start + std::chrono::milliseconds(milliseconds);
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            latencies[i].reserve(200000);
            while (!go.load()) {
                std::this_thread::yield();
            }
            while (true) {
                const auto begin = SteadyClock::now();
                if (begin >= until) {
                    break;
                }
                if (!oneRequest(port, request)) {
                    ++failures[i];
                    continue;
                }
                latencies[i].push_back(
                    std::chrono::duration<float, std::micro>(SteadyClock::now() - begin).count());
            }
        });
    }
    go = true;
    for (std::thread &t : threads) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    std::vector<float> all;
    long failed = 0;
    for (int i = 0; i < clients; ++i) {
        all.insert(all.end(), latencies[i].begin(), latencies[i].end());
        failed += failures[i];
    }
    double p99 = 0;
    if (!all.empty()) {
        const std::size_t rank = std::min(all.size() - 1, all.size() * 99 / 100);
        std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(rank), all.end());
        p99 = all[rank];
    }
    std::printf("%zu %ld %.6f %.1f\n", all.size(), failed, seconds, p99);
    return 0;
}

struct Round {
    double requestsPerSecond = 0;
    double p99Microseconds = 0;
    /// CPU time of the whole serving process (every thread: the listener's and the main thread's
    /// hand-off) per answered request.
    double cpuMicrosecondsPerRequest = 0;
    /// The main thread's share of it: the event loop's wake-ups and the handed-over work.
    double mainMicrosecondsPerRequest = 0;
    long failures = 0;
};

double processCPUSeconds() {
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Everything `child` writes to `fd` (which is then closed), the child reaped. Its output is read on
// a thread of its own, so the main thread sits in Qt's event loop meanwhile, as the application's
// does.
std::string outputInEventLoop(int fd, pid_t child) {
    std::string printed;
    std::thread waiter([&] {
        printed = bench::readAll(fd);
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    waiter.join();
    ::close(fd);
    ::waitpid(child, nullptr, 0);
    return printed;
}

// One round: the client process runs against `port` while the main thread runs Qt's event loop, as
// the application's does; `handled` (when given) is the count of requests handed to the main
// thread, waited for before the CPU time is read.
Round runRound(std::uint16_t port, long milliseconds, const std::atomic<long> *handled) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    const long handledBefore = handled != nullptr ? handled->load() : 0;
    const double cpuBefore = processCPUSeconds();
    const double mainBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const pid_t child =
        bench::spawnSelf({"--clients", std::to_string(port), std::to_string(milliseconds)}, out[1], -1);
    ::close(out[1]);
    const std::string printed = outputInEventLoop(out[0], child);
    Round round;
    long answered = 0;
    double seconds = 0;
    if (std::sscanf(printed.c_str(), "%ld %ld %lf %lf", &answered, &round.failures, &seconds,
                    &round.p99Microseconds) != 4 ||
        answered == 0) {
        return {};
    }
    // The last hand-offs may still be on their way to the main thread.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    while (handled != nullptr && handled->load() - handledBefore < answered &&
           SteadyClock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double cpu = processCPUSeconds() - cpuBefore;
    const double main = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainBefore;
    round.mainMicrosecondsPerRequest = main * 1e6 / static_cast<double>(answered);
    round.requestsPerSecond = static_cast<double>(answered) / seconds;
    round.cpuMicrosecondsPerRequest = cpu * 1e6 / static_cast<double>(answered);
    return round;
}

void addFigures(benchmark::State &state, const std::string &name, std::vector<Round> rounds) {
    const auto figure = [&](const std::string &what, auto field) {
        std::vector<double> values;
        for (const Round &round : rounds) {
            values.push_back(round.*field);
        }
        std::sort(values.begin(), values.end());
        state.counters[name + "_" + what + "_min"] = values.front();
        state.counters[name + "_" + what + "_med"] = values[values.size() / 2];
        state.counters[name + "_" + what + "_max"] = values.back();
    };
    figure("rps", &Round::requestsPerSecond);
    figure("cpu_us_per_req", &Round::cpuMicrosecondsPerRequest);
    figure("main_us_per_req", &Round::mainMicrosecondsPerRequest);
    figure("p99_us", &Round::p99Microseconds);
    long failures = 0;
    for (const Round &round : rounds) {
        failures += round.failures;
    }
    state.counters[name + "_failures"] = static_cast<double>(failures);
}

// The application's listener (`HookServerListener`) with the application's handler: the payload is
// read into a signal on the listener's thread and the signal is posted to the main thread's event
// loop, where a counter stands in for the controller's intake. Against it, in alternating rounds,
// the bare server. Five rounds each; min, median and max of each figure.
void BM_HookListenerAgainstBareServer(benchmark::State &state) {
    const long milliseconds = state.range(0);
    constexpr int rounds = 5;
    char pattern[] = "/tmp/pelimor-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    platform::writeFileAtomically(folder / "hook-token", token, 0600);

    auto queue = std::make_shared<QtMainQueue>();
    std::atomic<long> handled{0};
    const std::uint16_t hookPort = bench::freePort();
    HookServerListener listener(hookPort, nullptr,
                                [&](AgentKind agent, std::string body, std::optional<ProcessIdentity>) {
                                    std::optional<HookSignal> signal = HookSignal::parse(agent, body, Date{});
                                    if (!signal) {
                                        return;
                                    }
                                    queue->post([&handled, signal = std::move(*signal)] {
                                        benchmark::DoNotOptimize(signal);
                                        handled.fetch_add(1, std::memory_order_relaxed);
                                    });
                                });
    std::atomic<bool> ready{false};
    listener.onReady = [&ready] { ready = true; };
    listener.start(folder / "hook-token");
    for (int attempt = 0; attempt < 250 && !ready; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    MinimalServer bare;

    std::vector<Round> hook, minimal;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            minimal.push_back(runRound(bare.port(), milliseconds, nullptr));
            hook.push_back(runRound(hookPort, milliseconds, &handled));
        }
    }
    addFigures(state, "hook", hook);
    addFigures(state, "bare", minimal);
    state.counters["handed_to_main"] = static_cast<double>(handled.load());
    listener.stop();
    std::filesystem::remove_all(folder);
}

// One request whose head has gone out whole and whose body follows a byte at a time, on a
// connection of its own with Nagle's delay off, so each byte leaves in its own segment.
class SlowRequest {
public:
    SlowRequest(std::uint16_t port, const std::string &head) : opened(SteadyClock::now()) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            return;
        }
        std::string_view rest = head;
        while (!rest.empty()) {
            const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ok = true;
    }
    ~SlowRequest() {
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    SlowRequest(const SlowRequest &) = delete;

    void sendByte() {
        ok = ok && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1;
        ++sent;
    }

    int fd = -1;
    bool ok = false;
    std::size_t sent = 0;
    SteadyClock::time_point opened;
};

// A head of `lines` header lines, each filler line `lineSize` bytes long with its line end: the
// Host, token and Content-Length lines of a good hook request and fillers up to `lines`.
std::string largeHead(std::size_t lines, std::size_t lineSize, std::size_t bodyLength) {
    std::string head = "POST /hook/claude HTTP/1.1\r\nHost: 127.0.0.1:47823\r\nX-Pelimor-Token: " + token +
                       "\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n";
    for (std::size_t i = 3; i < lines; ++i) {
        std::string line = "X-" + std::to_string(i) + ": ";
        line.resize(lineSize > line.size() + 2 ? lineSize - 2 : line.size(), 'f');
        head += line + "\r\n";
    }
    return head + "\r\n";
}

// Waits until the thread has used no CPU time for 20 ms: the listener has dealt with what it was sent.
void waitUntilIdle(pid_t thread) {
    double last = cpuSeconds(threadClock(thread));
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double now = cpuSeconds(threadClock(thread));
        if (now == last) {
            return;
        }
        last = now;
    }
}

// One iteration: one more body byte of the slow request, then one ordinary hook request on a new
// connection, answered. The listener's one thread reads the byte first (it arrived first), so the
// iteration's time is what the byte delays every other client by, plus a request's own round trip;
// `server_us` is the listener thread's CPU time per iteration. Arguments: the slow request's header
// lines and the size of each filler line; 0 lines runs the ordinary requests alone.
void BM_BodyByteAfterLargeHead(benchmark::State &state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    const auto lineSize = static_cast<std::size_t>(state.range(1));
    // Head and body stay under the listener's 1 MiB cap on what an unfinished request may send.
    constexpr std::size_t bodyLength = 100000;
    // A connection lives 10 s at most; a new slow request takes over well before.
    constexpr auto renewAfter = std::chrono::seconds(8);

    char pattern[] = "/tmp/pelimor-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    platform::writeFileAtomically(folder / "hook-token", token, 0600);
    HookServer server(0, nullptr, [](AgentKind, std::string, auto) {});
    const pid_t serverThread = startedThread([&] { server.start(folder / "hook-token"); });
    const std::uint16_t port = server.waitUntilListening(5).value_or(0);
    const std::string request = hookRequest();
    const std::string head = lines > 0 ? largeHead(lines, lineSize, bodyLength) : std::string();

    std::unique_ptr<SlowRequest> slow;
    const auto renew = [&] {
        slow.reset();
        slow = std::make_unique<SlowRequest>(port, head);
        waitUntilIdle(serverThread); // the head's own parse is not a body byte's cost
    };
    if (lines > 0) {
        renew();
    }
    long failures = 0;
    double serverSeconds = 0;
    for (auto _ : state) {
        if (slow && (slow->sent + 1 >= bodyLength || SteadyClock::now() - slow->opened > renewAfter)) {
            state.PauseTiming();
            renew();
            state.ResumeTiming();
        }
        const double before = cpuSeconds(threadClock(serverThread));
        if (slow) {
            slow->sendByte();
        }
        if (!oneRequest(port, request)) {
            ++failures;
        }
        serverSeconds += cpuSeconds(threadClock(serverThread)) - before;
    }
    state.counters["server_us"] = benchmark::Counter(serverSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["head_kB"] = static_cast<double>(head.size()) / 1000;
    state.counters["failures"] = static_cast<double>(failures + (slow && !slow->ok ? 1 : 0));
    slow.reset();
    std::filesystem::remove_all(folder);
}

// One agent's sessions, as the client process of a round: `events` hook events `gap` milliseconds
// apart, each posted by a process started for it, as the hook tool is, on a new connection and
// answered before the next; the events go to `sessions` session identifiers in turn. With `named`,
// each names the agent process above the client (its parent, a stand-in agent), as the hook tool
// does outside a sandbox, else none, as one in a pid namespace that shares this /proc does. The
// first event goes after `delay` milliseconds. Prints the events answered, the answers after a
// session's first event that took the listener's whole hold (0.5 s) or more, and the slowest such
// answer in milliseconds.
int runSession(std::uint16_t port, int events, long gap, bool named, const std::string &session, long delay,
               int sessions) {
    std::string agentHeader;
    if (named) {
        const platform::ProcProcessTable table;
        const std::optional<std::uint64_t> space = platform::ownPidNamespace();
        if (const auto agent = space ? ProcessIdentity::read(table, ::getppid(), *space) : std::nullopt) {
            agentHeader = std::string(ProcessIdentity::header) + ": " + agent->headerValue() + "\r\n";
        }
    }
    std::vector<std::string> requests;
    for (int i = 0; i < std::max(1, sessions); ++i) {
        const std::string body =
            R"({"hook_event_name":"PostToolUse","session_id":")" + session + "-" + std::to_string(i) +
            R"(","cwd":"/home/user/src/shop","tool_name":"Bash","tool_input":{"command":"make"}})";
        requests.push_back("POST /hook/claude HTTP/1.1\r\nHost: 127.0.0.1:47823\r\n"
                           "Content-Type: application/json\r\nX-Pelimor-Token: " +
                           token + "\r\n" + agentHeader + "Content-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body);
    }
    int answered = 0, held = 0;
    double slowest = 0;
    auto next = SteadyClock::now() + std::chrono::milliseconds(delay);
    for (int i = 0; i < events; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(gap);
        const std::string &request = requests[static_cast<std::size_t>(i) % requests.size()];
        const auto posted = SteadyClock::now();
        const pid_t hookTool = ::fork();
        if (hookTool == 0) {
            ::_exit(oneRequest(port, request) ? 0 : 1);
        }
        int status = 0;
        if (hookTool == -1 || ::waitpid(hookTool, &status, 0) != hookTool) {
            continue;
        }
        const double took = std::chrono::duration<double>(SteadyClock::now() - posted).count();
        answered += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
        if (static_cast<std::size_t>(i) >= requests.size()) {
            held += took >= 0.5 ? 1 : 0;
            slowest = std::max(slowest, took * 1000);
        }
    }
    std::printf("%d %d %.1f\n", answered, held, slowest);
    return 0;
}

struct SessionRound {
    double cpuMicrosecondsPerEvent = 0;
    long searches = 0;
    int answered = 0;
    int held = 0;
    double slowestMs = 0;
};

// Idle processes of this user, each holding 25 descriptors, started now and ended when it goes: one
// process of this program that opens the descriptors and starts the rest as copies of itself.
int runCrowd(int count) {
    std::vector<int> open;
    while (open.size() < 22) {
        open.push_back(::open("/dev/null", O_RDONLY));
    }
    for (int i = 1; i < count; ++i) {
        if (::fork() == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) {
                ::pause();
            }
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

class IdleProcesses {
public:
    explicit IdleProcesses(int count) {
        if (count <= 0) {
            return;
        }
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        pid = bench::spawnSelf({"--crowd", std::to_string(count)}, out[1], -1);
        ::close(out[1]);
        // Started once the first copy says so; the last copies follow within moments.
        char ready[8];
        [[maybe_unused]] const ssize_t n = ::read(out[0], ready, sizeof ready);
        ::close(out[0]);
    }
    ~IdleProcesses() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    IdleProcesses(const IdleProcesses &) = delete;

private:
    pid_t pid = -1;
};

// One round: a stand-in agent (a copy of sh named "claude", which the agent catalogue knows) runs
// the client process of `runSession`, while the main thread runs Qt's event loop, as the
// application's does. The CPU time is the whole
// listening process's from the first event on: the listener's thread, the searcher's and the main
// thread's hand-offs.
SessionRound runSessionRound(std::uint16_t port, const std::filesystem::path &agent, int events, long gap,
                             bool named, const std::string &session, const std::atomic<long> &handled,
                             const std::atomic<long> &searches, int sessions) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const long delay = 300;
    std::vector<std::string> argv = {agent.string(),
                                     "-c",
                                     R"("$0" "$@"; exit 0)",
                                     self,
                                     "--session",
                                     std::to_string(port),
                                     std::to_string(events),
                                     std::to_string(gap),
                                     named ? "named" : "sandboxed",
                                     session,
                                     std::to_string(delay),
                                     std::to_string(sessions)};
    const long handledBefore = handled.load();
    const long searchesBefore = searches.load();
    const pid_t child = bench::spawn(agent.string(), std::move(argv), out[1], -1);
    ::close(out[1]);
    if (child == -1) {
        ::close(out[0]);
        return {};
    }
    const double cpuBefore = processCPUSeconds();
    const std::string printed = outputInEventLoop(out[0], child);
    SessionRound round;
    std::sscanf(printed.c_str(), "%d %d %lf", &round.answered, &round.held, &round.slowestMs);
    // The last hand-offs may still be on their way to the main thread.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    while (handled.load() - handledBefore < round.answered && SteadyClock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    round.cpuMicrosecondsPerEvent = (processCPUSeconds() - cpuBefore) * 1e6 / std::max(1, round.answered);
    round.searches = searches.load() - searchesBefore;
    return round;
}

double loadAverage() {
    double load = 0;
    if (FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) {
            load = 0;
        }
        std::fclose(file);
    }
    return load;
}

// The application's listener, searching as the application's does (the intake's traced handler and
// the found agent both handed to the main thread), fed one session of `events` at 20 a second per
// round, named and sandboxed rounds alternating, each round a session of its own. Counters: the
// process's CPU per event, min, median and max of five rounds each, the searches made per round, and
// the one-minute load average at the start and the end.
void BM_SandboxedSessionAgainstNamedProcess(benchmark::State &state) {
    const auto events = static_cast<int>(state.range(0));
    const auto newer = static_cast<int>(state.range(1));
    const auto sessions = static_cast<int>(state.range(2));
    constexpr long gap = 50; // 20 events a second
    constexpr int rounds = 5;
    char pattern[] = "/tmp/pelimor-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    platform::writeFileAtomically(folder / "hook-token", token, 0600);
    const std::filesystem::path agent = folder / "claude";
    std::filesystem::copy_file("/bin/sh", agent);
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);

    auto queue = std::make_shared<QtMainQueue>();
    std::atomic<long> handled{0}, searches{0};
    const std::uint16_t hookPort = bench::freePort();
    HookServerListener listener(hookPort, nullptr,
                                [](AgentKind, std::string, std::optional<ProcessIdentity>) {});
    listener.tracedHandler = [&](AgentKind agentKind, std::string body,
                                 std::optional<ProcessIdentity> process,
                                 std::optional<std::uint64_t> search) {
        std::optional<HookSignal> signal = HookSignal::parse(agentKind, body, Date{});
        if (!signal) {
            return;
        }
        queue->post([&handled, signal = std::move(*signal), process, search] {
            benchmark::DoNotOptimize(signal);
            benchmark::DoNotOptimize(process);
            benchmark::DoNotOptimize(search);
            handled.fetch_add(1, std::memory_order_relaxed);
        });
    };
    listener.onAgentFound = [&](std::uint64_t, std::optional<ProcessIdentity> found) {
        searches.fetch_add(1, std::memory_order_relaxed);
        queue->post([found] { benchmark::DoNotOptimize(found); });
    };
    std::atomic<bool> ready{false};
    listener.onReady = [&ready] { ready = true; };
    listener.start(folder / "hook-token");
    for (int attempt = 0; attempt < 250 && !ready; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Started once for the row, before its rounds: every event's hook tool starts after all of them.
    const IdleProcesses idle(newer);
    std::vector<SessionRound> named, sandboxed;
    const double loadBefore = loadAverage();
    int session = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            named.push_back(runSessionRound(hookPort, agent, events, gap, true,
                                            "named-" + std::to_string(++session), handled, searches,
                                            sessions));
            sandboxed.push_back(runSessionRound(hookPort, agent, events, gap, false,
                                                "sandboxed-" + std::to_string(++session), handled, searches,
                                                sessions));
        }
    }
    const auto figures = [&](const std::string &name, const std::vector<SessionRound> &all) {
        std::vector<double> cpu;
        long searched = 0, answered = 0, held = 0;
        double slowest = 0;
        for (const SessionRound &round : all) {
            cpu.push_back(round.cpuMicrosecondsPerEvent);
            searched += round.searches;
            answered += round.answered;
            held += round.held;
            slowest = std::max(slowest, round.slowestMs);
        }
        std::sort(cpu.begin(), cpu.end());
        state.counters[name + "_cpu_us_per_event_min"] = cpu.front();
        state.counters[name + "_cpu_us_per_event_med"] = cpu[cpu.size() / 2];
        state.counters[name + "_cpu_us_per_event_max"] = cpu.back();
        state.counters[name + "_searches_per_round"] =
            static_cast<double>(searched) / static_cast<double>(all.size());
        state.counters[name + "_unanswered"] =
            static_cast<double>(events * static_cast<long>(all.size()) - answered);
        // After each session's first event: answers that took the whole hold, and the slowest.
        state.counters[name + "_held_full"] = static_cast<double>(held);
        state.counters[name + "_slowest_ms"] = slowest;
        return cpu[cpu.size() / 2];
    };
    const double namedMedian = figures("named", named);
    const double sandboxedMedian = figures("sandboxed", sandboxed);
    state.counters["sandboxed_over_named_med"] = sandboxedMedian / namedMedian;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
    listener.stop();
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_HookListenerAgainstBareServer)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_BodyByteAfterLargeHead)
    ->Args({0, 0})      // ordinary requests alone: the floor
    ->Args({100, 9000}) // the largest head still served: 100 lines of 9,000 bytes
    ->Args({60000, 12}) // 60,000 short header lines
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// 200 events a round (10 s), each from a hook tool started for it: with 0, 500 and 2,000 idle
// processes started after the agent, and with 500 of them and the events going to 100 sessions in
// turn.
BENCHMARK(BM_SandboxedSessionAgainstNamedProcess)
    ->Args({200, 0, 1})
    ->Args({200, 500, 1})
    ->Args({200, 2000, 1})
    ->Args({200, 500, 100})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char **argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--clients") == 0) {
        return runClients(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atol(argv[3]));
    }
    if (argc >= 9 && std::strcmp(argv[1], "--session") == 0) {
        return runSession(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]),
                          std::atol(argv[4]), std::strcmp(argv[5], "named") == 0, argv[6], std::atol(argv[7]),
                          std::atoi(argv[8]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--crowd") == 0) {
        return runCrowd(std::atoi(argv[2]));
    }
    // The main thread runs Qt's event loop while the clients run, as the application's does.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
