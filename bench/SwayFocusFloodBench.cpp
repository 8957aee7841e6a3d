// What a stand-in sway that floods its interface's socket costs the thread that reads it, the
// panel's window's thread: that thread's loop waits for the socket as the event loop does and calls
// `SwayWindowFocus::process()` each time it is readable, while sway, in a process of its own, sends:
//
//   BM_FocusEventsAtOnce/100000  100,000 small focus events, as fast as the socket takes them
//   BM_StreamedEvents/16         16 MiB of focus events with the window's whole container (about
//                                1 KiB each, as sway sends them), as fast as the socket takes them
//   BM_EndlessStream/3           such events for 3 s without a pause, then the connection closed
//                                (a reader that waits for the end of a stream never returns while
//                                it lasts)
//
// The stand-in makes its flood before it sends, so that it sends as fast as the kernel takes it.
//
// One iteration is one whole flood. Counters: `longest_call_ms`, the longest the thread was held by
// one call (how long the window could not answer its user); `calls`; `thread_cpu_ms`, the thread's
// CPU time for the whole flood; `events`, the focus events reported; `peak_rss_mb`, this process's
// resident peak during the flood (the stand-in's memory is its own). The iteration's time is the
// flood's wall time from the connection to the last event reported.
#include "platform/desktop/SwayWindowFocus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace pelimor::platform;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t windowEvent = 0x80000003U;

std::string message(std::uint32_t type, const std::string &body) {
    std::string bytes = "i3-ipc";
    const std::array<std::uint32_t, 2> header{static_cast<std::uint32_t>(body.size()), type};
    bytes.append(reinterpret_cast<const char *>(header.data()), sizeof header);
    return bytes + body;
}

std::string smallFocusEvent(long pid) {
    return message(windowEvent, R"({"change":"focus","container":{"pid":)" + std::to_string(pid) +
                                    R"(,"app_id":"foot","name":"foot"}})");
}

/// A focus event with the container as sway describes it: geometry, marks, inhibitors, a title.
std::string fullFocusEvent(long pid) {
    return message(
        windowEvent,
        R"({"change":"focus","container":{"id":)" + std::to_string(pid + 100) +
            R"(,"type":"con","orientation":"none","percent":0.5,"urgent":false,"marks":[],"focused":true,)"
            R"("layout":"none","border":"normal","current_border_width":2,"rect":{"x":0,"y":26,"width":)"
            R"(1024,"height":742},"deco_rect":{"x":0,"y":0,"width":1024,"height":24},"window_rect":{"x":2,)"
            R"("y":0,"width":1020,"height":740},"geometry":{"x":0,"y":0,"width":1020,"height":740},"name":)"
            R"("user@host: ~/src/project \u2014 make -j8 test 2>&1 | tee build.log","window":null,)"
            R"("nodes":[],"floating_nodes":[],"focus":[],"fullscreen_mode":0,"sticky":false,"pid":)" +
            std::to_string(pid) +
            R"(,"app_id":"foot","visible":true,"max_render_time":0,"shell":"xdg_shell",)"
            R"("inhibit_idle":false,"idle_inhibitors":{"user":"none","application":"none"},)"
            R"("window_properties":{},"tag":"","sandbox_engine":null,"sandbox_app_id":null,)"
            R"("sandbox_instance_id":null}})");
}

bool sendAll(int fd, const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

enum class Flood { smallEvents, fullEvents, endless };

/// The stand-in sway: makes its whole flood first, so that it sends as fast as the socket takes it,
/// then takes one connection, reads the subscription, sends the flood and closes.
[[noreturn]] void standIn(int listener, Flood flood, long amount) {
    std::string stream;
    long pid = 0;
    if (flood == Flood::smallEvents) {
        while (pid < amount) {
            stream += smallFocusEvent(++pid);
        }
    } else if (flood == Flood::fullEvents) {
        while (stream.size() < static_cast<std::size_t>(amount) << 20U) {
            stream += fullFocusEvent(++pid);
        }
    } else {
        // A MiB of events, sent again and again.
        while (stream.size() < (1U << 20U)) {
            stream += fullFocusEvent(++pid);
        }
    }
    const int client = ::accept(listener, nullptr, nullptr);
    std::array<char, 256> request{};
    (void)::read(client, request.data(), request.size());
    sendAll(client, message(2, R"({"success":true})"));
    if (flood == Flood::endless) {
        const auto until = SteadyClock::now() + std::chrono::seconds(amount);
        while (SteadyClock::now() < until && sendAll(client, stream)) {
        }
    } else {
        sendAll(client, stream);
    }
    ::close(client);
    std::_Exit(0);
}

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// This process's resident peak in MiB, from the last reset on.
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

void resetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void runFlood(benchmark::State &state, Flood flood) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pelimor-sway-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "sway-ipc.sock").string();
    double longest = 0;
    double cpu = 0;
    double calls = 0;
    double events = 0;
    double peak = 0;
    for (auto _ : state) {
        std::filesystem::remove(path);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0) {
            state.SkipWithError("no socket for the stand-in");
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            standIn(listener, flood, state.range(0));
        }
        ::close(listener);
        long reported = 0;
        resetResidentPeak();
        const auto start = SteadyClock::now();
        const double cpuStart = threadCpuSeconds();
        double longestHere = 0;
        long callsHere = 0;
        {
            const auto focus = SwayWindowFocus::connect(path, [&](const FocusedWindow &) { ++reported; });
            if (!focus) {
                state.SkipWithError("could not connect to the stand-in");
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                break;
            }
            bool open = true;
            while (open) {
                pollfd waiting{focus->fd(), POLLIN, 0};
                if (::poll(&waiting, 1, 10000) != 1) {
                    break;
                }
                const auto before = SteadyClock::now();
                open = focus->process();
                longestHere =
                    std::max(longestHere, std::chrono::duration<double>(SteadyClock::now() - before).count());
                ++callsHere;
            }
        }
        const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
        state.SetIterationTime(wall);
        cpu += threadCpuSeconds() - cpuStart;
        longest = std::max(longest, longestHere);
        calls += static_cast<double>(callsHere);
        events += static_cast<double>(reported);
        peak = std::max(peak, peakResidentMiB());
        ::waitpid(child, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["longest_call_ms"] = longest * 1e3;
    state.counters["thread_cpu_ms"] = cpu * 1e3 / iterations;
    state.counters["calls"] = calls / iterations;
    state.counters["events"] = events / iterations;
    state.counters["peak_rss_mb"] = peak;
}

void BM_FocusEventsAtOnce(benchmark::State &state) {
    runFlood(state, Flood::smallEvents);
}
BENCHMARK(BM_FocusEventsAtOnce)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StreamedEvents(benchmark::State &state) {
    runFlood(state, Flood::fullEvents);
}
BENCHMARK(BM_StreamedEvents)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EndlessStream(benchmark::State &state) {
    runFlood(state, Flood::endless);
}
BENCHMARK(BM_EndlessStream)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
