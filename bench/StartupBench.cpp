// What start-up costs the controller's main thread when an agent's settings file is large: the
// controller on the scenario harness's fakes with Agent mode on, Claude Code connected, and its user
// settings (~/.claude/settings.json, also the file its hooks are in) padded to the size given. The
// hook worker is the controller's own thread, as in the application. One iteration builds a fresh
// controller; the figures are the main thread's wall and CPU time from the constructor's start to the
// end of start-up (its first pass, after which the application shows its icon), and the wall time
// until the hook rows read from the files are published, min / median / max over the iterations.

#include "bench/MillisecondCounters.h"
#include "bench/ProcessFigures.h"
#include "tests/app/support/AgentHookFiles.h"
#include "tests/app/support/AppHarness.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Argument: the settings file's size in KiB.
void BM_StartUp(benchmark::State &state) {
    const auto settingsKiB = static_cast<std::size_t>(state.range(0));
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> rows;
    for (auto _ : state) {
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.installHookTool();
        installerOf(h, AgentKind::claude).install();
        h.settings().setStringArray("hooksVerified", {"claude"});
        // The padding is a member of the user's own, as large settings come: long permission lists.
        std::string settings = *h.homeFile(".claude/settings.json");
        const std::size_t target = settingsKiB * 1024;
        std::string padding = "\n  \"padding\": \"";
        padding.append(target > settings.size() + 32 ? target - settings.size() - 32 : 0, 'x');
        padding += "\",";
        settings.insert(settings.find('{') + 1, padding);
        h.writeHomeFile(".claude/settings.json", settings);
        // The controller's own workers, as in the application, in place of the harness's at-once ones.
        h.services().hookWork = nullptr;
        h.services().evidenceWork = nullptr;

        const double cpuBefore = bench::threadCPUSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        AppModel &model = h.start();
        const double cpuSeconds = bench::threadCPUSeconds() - cpuBefore;
        const auto started = std::chrono::steady_clock::now();
        while (model.hookRows().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            h.runPending();
        }
        const auto published = std::chrono::steady_clock::now();
        const double wallSeconds = std::chrono::duration<double>(started - wallBefore).count();
        cpu.push_back(cpuSeconds);
        wall.push_back(wallSeconds);
        rows.push_back(std::chrono::duration<double>(published - wallBefore).count());
        state.SetIterationTime(wallSeconds);
        h.stop();
    }
    bench::reportMilliseconds(state, wall, "main_wall");
    bench::reportMilliseconds(state, cpu, "main_cpu");
    bench::reportMilliseconds(state, rows, "rows_wall");
}
BENCHMARK(BM_StartUp)->Arg(2)->Arg(20 * 1024)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
