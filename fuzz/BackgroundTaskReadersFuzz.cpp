// Arbitrary transcript lines and runtime files must never crash a background-task reader, make it
// throw, or make it report a task without an identifier. The first byte picks the reader; the rest
// is written to the reader's file, read, appended once more and read again.
#include "PelimorCore/ClaudeCodeBackgroundTasks.h"
#include "PelimorCore/CodexBackgroundTasks.h"
#include "PelimorCore/QwenCodeBackgroundTasks.h"
#include "PelimorCore/TranscriptTail.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using namespace pelimor;

// Kept for the whole run (never destroyed, so that the exit handler can still remove it).
const std::filesystem::path &folder() {
    static const std::filesystem::path *const path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelimor-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return new std::filesystem::path(pattern);
    }();
    return *path;
}

void write(const std::filesystem::path &path, std::string_view bytes, bool append = false) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << bytes;
}

void check(const std::optional<BackgroundTaskReading> &reading) {
    if (!reading) {
        return;
    }
    for (const auto &task : reading->running) {
        if (task.id.empty()) {
            __builtin_trap();
        }
    }
}

AgentSession session(AgentKind agent, const std::string &transcript) {
    AgentSession s{};
    s.agent = agent;
    s.sessionID = "s1";
    s.cwd = "/w/app";
    s.transcriptPath = transcript;
    return s;
}

// A small window so that start-overs inside the input are reached too.
constexpr std::uint64_t window = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string transcript = (folder() / "transcript.jsonl").string();

    switch (data[0] % 4) {
    case 0: {
        ClaudeCodeBackgroundTasks reader(window);
        const auto s = session(AgentKind::claude, transcript);
        write(transcript, input);
        check(reader.read(s));
        write(transcript, input, true);
        check(reader.read(s));
        reader.report({BackgroundTask{"b1", std::nullopt, std::nullopt}}, s);
        check(reader.read(s));
        break;
    }
    case 1: {
        CodexBackgroundTasks reader(window);
        const auto s = session(AgentKind::codex, transcript);
        write(transcript,
              R"({"type":"session_meta","payload":{"cli_version":"0.155.0","history_mode":"paginated"}})"
              "\n");
        write(transcript, input, true);
        check(reader.read(s));
        write(transcript, input, true);
        check(reader.read(s));
        (void)CodexBackgroundTasks::supports(input);
        (void)CodexBackgroundTasks::runningProcess(input);
        (void)CodexBackgroundTasks::quotedCommands(input, 3);
        break;
    }
    case 2: {
        const auto root = folder() / "qwen";
        const auto hash = QwenCodeBackgroundTasks::projectHash("/w/app");
        write(root / "tmp" / hash / "background-shells" / "s1" / "shell-1.status", input);
        write(root / "projects" / "-w-app" / "subagents" / "s1" / "agent-1.meta.json", input);
        QwenCodeBackgroundTasks reader(root, true, [] { return Date::fromSince1970(0); });
        check(reader.read(session(AgentKind::qwen, transcript)));
        (void)QwenCodeBackgroundTasks::date(nlohmann::json(std::string(input)));
        (void)QwenCodeBackgroundTasks::sanitized(input);
        break;
    }
    default: {
        // The tail alone: every delivered line is whole and never empty.
        TranscriptTail tail(window);
        write(transcript, input.substr(0, input.size() / 2));
        for (int round = 0; round < 2; ++round) {
            if (const auto result = tail.read(transcript)) {
                for (const auto &line : result->lines) {
                    if (line.empty() || line.find('\n') != std::string::npos) {
                        __builtin_trap();
                    }
                }
            }
            write(transcript, input.substr(input.size() / 2), true);
        }
        break;
    }
    }
    return 0;
}
