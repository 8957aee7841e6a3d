// One agent-process scan and one activity update, over a fixture /proc tree of 2,000 processes and
// over the machine's own /proc, as it is and filled up to 2,000 processes with agents among them and
// processes coming and going. The application scans every 8 s, so 3 ms per scan is 0.04 % of a core.

#include "ChildProcesses.h"
#include "PelimorCore/ProcessActivity.h"
#include "PelimorCore/ProcessScanner.h"
#include "bench/ProcessFigures.h"
#include "platform/proc/ProcessTable.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

// 2,000 processes: ten agents (npm's Claude Code, Codex through node, a versioned Python running
// Aider) each with a shell and a few commands below it, and a desktop's worth of other programs.
// Each process has its thread folders, as the kernel shows them; with `childrenFiles` each thread
// also lists the children it started (a kernel with CONFIG_PROC_CHILDREN), else it does not.
class Fixture {
public:
    explicit Fixture(bool childrenFiles) : childrenFiles_(childrenFiles) {
        // In memory where the system offers it, like /proc itself.
        char pattern[] = "/dev/shm/pelimor-procbench-XXXXXX";
        char fallback[] = "/tmp/pelimor-procbench-XXXXXX";
        const char *made = mkdtemp(pattern);
        root = made != nullptr ? made : mkdtemp(fallback);
        std::ofstream(root / "stat") << "cpu 1 2 3\nbtime 1700000000\n";
        add(1, 0, "/usr/lib/systemd/systemd", {"/sbin/init"});
        int pid = 100;
        const std::vector<std::pair<std::string, std::vector<std::string>>> agents = {
            {"/usr/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe", {"claude"}},
            {"/usr/bin/node", {"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js"}},
            {"/usr/bin/python3.11", {"/usr/bin/python3", "/home/ada/.local/bin/aider", "--model", "x"}},
        };
        for (int a = 0; a < 10; ++a) {
            // Agents run a dozen threads (a JavaScript runtime's workers); one of them starts the
            // shell that runs each command.
            const int agent = pid++;
            pid += agentThreads - 1;
            const int shell = pid++;
            add(agent, 1, agents[a % 3].first, agents[a % 3].second, agentThreads);
            add(shell, agent, "/usr/bin/bash", {"bash", "-c", "make test"});
            for (int c = 0; c < 4; ++c) {
                add(pid++, shell, "/usr/bin/make", {"make", "test", "-j8"});
            }
        }
        const std::vector<std::pair<std::string, std::vector<std::string>>> others = {
            {"/usr/bin/bash", {"-bash"}},
            {"/usr/bin/node", {"node", "/home/ada/app/server.js", "--port", "3000"}},
            {"/usr/bin/python3.11", {"/usr/bin/python3", "-m", "http.server"}},
            {"/usr/share/code/code", {"/usr/share/code/code", "--type=renderer", "--lang=en-US"}},
            {"/usr/lib/firefox-esr/firefox-esr", {"/usr/lib/firefox-esr/firefox-esr", "-contentproc"}},
            {"/usr/bin/pipewire", {"/usr/bin/pipewire"}},
        };
        // The other programs hang under the init system and under the first fifty of them (session
        // managers, terminals, editors), never under an agent.
        const int firstOther = pid;
        for (int i = 0; pid < 100 + 2000 - 1 + 10 * (agentThreads - 1); ++i) {
            const int parent = i < 50 || i % 7 == 0 ? 1 : firstOther + i % 50;
            add(pid++, parent, others[i % others.size()].first, others[i % others.size()].second);
        }
        // Each thread's children file, in the order the children were added (started).
        if (childrenFiles_) {
            for (const auto &[parent, children] : children_) {
                std::string list;
                for (const int child : children) {
                    list += std::to_string(child) + ' ';
                }
                std::ofstream(root / std::to_string(parent) / "task" / std::to_string(starter(parent)) /
                              "children")
                    << list;
            }
        }
    }
    ~Fixture() { fs::remove_all(root); }

    fs::path root;
    static constexpr int agentThreads = 12;

private:
    // The thread of a process that starts its children: for an agent one of its workers.
    int starter(int pid) const { return threads_.at(pid) > 1 ? pid + 3 : pid; }

    void add(int pid, int parent, const std::string &exe, const std::vector<std::string> &arguments,
             int threads = 1) {
        const fs::path folder = root / std::to_string(pid);
        fs::create_directory(folder);
        threads_[pid] = threads;
        for (int tid = pid; tid < pid + threads; ++tid) {
            fs::create_directories(folder / "task" / std::to_string(tid));
            if (childrenFiles_) {
                std::ofstream(folder / "task" / std::to_string(tid) / "children");
            }
        }
        if (parent > 0) {
            children_[parent].push_back(pid);
        }
        fs::create_symlink(exe, folder / "exe");
        fs::create_symlink("/home/ada/project", folder / "cwd");
        std::string cmdline;
        for (const auto &argument : arguments) {
            cmdline += argument;
            cmdline += '\0';
        }
        std::ofstream(folder / "cmdline", std::ios::binary) << cmdline;
        std::ofstream(folder / "stat")
            << pid << " (" << fs::path(exe).filename().string().substr(0, 15) << ") S " << parent
            << " 1 1 0 -1 4194560 100 0 0 0 " << 7 * pid << " " << 3 * pid << " 0 0 20 0 " << threads << " 0 "
            << 1000 + pid << " 12345678 1000 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    }

    bool childrenFiles_;
    std::map<int, int> threads_;
    std::map<int, std::vector<int>> children_;
};

Fixture &fixture() {
    static Fixture instance(true);
    return instance;
}

Fixture &fixtureWithoutChildrenFiles() {
    static Fixture instance(false);
    return instance;
}

// `first`: every scan is a scanner's first, which reads every process's arguments; otherwise the
// steady state of the application's repeated scans, which reads only the executables.
void scan(benchmark::State &state, const fs::path &root, bool first) {
    platform::ProcProcessTable table(root);
    ProcessScanner kept(table);
    kept.agentProcesses();
    std::size_t found = 0;
    for (auto _ : state) {
        ProcessScanner fresh(table);
        const auto processes = (first ? fresh : kept).agentProcesses();
        found = processes.size();
        benchmark::DoNotOptimize(processes);
    }
    state.counters["processes"] = static_cast<double>(table.processIDs().size());
    state.counters["agents"] = static_cast<double>(found);
}

std::vector<platform::ProcessID> agentIDs(ProcessScanner &scanner) {
    std::vector<platform::ProcessID> pids;
    for (const auto &process : scanner.agentProcesses()) {
        pids.push_back(process.pid);
    }
    // Without agents on this machine, the init system stands in for one: its tree is the whole
    // table, cut at 400 descendants.
    if (pids.empty()) {
        pids.push_back(1);
    }
    return pids;
}

void update(benchmark::State &state, const fs::path &root) {
    platform::ProcProcessTable table(root);
    ProcessScanner scanner(table);
    const auto pids = agentIDs(scanner);
    ProcessActivity activity(table);
    Date now{1'800'000'000};
    for (auto _ : state) {
        now += 8;
        benchmark::DoNotOptimize(activity.update(pids, now));
    }
    std::size_t members = 0;
    for (const auto pid : pids) {
        members += 1 + activity.descendants(pid).size();
    }
    state.counters["processes"] = static_cast<double>(table.processIDs().size());
    state.counters["sampled trees"] = static_cast<double>(pids.size());
    state.counters["sampled processes"] = static_cast<double>(members);
    state.counters["children files"] = table.listsChildren() ? 1 : 0;
}

// What the application does every 8 s: one scan (in its steady state) and one update of the agents
// it found.
void scanAndUpdate(benchmark::State &state, const fs::path &root) {
    platform::ProcProcessTable table(root);
    ProcessScanner scanner(table);
    scanner.agentProcesses();
    ProcessActivity activity(table);
    Date now{1'800'000'000};
    for (auto _ : state) {
        now += 8;
        const auto processes = scanner.agentProcesses();
        std::vector<platform::ProcessID> pids;
        for (const auto &process : processes) {
            pids.push_back(process.pid);
        }
        benchmark::DoNotOptimize(activity.update(pids, now));
    }
    state.counters["processes"] = static_cast<double>(table.processIDs().size());
    state.counters["children files"] = table.listsChildren() ? 1 : 0;
}

// The machine's own /proc filled up to 2,000 processes: ten agents started from copies of this
// program named after them (each with twelve threads and a shell running four commands under one of
// them, as in the fixture), and idle programs (sleep) for the rest. Between two timed scans 40 of the idle
// programs end and 40 new ones start, as on a busy developer machine between two 8-second scans.
//
// A separate process of this program (`--populate`) starts and ends them all, so the measured
// process is nobody's parent: forking thousands of programs and reaping them costs the parent page
// faults and TLB flushes that the application, which starts none of them, never pays.
class Populator {
public:
    static Populator &instance() {
        if (!made) {
            made = new Populator;
        }
        return *made;
    }
    static void stop() {
        if (made) {
            delete made;
            made = nullptr;
        }
    }
    ~Populator() {
        if (socket_ >= 0) {
            close(socket_); // the populator ends its programs when its end of the line closes
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }

    /// Ends `count` idle programs and starts as many; returns once the new ones run their program.
    void churn(int count) { ask("churn " + std::to_string(count) + "\n"); }

private:
    static inline Populator *made = nullptr;

    Populator() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            std::perror("socketpair");
            std::exit(1);
        }
        socket_ = pair[0];
        pid_ = bench::spawnSelf({"--populate", "2000"}, pair[1], -1, pair[1]);
        close(pair[1]);
        if (pid_ < 0 || answer() != "ready") {
            std::fprintf(stderr, "the populating process did not start\n");
            std::exit(1);
        }
    }
    void ask(const std::string &line) {
        if (write(socket_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            answer() != "ok") {
            std::fprintf(stderr, "the populating process did not answer\n");
            std::exit(1);
        }
    }
    std::string answer() {
        std::string line;
        char c;
        while (read(socket_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    int socket_ = -1;
    pid_t pid_ = -1;
};

// A program the populating process starts does not keep its line to the benchmark open.
void detachFromLine() {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(null, 0);
    dup2(null, 1);
}

// The populating process: fills /proc up to `target` processes, then serves "churn N" lines from
// standard input until it ends, and ends every program it started.
class LiveTable {
public:
    explicit LiveTable(std::size_t target) {
        char pattern[] = "/tmp/pelimor-procbench-agents-XXXXXX";
        folder_ = mkdtemp(pattern);
        const fs::path self = fs::read_symlink("/proc/self/exe");
        const char *names[] = {"claude", "codex", "gemini"};
        for (const char *name : names) {
            fs::copy_file(self, folder_ / name);
        }
        for (int a = 0; a < 10; ++a) {
            const pid_t pid = fork();
            if (pid == 0) {
                setpgid(0, 0);
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                detachFromLine();
                const std::string program = (folder_ / names[a % 3]).string();
                execl(program.c_str(), names[a % 3], "--stand-in-agent", static_cast<char *>(nullptr));
                _exit(127);
            }
            agents_.push_back(pid);
        }
        platform::ProcProcessTable table;
        while (table.processIDs().size() < target) {
            startFiller();
        }
        // Let the agents start their threads and commands.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~LiveTable() {
        for (const pid_t pid : fillers_) {
            kill(pid, SIGKILL);
        }
        for (const pid_t pid : agents_) {
            kill(-pid, SIGKILL);
        }
        for (const pid_t pid : agents_) {
            waitpid(pid, nullptr, 0);
        }
        for (const pid_t pid : fillers_) {
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(folder_);
    }
    LiveTable(const LiveTable &) = delete;
    LiveTable &operator=(const LiveTable &) = delete;

    void churn(int count) {
        for (int i = 0; i < count && !fillers_.empty(); ++i) {
            const std::size_t index = random_() % fillers_.size();
            const pid_t pid = fillers_[index];
            fillers_[index] = fillers_.back();
            fillers_.pop_back();
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int i = 0; i < count; ++i) {
            startFiller();
        }
    }

private:
    // Returns once the child runs sleep: the pipe closes at its exec.
    void startFiller() {
        int started[2];
        if (pipe2(started, O_CLOEXEC) != 0) {
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            detachFromLine();
            execl("/bin/sleep", "sleep", "100000", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(started[1]);
        char c;
        while (read(started[0], &c, 1) > 0) {
        }
        close(started[0]);
        if (pid > 0) {
            fillers_.push_back(pid);
        }
    }

    fs::path folder_;
    std::vector<pid_t> agents_;
    std::vector<pid_t> fillers_;
    std::minstd_rand random_{42};
};

int populate(std::size_t target) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    LiveTable live(target);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        int count = 0;
        if (std::sscanf(line, "churn %d", &count) == 1) {
            live.churn(count);
        }
        std::printf("ok\n");
        std::fflush(stdout);
    }
    return 0;
}

// What a stand-in agent does: eleven more threads, and one of them starts a shell with four commands.
int standInAgent() {
    std::vector<std::thread> threads;
    for (int t = 0; t < 11; ++t) {
        threads.emplace_back([t] {
            if (t == 2) {
                if (fork() == 0) {
                    execl("/bin/sh", "sh", "-c",
                          "sleep 100000 & sleep 100001 & sleep 100002 & sleep 100003 & wait",
                          static_cast<char *>(nullptr));
                    _exit(127);
                }
            }
            pause();
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    return 0;
}

// The reported time is this thread's CPU time of each scan + update (load does not inflate it the
// way it does wall time), with its minimum, median and maximum over the iterations beside it.
void BM_ScanAndUpdateRealProc2000WithChurn(benchmark::State &state) {
    Populator &live = Populator::instance();
    platform::ProcProcessTable table;
    ProcessScanner scanner(table);
    ProcessActivity activity(table);
    Date now{1'800'000'000};
    // The application's state after its first scans.
    for (int i = 0; i < 2; ++i) {
        now += 8;
        std::vector<platform::ProcessID> pids;
        for (const auto &process : scanner.agentProcesses()) {
            pids.push_back(process.pid);
        }
        activity.update(pids, now);
    }
    std::size_t agents = 0;
    std::vector<double> cpu, scans, listings, wall;
    for (auto _ : state) {
        live.churn(40);
        now += 8;
        const double cpuBefore = bench::threadCPUSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        const auto processes = scanner.agentProcesses();
        const double cpuScanned = bench::threadCPUSeconds();
        std::vector<platform::ProcessID> pids;
        for (const auto &process : processes) {
            pids.push_back(process.pid);
        }
        benchmark::DoNotOptimize(activity.update(pids, now));
        const double cpuAfter = bench::threadCPUSeconds();
        cpu.push_back(cpuAfter - cpuBefore);
        scans.push_back(cpuScanned - cpuBefore);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count());
        state.SetIterationTime(cpu.back());
        agents = processes.size();
        // Not part of the pass: the listing alone, right after, for the share the scan's own reads
        // add to it.
        benchmark::DoNotOptimize(table.listing());
        listings.push_back(bench::threadCPUSeconds() - cpuAfter);
    }
    std::size_t members = 0;
    for (const auto &process : scanner.agentProcesses()) {
        members += 1 + activity.descendants(process.pid).size();
    }
    const auto median = [](std::vector<double> &values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2] * 1e3;
    };
    state.counters["cpu_median_ms"] = median(cpu);
    state.counters["cpu_min_ms"] = cpu.front() * 1e3;
    state.counters["cpu_max_ms"] = cpu.back() * 1e3;
    state.counters["scan_median_ms"] = median(scans);
    state.counters["listing_median_ms"] = median(listings);
    state.counters["wall_median_ms"] = median(wall);
    state.counters["processes"] = static_cast<double>(table.processIDs().size());
    state.counters["agents"] = static_cast<double>(agents);
    state.counters["sampled processes"] = static_cast<double>(members);
    state.counters["children files"] = table.listsChildren() ? 1 : 0;
}

// The cost of one system call on this machine, to put the figures above in proportion.
void BM_OneSystemCall(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(getppid());
    }
}

void BM_FirstScanFixture2000(benchmark::State &state) {
    scan(state, fixture().root, true);
}
void BM_ScanFixture2000(benchmark::State &state) {
    scan(state, fixture().root, false);
}
void BM_UpdateFixture2000(benchmark::State &state) {
    update(state, fixture().root);
}
void BM_UpdateFixture2000WithoutChildrenFiles(benchmark::State &state) {
    update(state, fixtureWithoutChildrenFiles().root);
}
void BM_ScanAndUpdateFixture2000(benchmark::State &state) {
    scanAndUpdate(state, fixture().root);
}
void BM_ScanAndUpdateFixture2000WithoutChildrenFiles(benchmark::State &state) {
    scanAndUpdate(state, fixtureWithoutChildrenFiles().root);
}
void BM_FirstScanRealProc(benchmark::State &state) {
    scan(state, "/proc", true);
}
void BM_ScanRealProc(benchmark::State &state) {
    scan(state, "/proc", false);
}
void BM_UpdateRealProc(benchmark::State &state) {
    update(state, "/proc");
}
void BM_ScanAndUpdateRealProc(benchmark::State &state) {
    scanAndUpdate(state, "/proc");
}

} // namespace

BENCHMARK(BM_FirstScanFixture2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFixture2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFixture2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndUpdateFixture2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFixture2000WithoutChildrenFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndUpdateFixture2000WithoutChildrenFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScanRealProc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRealProc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateRealProc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndUpdateRealProc)->Unit(benchmark::kMillisecond);
// Each iteration has 40 programs started outside the timing; a fixed count keeps the run short.
BENCHMARK(BM_ScanAndUpdateRealProc2000WithChurn)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_OneSystemCall);

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--stand-in-agent") == 0) {
        return standInAgent();
    }
    if (argc > 2 && std::strcmp(argv[1], "--populate") == 0) {
        return populate(static_cast<std::size_t>(std::atoi(argv[2])));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Populator::stop();
    return 0;
}
