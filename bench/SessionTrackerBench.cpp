// Throughput of the tracker's signal intake: a mixed stream of hook signals spread over 1,000 live
// sessions, the way a busy machine with many agents would feed it.

#include "PelimorCore/SessionTracker.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace pelimor;

namespace {

// Answers every session with nothing running, so a turn end costs one reader call.
class IdleReader : public BackgroundTaskReader {
public:
    std::optional<BackgroundTaskReading> read(const AgentSession &) override { return std::nullopt; }
    void forget(const std::string &) override {}
};

// Two thirds Claude Code, which has a background-task reader; the rest Codex, which here has none.
AgentKind agentOf(int session) {
    return session % 3 ? AgentKind::claude : AgentKind::codex;
}

std::vector<HookSignal> mixedStream(int sessions, int length, Date start) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pick(0, sessions - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<HookSignal> stream;
    stream.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const int p = percent(random);
        // Mostly tool events, as in a real session; one in a hundred is a usage limit whose notice
        // has to be read for its reset time.
        HookSignal::Kind kind = p < 60   ? HookSignal::Kind::activity
                                : p < 72 ? HookSignal::Kind::promptSubmitted
                                : p < 82 ? HookSignal::Kind::needsInput
                                : p < 94 ? HookSignal::Kind::turnStopped
                                : p < 99 ? HookSignal::Kind::sessionStarted
                                         : HookSignal::Kind::quotaLimited;
        const int target = pick(random);
        HookSignal signal{agentOf(target),
                          "session-" + std::to_string(target),
                          kind,
                          "",
                          "/home/dev/projects/app",
                          "/home/dev/.claude/projects/app/transcript.jsonl",
                          std::nullopt,
                          std::nullopt,
                          std::nullopt,
                          start};
        if (kind == HookSignal::Kind::activity) {
            signal.activity = "Running npm test";
        } else if (kind == HookSignal::Kind::quotaLimited) {
            signal.message = "Claude usage limit reached · resets in 2h 30m";
        } else if (kind == HookSignal::Kind::turnStopped) {
            signal.backgroundTasks = std::vector<BackgroundTask>{};
        }
        stream.push_back(std::move(signal));
    }
    return stream;
}

void BM_ApplyMixedSignals(benchmark::State &state) {
    const int sessions = static_cast<int>(state.range(0));
    BackgroundTasks::Readers readers;
    readers.emplace(AgentKind::claude, std::make_unique<IdleReader>());
    SessionTracker tracker(SessionTracker::Config{}, std::make_unique<BackgroundTasks>(std::move(readers)),
                           [] { return Calendar("Europe/Berlin"); });
    Date clock{1'800'000'000};
    // Every session exists before the clock starts, so the stream works on a full table.
    for (int i = 0; i < sessions; ++i) {
        tracker.apply(HookSignal{agentOf(i), "session-" + std::to_string(i),
                                 HookSignal::Kind::promptSubmitted, "", std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, clock});
    }
    std::vector<HookSignal> stream = mixedStream(sessions, 1 << 16, clock);
    std::size_t next = 0;
    for (auto _ : state) {
        HookSignal &signal = stream[next];
        clock += 0.01;
        signal.receivedAt = clock;
        tracker.apply(signal);
        next = (next + 1) & (stream.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["sessions"] = static_cast<double>(tracker.sessions().size());
}

} // namespace

BENCHMARK(BM_ApplyMixedSignals)->Arg(1000);

BENCHMARK_MAIN();
