// One evaluation pass of the core with 1,000 sessions: the tracker's timed rules, the ordered session
// list, the keep-awake decision and its actions. The controller runs this every 2 seconds, so it has
// to stay far below a millisecond on one core.

#include "PelimorCore/PolicyEngine.h"
#include "PelimorCore/SessionTracker.h"

#include <benchmark/benchmark.h>

using namespace pelimor;

namespace {

// Keeps a fixed set of tasks running for the sessions it was given, from files written just now.
class RunningTasksReader : public BackgroundTaskReader {
public:
    explicit RunningTasksReader(Date written) : written_(written) {}
    std::map<std::string, std::vector<BackgroundTask>, std::less<>> running;

    std::optional<BackgroundTaskReading> read(const AgentSession &session) override {
        const auto found = running.find(session.id());
        if (found == running.end()) {
            return std::nullopt;
        }
        return BackgroundTaskReading{found->second, written_};
    }
    void forget(const std::string &) override {}

private:
    Date written_;
};

HookSignal signal(int index, HookSignal::Kind kind, Date at) {
    return HookSignal{index % 4 ? AgentKind::claude : AgentKind::codex,
                      "session-" + std::to_string(index),
                      kind,
                      "",
                      "/home/dev/projects/app-" + std::to_string(index % 20),
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      at};
}

// A tracker holding `sessions` sessions in a spread of states as a crowded machine would show them:
// mostly waiting or finished, some stalled, some held by a usage limit, and every twentieth Claude Code
// session ending its turn with background tasks still running.
struct Table {
    static constexpr Date start{1'800'000'000};
    RunningTasksReader *tasks = nullptr;
    std::unique_ptr<SessionTracker> tracker;
    Date now = start + 1000;

    explicit Table(int sessions) {
        auto reader = std::make_unique<RunningTasksReader>(start);
        tasks = reader.get();
        BackgroundTasks::Readers readers;
        readers.emplace(AgentKind::claude, std::move(reader));
        tracker = std::make_unique<SessionTracker>(
            SessionTracker::Config{},
            std::make_unique<BackgroundTasks>(std::move(readers), [] { return start; }),
            [] { return Calendar("UTC"); });
        for (int i = 0; i < sessions; ++i) {
            const Date at = start - 600 + i * 0.5;
            tracker->apply(signal(i, HookSignal::Kind::promptSubmitted, at));
            switch (i % 5) {
            case 0:
                break; // working, stalled by the first tick below
            case 1:
                tracker->apply(signal(i, HookSignal::Kind::needsInput, at + 1));
                break;
            case 2:
                tracker->apply(signal(i, HookSignal::Kind::turnStopped, at + 1));
                break;
            case 3: {
                HookSignal limit = signal(i, HookSignal::Kind::quotaLimited, at + 1);
                limit.message = "usage limit reached, resets in 3h";
                tracker->apply(limit);
                break;
            }
            case 4:
                if (i % 20 == 9 && i % 4 != 0) {
                    tasks->running["claude:session-" + std::to_string(i)] = {
                        {"bash-1", std::nullopt, "npm run build"}, {"bash-2", std::nullopt, "pytest -x"}};
                    tracker->apply(signal(i, HookSignal::Kind::turnStopped, at + 1));
                }
                break;
            }
        }
        // From here on every pass sees the same steady table.
        tracker->tick(now);
    }
};

const PowerSnapshot power{true, 80, ThermalLevel::nominal, false, false};

PolicySettings passSettings() {
    PolicySettings settings;
    settings.holdForQuotaReset = true;
    return settings;
}

void BM_EvaluationPass(benchmark::State &state) {
    Table table(static_cast<int>(state.range(0)));
    const PolicySettings settings = passSettings();
    const SessionOverrides overrides;
    std::optional<PolicyDecision> previous;
    for (auto _ : state) {
        table.now += 0.001;
        table.tracker->tick(table.now);
        const std::vector<AgentSession> ordered = table.tracker->orderedSessions();
        const PolicyDecision decision =
            PolicyEngine::decide(std::nullopt, true, ordered, power, settings, overrides, table.now);
        const std::vector<PolicyAction> actions = PolicyEngine::actions(previous, decision, power);
        benchmark::DoNotOptimize(actions.data());
        previous = decision;
    }
    state.counters["sessions"] = static_cast<double>(table.tracker->sessions().size());
    state.counters["keepAwake"] = previous && previous->keepAwake ? 1 : 0;
}

// The parts of a pass on their own, to see where its time goes.
void BM_Tick(benchmark::State &state) {
    Table table(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        table.now += 0.001;
        table.tracker->tick(table.now);
    }
}

void BM_OrderedSessions(benchmark::State &state) {
    Table table(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.tracker->orderedSessions());
    }
}

// The engine's worst case: no session gives a reason, so every rule looks at every session.
void BM_DecideWithoutReason(benchmark::State &state) {
    Table table(static_cast<int>(state.range(0)));
    const std::vector<AgentSession> ordered = table.tracker->orderedSessions();
    std::vector<AgentSession> idle;
    for (const AgentSession &session : ordered) {
        if (session.state != AgentState::working) {
            idle.push_back(session);
        }
    }
    const Date later = table.now + 7200;
    const PolicySettings settings = passSettings();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PolicyEngine::decide(std::nullopt, true, idle, power, settings, {}, later));
    }
}

} // namespace

BENCHMARK(BM_EvaluationPass)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrderedSessions)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecideWithoutReason)->Arg(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
