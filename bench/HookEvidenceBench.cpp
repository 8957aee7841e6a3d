// What the controller's main thread spends, per process scan, on the agents' settings files: the
// controller on the scenario harness's fakes with Agent mode on, Claude Code connected, its user
// settings (~/.claude/settings.json, also the file its hooks are in) padded to the size given, and
// that many `claude` processes open in one project. One iteration moves the controller's clock by
// 10 s, which runs five 2-second passes and exactly one process scan; the figures are the main
// thread's CPU time and wall time for those 10 s of passes (the scan is nearly all of it), min /
// median / max over the iterations, and the process's resident memory at the end and at its peak
// (run one case per process for the peak to be that case's).
//
// The settings are weighed on the controller's own worker thread, as in the application, so the
// main thread's figure is what the window waits for. The worker's reads are not timed here.

#include "bench/MillisecondCounters.h"
#include "bench/ProcessFigures.h"
#include "tests/app/support/AgentHookFiles.h"
#include "tests/app/support/AppHarness.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Arguments: the settings file's size in KiB, and the number of claude processes.
void BM_MainThreadPerScan(benchmark::State &state) {
    const auto settingsKiB = static_cast<std::size_t>(state.range(0));
    const auto processCount = static_cast<int>(state.range(1));

    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.installHookTool();
    const AgentHookInstaller claude = installerOf(h, AgentKind::claude);
    claude.install();
    h.settings().setDictionary("hooksWrittenAt", QVariantMap{{"claude", (h.now() - 86400).secondsSince1970}});
    h.settings().setStringArray("hooksVerified", {"claude"});
    // The padding is a member of the user's own, as large settings come: long permission lists.
    std::string settings = *h.homeFile(".claude/settings.json");
    const std::size_t target = settingsKiB * 1024;
    std::string padding = "\n  \"padding\": \"";
    padding.append(target > settings.size() + 32 ? target - settings.size() - 32 : 0, 'x');
    padding += "\",";
    settings.insert(settings.find('{') + 1, padding);
    h.writeHomeFile(".claude/settings.json", settings);
    const std::filesystem::path project = h.root().path() / "project";
    std::filesystem::create_directories(project / ".claude");
    for (int i = 0; i < processCount; ++i) {
        const platform::ProcessID pid = 400 + i;
        h.processes().add(pid, 1, "/usr/bin/claude", {"claude"}, project.string(),
                          h.now().secondsSince1970 - 60);
        h.processes().processes[pid].environment = {{"HOME", h.home().string()}};
    }
    // The controller's own worker, as in the application, in place of the harness's at-once one.
    h.services().evidenceWork = nullptr;
    h.start();
    h.advance(10);

    std::vector<double> cpu;
    std::vector<double> wall;
    for (auto _ : state) {
        const double cpuBefore = bench::threadCPUSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        h.advance(10);
        const double cpuSeconds = bench::threadCPUSeconds() - cpuBefore;
        const double wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        cpu.push_back(cpuSeconds);
        wall.push_back(wallSeconds);
        state.SetIterationTime(cpuSeconds);
    }
    bench::reportMilliseconds(state, cpu, "cpu");
    bench::reportMilliseconds(state, wall, "wall");
    state.counters["rss_MiB"] = bench::residentMiB();
    state.counters["peak_rss_MiB"] = bench::peakResidentMiB();
}
BENCHMARK(BM_MainThreadPerScan)
    ->Args({2, 25})
    ->Args({1024, 25})
    ->Args({3 * 1024, 25})
    ->Args({10 * 1024, 5})
    ->Args({10 * 1024, 25})
    ->Args({60 * 1024, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
