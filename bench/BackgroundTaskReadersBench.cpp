// What a background-task reader costs on each evaluation pass: nothing new in the transcript (the
// common case), and a start-over on a long transcript (after a restart of the application).
#include "PelimorCore/ClaudeCodeBackgroundTasks.h"
#include "PelimorCore/CodexBackgroundTasks.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace pelimor;

// 4 MiB, given to each reader; startOverOnALongTranscript reports this many bytes for each
// iteration.
constexpr std::uint64_t window = 4194304;

// Makes a fresh folder through mkdtemp, which rewrites the XXXXXX in the pattern in place, so the
// string must be mutable; it aborts if the folder cannot be made. Removing the whole folder on
// destruction also deletes t.jsonl.
struct Transcript {
    std::filesystem::path folder;
    std::string path;

    explicit Transcript(const std::string &contents) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelimor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder = pattern;
        path = (folder / "t.jsonl").string();
        std::ofstream(path, std::ios::binary) << contents;
    }
    ~Transcript() { std::filesystem::remove_all(folder); }
};

// A Claude Code transcript of ordinary turns with a background shell every hundred lines.
std::string claudeTranscript(std::size_t bytes) {
    std::string text;
    // Appends whole lines until the size reaches `bytes`, so the result can exceed it by up to one
    // line.
    for (int i = 0; text.size() < bytes; ++i) {
        if (i % 100 == 0) {
            text +=
                nlohmann::json{
                    {"type", "user"},
                    {"timestamp", "2026-03-29T01:30:00.000Z"},
                    {"message",
                     {{"content", nlohmann::json::array({{{"type", "tool_result"},
                                                          {"tool_use_id", "toolu_" + std::to_string(i)},
                                                          {"content", "Command running in background "
                                                                      "with ID: b" +
                                                                          std::to_string(i)}}})}}}}
                    .dump();
        } else {
            text +=
                nlohmann::json{{"type", "assistant"},
                               {"message",
                                {{"content", nlohmann::json::array(
                                                 {{{"type", "text"}, {"text", std::string(400, 'w')}}})}}}}
                    .dump();
        }
        // One JSON object per line, as the .jsonl transcript holds.
        text += '\n';
    }
    return text;
}

AgentSession session(AgentKind agent, const std::string &path) {
    // Value-initialised, so the fields not set below keep their defaults.
    AgentSession s{};
    s.agent = agent;
    s.sessionID = "s1";
    s.transcriptPath = path;
    return s;
}

void unchangedTranscript(benchmark::State &state) {
    const Transcript transcript(claudeTranscript(1 << 20));
    ClaudeCodeBackgroundTasks reader(window);
    const auto s = session(AgentKind::claude, transcript.path);
    // The first read happens outside the timed loop, so each timed read finds nothing new in the 1
    // MiB transcript.
    reader.read(s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.read(s));
    }
}
BENCHMARK(unchangedTranscript);

void startOverOnALongTranscript(benchmark::State &state) {
    // 64 MiB, sixteen times the reader's window; a new reader each iteration makes every read
    // start over.
    const Transcript transcript(claudeTranscript(64 << 20));
    const auto s = session(AgentKind::claude, transcript.path);
    for (auto _ : state) {
        ClaudeCodeBackgroundTasks reader(window);
        benchmark::DoNotOptimize(reader.read(s));
    }
    // Counts the window, not the 64 MiB file, as the bytes each start-over processed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * window));
}
BENCHMARK(startOverOnALongTranscript)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
