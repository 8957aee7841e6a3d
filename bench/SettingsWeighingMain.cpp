// What weighing one agent process's settings costs when a file is as large as the read bound lets
// through: the time of the weighing (on a thread of its own, as the controller's worker runs it), the
// process's peak resident memory, and what it still holds once the weighing is over. One case per
// process, so that the peak is that case's (bench/settings-weighing.sh runs them, alternating builds):
//
//   SettingsWeighing config     Codex's config.toml of 4 MiB - 1 bytes, its approvals followed by
//                               an array of two million zeros
//   SettingsWeighing settings   Claude Code's settings.json of 4 MiB, the file its hooks are in,
//                               padded with an array of zeros
//
// Prints one line: case, milliseconds, peak MiB, MiB held after, MiB before.

#include "PelimorApp/HookEvidence.h"
#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/AgentSetupGuide.h"
#include "PelimorCore/CodexHookTrust.h"
#include "PelimorCore/SettingsFileFacts.h"
#include "bench/ProcessFigures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

void write(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

/// `head`, then "zeros" as an array of zeros and `tail`, `size` bytes in all.
std::string padded(const std::string &head, const std::string &open, const std::string &tail,
                   std::size_t size) {
    std::string text = head + open + "0";
    const std::size_t room = size - text.size() - tail.size();
    text.reserve(size);
    while (text.size() + 2 <= head.size() + open.size() + 1 + room) {
        text += ",0";
    }
    text.append(head.size() + open.size() + 1 + room - text.size(), ' ');
    return text + tail;
}

} // namespace

int main(int argc, char **argv) {
#ifdef __GLIBC__
    // As the application sets it (see Pelimor/main.cpp).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    const std::string which = argc > 1 ? argv[1] : "";
    if (which != "config" && which != "settings") {
        std::fprintf(stderr, "usage: SettingsWeighing config|settings\n");
        return 2;
    }
    char pattern[] = "/tmp/settings-weighing-XXXXXX";
    if (!::mkdtemp(pattern)) {
        return 1;
    }
    const fs::path home = pattern;
    const std::string tool = "/opt/pelimor/libexec/pelimor/pelimor-hook";
    const std::size_t limit = SettingsFileFacts::defaultReadLimit;
    const AgentKind agent = which == "config" ? AgentKind::codex : AgentKind::claude;
    AgentHookInstaller installer = agent == AgentKind::codex
                                       ? AgentHookInstaller::codex(tool, home / ".codex/hooks.json")
                                       : AgentHookInstaller::claude(tool, home / ".claude/settings.json");
    installer.leases = false;
    installer.install();
    if (agent == AgentKind::codex) {
        const nlohmann::json table = installer.load().value("hooks", nlohmann::json::object());
        std::string approvals;
        for (const auto &position : installer.ourPositions()) {
            const auto hash = CodexHookTrust::trustedHash(
                position.event, table.at(position.event).at(position.group), position.hook);
            approvals += "[hooks.state.\"" + AgentSetupGuide::codexStateKey(installer, position) +
                         "\"]\ntrusted_hash = \"" + hash.value_or("") + "\"\n";
        }
        write(home / ".codex/config.toml", padded("zeros = ", "[", "]\n" + approvals, limit - 1));
    } else {
        std::string text = installer.load().dump();
        text.pop_back(); // the closing brace
        write(home / ".claude/settings.json", padded(text + ",", "\"zeros\": [", "]}", limit));
    }

    HookEvidence::Snapshot snapshot;
    snapshot.hookTool = tool;
    snapshot.home = home;
    snapshot.hooksWrittenAt[agent] = Date{0};
    AgentProcess process;
    process.pid = 4242;
    process.agent = agent;
    process.cwd = (home / "project").string();
    snapshot.processes.push_back({process, {{"HOME", home.string()}}});

    const double before = bench::residentMiB();
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        SettingsFileFacts facts;
        HookEvidence::weigh(snapshot, facts);
    });
    worker.join();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %.1f %.1f %.1f %.1f\n", which.c_str(), ms, bench::peakResidentMiB(), bench::residentMiB(),
                before);
    fs::remove_all(home);
    return 0;
}
