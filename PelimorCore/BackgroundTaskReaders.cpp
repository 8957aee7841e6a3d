#include "PelimorCore/BackgroundTasks.h"
#include "PelimorCore/ClaudeCodeBackgroundTasks.h"
#include "PelimorCore/CodexBackgroundTasks.h"
#include "PelimorCore/QwenCodeBackgroundTasks.h"

namespace pelimor {

namespace {

// How much of a transcript's end is read when a reader starts over on it: enough for the tasks of
// a long session, little enough to read on every evaluation pass after a restart.
constexpr std::uint64_t transcriptWindow = 4194304;

} // namespace

BackgroundTasks::Readers BackgroundTasks::readers(bool checkingProcessIDs) {
    Readers table;
    table.emplace(AgentKind::claude, std::make_unique<ClaudeCodeBackgroundTasks>(transcriptWindow));
    table.emplace(AgentKind::codex, std::make_unique<CodexBackgroundTasks>(transcriptWindow));
    table.emplace(AgentKind::qwen,
                  std::make_unique<QwenCodeBackgroundTasks>(std::nullopt, checkingProcessIDs));
    return table;
}

BackgroundTasks::Readers BackgroundTasks::defaultReaders() {
    return readers(false);
}

} // namespace pelimor
