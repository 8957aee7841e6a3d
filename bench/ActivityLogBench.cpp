// The whole activity log is encoded on every change and decoded once at start-up; these measure both
// at the size an append keeps, and the text export the user saves.
#include "PelimorCore/ActivityLog.h"

#include <benchmark/benchmark.h>

namespace {

std::vector<pelimor::ActivityEntry> fullLog() {
    std::vector<pelimor::ActivityEntry> list;
    const pelimor::PowerSnapshot power{false, 64, pelimor::ThermalLevel::nominal, true, false};
    for (int i = 0; i < 1000; ++i) {
        list.emplace_back(pelimor::Date{1772611200.0 + i * 60}, pelimor::ActivityEntry::Kind::keptAwake,
                          "Claude Code in shop (+1 more) working", power);
    }
    return list;
}

void encodeThousand(benchmark::State &state) {
    const auto list = fullLog();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelimor::ActivityLog::encode(list));
    }
}
BENCHMARK(encodeThousand);

void decodeThousand(benchmark::State &state) {
    const std::string data = pelimor::ActivityLog::encode(fullLog());
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelimor::ActivityLog::decode(data));
    }
}
BENCHMARK(decodeThousand);

void exportThousand(benchmark::State &state) {
    pelimor::ActivityLog log(std::nullopt);
    log.append(fullLog());
    const auto formatter = pelimor::DateTextFormatter::fixedPattern("yyyy-MM-dd HH:mm:ss", "Europe/Berlin");
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.text(formatter));
    }
}
BENCHMARK(exportThousand);

} // namespace

BENCHMARK_MAIN();
