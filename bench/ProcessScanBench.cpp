// One agent-process scan and one activity update, over a fixture /proc tree of 2,000 processes and
// over the machine's own /proc. The application scans every 8 s, so 5 ms per scan is 0.06 % of a core.

#include "PelimorCore/ProcessActivity.h"
#include "PelimorCore/ProcessScanner.h"
#include "platform/proc/ProcessTable.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

// 2,000 processes: ten agents (npm's Claude Code, Codex through node, a versioned Python running
// Aider) each with a shell and a few commands below it, and a desktop's worth of other programs.
class Fixture {
public:
    Fixture() {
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
            const int agent = pid++;
            add(agent, 1, agents[a % 3].first, agents[a % 3].second);
            const int shell = pid++;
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
        for (int i = 0; pid < 100 + 2000 - 1; ++i) {
            add(pid++, 1 + (i % 7 == 0 ? 0 : 99 + i % 50), others[i % others.size()].first,
                others[i % others.size()].second);
        }
    }
    ~Fixture() { fs::remove_all(root); }

    fs::path root;

private:
    void add(int pid, int parent, const std::string &exe, const std::vector<std::string> &arguments) {
        const fs::path folder = root / std::to_string(pid);
        fs::create_directory(folder);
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
            << " 1 1 0 -1 4194560 100 0 0 0 " << 7 * pid << " " << 3 * pid << " 0 0 20 0 1 0 " << 1000 + pid
            << " 12345678 1000 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    }
};

Fixture &fixture() {
    static Fixture instance;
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

void update(benchmark::State &state, const fs::path &root) {
    platform::ProcProcessTable table(root);
    ProcessScanner scanner(table);
    std::vector<platform::ProcessID> pids;
    for (const auto &process : scanner.agentProcesses()) {
        pids.push_back(process.pid);
    }
    // Without agents on this machine, the init system stands in for one: its tree is the whole
    // table, cut at 400 descendants.
    if (pids.empty()) {
        pids.push_back(1);
    }
    ProcessActivity activity(table);
    Date now{1'800'000'000};
    for (auto _ : state) {
        now += 8;
        benchmark::DoNotOptimize(activity.update(pids, now));
    }
    state.counters["processes"] = static_cast<double>(table.processIDs().size());
    state.counters["sampled trees"] = static_cast<double>(pids.size());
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
void BM_FirstScanRealProc(benchmark::State &state) {
    scan(state, "/proc", true);
}
void BM_ScanRealProc(benchmark::State &state) {
    scan(state, "/proc", false);
}
void BM_UpdateRealProc(benchmark::State &state) {
    update(state, "/proc");
}

} // namespace

BENCHMARK(BM_FirstScanFixture2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFixture2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFixture2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScanRealProc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRealProc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateRealProc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSystemCall);
BENCHMARK_MAIN();
