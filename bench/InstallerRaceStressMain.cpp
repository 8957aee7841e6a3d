// The real hook installer raced against an agent saving its settings file, run after run, counting
// every save the agent could not find again (bench/README.md, "Saves lost while the installer swaps
// the file"; not a Google Benchmark program).
//
// Each run has three processes on one fresh folder: a writer that saves Claude Code's settings file
// again and again, each save numbered; an agent that keeps reading the file; and this process, which
// installs and uninstalls the hooks in turn as fast as it can until the writer is done.
// - Before each save the writer reads the file back: it must hold the previous save's number. When it
//   does not, the writer waits up to 200 ms for it to come back (an installer may be undoing a swap);
//   a save that never comes back is lost, one that does was hidden for a moment.
// - The agent counts every read that finds no file, or a whole JSON object without the user's
//   "model", or Pelimor's hooks without it: a moment when the agent would run without its settings.
// - After the run the file must hold the last save, and nothing else of the installer's may be left
//   in the folder (an aside copy or a temporary holding someone's save).
// Writers: inplace (open with truncation, then write), rename (write a new file, rename it over the
// file), node (Node's own fs.writeFileSync, which truncates and then writes; needs `node`).
//
// Usage: InstallerRaceStress <inplace|rename|node> <folder> [runs=20] [saves=3000] [interval-us=500]
//                            [--no-leases]
// Prints one line per run and a summary line; exits 1 when any run lost a save or showed the agent a
// file without its settings.

#include "PelimorCore/AgentHookInstaller.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

std::optional<std::string> contents(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

/// The save's number in `text`, or -1 when it has none (the file was emptied, or is not JSON).
long saveIn(const std::optional<std::string> &text) {
    if (!text) {
        return -1;
    }
    const auto top = nlohmann::json::parse(*text, nullptr, false);
    if (!top.is_object() || !top.contains("save") || !top["save"].is_number_integer()) {
        return -1;
    }
    return top["save"].get<long>();
}

std::string saveText(long n) {
    // An agent's settings, padded to a size where a write takes more than one step of the kernel's.
    return "{\"model\": \"opus\", \"save\": " + std::to_string(n) + ", \"permissions\": {\"allow\": [\"" +
           std::string(2000, 'x') + "\"]}}";
}

struct WriterCounts {
    long hidden = 0; // the previous save was missing, then came back
    long lost = 0;   // the previous save never came back
};

/// The writer of `mode`, in this (child) process.
WriterCounts writeSaves(const std::string &mode, const fs::path &file, long saves, long intervalUs) {
    WriterCounts counts;
    for (long n = 1; n <= saves; ++n) {
        if (saveIn(contents(file)) != n - 1) {
            bool back = false;
            for (int look = 0; look < 200 && !back; ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                back = saveIn(contents(file)) == n - 1;
            }
            ++(back ? counts.hidden : counts.lost);
        }
        const std::string text = saveText(n);
        if (mode == "inplace") {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                std::perror("write");
                std::exit(2);
            }
            ::close(fd);
        } else {
            const fs::path fresh = file.string() + ".saving";
            std::ofstream(fresh, std::ios::binary | std::ios::trunc) << text;
            fs::rename(fresh, file);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(intervalUs));
    }
    return counts;
}

const char *nodeWriter = R"js(
const fs = require('fs');
const [file, saves, intervalUs, result] = process.argv.slice(1);
const pause = new Int32Array(new SharedArrayBuffer(4));
const saveIn = () => {
    try { const top = JSON.parse(fs.readFileSync(file, 'utf8')); return Number.isInteger(top.save) ? top.save : -1; }
    catch (e) { return -1; }
};
let hidden = 0, lost = 0;
for (let n = 1; n <= Number(saves); n++) {
    if (saveIn() !== n - 1) {
        let back = false;
        for (let look = 0; look < 200 && !back; look++) { Atomics.wait(pause, 0, 0, 1); back = saveIn() === n - 1; }
        if (back) hidden++; else lost++;
    }
    fs.writeFileSync(file, JSON.stringify({model: 'opus', save: n, permissions: {allow: ['x'.repeat(2000)]}}));
    Atomics.wait(pause, 0, 0, Number(intervalUs) / 1000);
}
fs.writeFileSync(result, hidden + ' ' + lost);
)js";

std::atomic<bool> readerStop{false};
void stopReader(int) {
    readerStop = true;
}

/// The agent, in this (child) process: reads the file until told to stop; returns the reads that
/// found it without the user's settings.
long readAsAgent(const fs::path &file, long &reads, std::string &firstSeen) {
    long without = 0;
    while (!readerStop) {
        const std::optional<std::string> text = contents(file);
        ++reads;
        if (!text) {
            ++without; // no settings file at all
            if (firstSeen.empty()) {
                firstSeen = "(no file)";
            }
        } else {
            const bool hasModel = text->find("\"model\"") != std::string::npos;
            const auto top = nlohmann::json::parse(*text, nullptr, false);
            // A half-written file is the writer's own doing; a whole one must be the user's, and
            // Pelimor's hooks never stand without the user's keys.
            if ((top.is_object() && !top.contains("model")) ||
                (!hasModel && text->find("pelimor-hook") != std::string::npos)) {
                ++without;
                if (firstSeen.empty()) {
                    firstSeen = text->substr(0, 160);
                    std::replace(firstSeen.begin(), firstSeen.end(), '\n', ' ');
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return without;
}

struct Run {
    long hidden = -1;
    long lost = -1;
    long agentWithout = -1;
    long agentReads = 0;
    /// The first file the agent found without its settings.
    std::string agentSaw;
    bool lastSaveThere = false;
    std::vector<std::string> leftBehind;
    long operations = 0;
    long refused = 0;
    bool ok() const { return lost == 0 && agentWithout == 0 && lastSaveThere && leftBehind.empty(); }
};

Run runOnce(const std::string &mode, const fs::path &base, long saves, long intervalUs, bool leases) {
    std::string pattern = (base / "pelimor-installer-race-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const fs::path home = pattern;
    const fs::path file = home / ".claude/settings.json";
    const fs::path result = home / "writer";
    const fs::path agentResult = home / "agent";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << saveText(0);

    const pid_t agent = ::fork();
    if (agent == 0) {
        std::signal(SIGTERM, stopReader);
        long reads = 0;
        std::string firstSeen;
        const long without = readAsAgent(file, reads, firstSeen);
        std::ofstream(agentResult) << without << ' ' << reads << ' ' << firstSeen;
        ::_exit(0);
    }
    const pid_t writer = ::fork();
    if (writer == 0) {
        if (mode == "node") {
            ::execlp("node", "node", "-e", nodeWriter, file.c_str(), std::to_string(saves).c_str(),
                     std::to_string(intervalUs).c_str(), result.c_str(), static_cast<char *>(nullptr));
            std::perror("node");
            ::_exit(2);
        }
        const WriterCounts counts = writeSaves(mode, file, saves, intervalUs);
        std::ofstream(result) << counts.hidden << ' ' << counts.lost;
        ::_exit(0);
    }

    auto installer = AgentHookInstaller::claude("/usr/libexec/pelimor/pelimor-hook", file);
    installer.leases = leases;
    Run run;
    int status = 0;
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        try {
            if (run.operations % 2 == 0) {
                installer.install();
            } else {
                installer.uninstall();
            }
        } catch (const AgentHookInstaller::InstallerError &) {
            ++run.refused;
        }
        ++run.operations;
    }
    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
    std::ifstream(result) >> run.hidden >> run.lost;
    {
        std::ifstream agentSaw(agentResult);
        agentSaw >> run.agentWithout >> run.agentReads;
        std::getline(agentSaw >> std::ws, run.agentSaw);
    }
    run.lastSaveThere = saveIn(contents(file)) == saves;
    for (const auto &entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name != "settings.json" && name != "settings.json.pelimor-backup" &&
            name != "settings.json.pelimor-added") {
            run.leftBehind.push_back(name);
        }
    }
    fs::remove_all(home);
    return run;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool leases = !(args.size() > 0 && args.back() == "--no-leases");
    if (!leases) {
        args.pop_back();
    }
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: %s <inplace|rename|node> <folder> [runs] [saves] [interval-us] [--no-leases]\n",
                     argv[0]);
        return 64;
    }
    const std::string mode = args[0];
    const fs::path base = args[1];
    const long runs = args.size() > 2 ? std::atol(args[2].c_str()) : 20;
    const long saves = args.size() > 3 ? std::atol(args[3].c_str()) : 3000;
    const long intervalUs = args.size() > 4 ? std::atol(args[4].c_str()) : 500;

    long lostInAll = 0;
    long runsLosing = 0;
    long runsShowingAgentNothing = 0;
    long hiddenInAll = 0;
    std::string lostPerRun;
    for (long r = 1; r <= runs; ++r) {
        const Run run = runOnce(mode, base, saves, intervalUs, leases);
        std::string left;
        for (const std::string &name : run.leftBehind) {
            left += " " + name;
        }
        std::printf("run %ld: %ld of %ld saves lost, %ld hidden for a moment; agent read the file without "
                    "its settings %ld times of %ld; last save %s; %ld operations, %ld refused%s%s\n",
                    r, run.lost, saves, run.hidden, run.agentWithout, run.agentReads,
                    run.lastSaveThere ? "there" : "MISSING", run.operations, run.refused,
                    left.empty() ? "" : "; left behind:", left.c_str());
        if (!run.agentSaw.empty()) {
            std::printf("  the agent first read:%s\n", run.agentSaw.c_str());
        }
        std::fflush(stdout);
        lostInAll += run.lost < 0 ? 0 : run.lost;
        hiddenInAll += run.hidden < 0 ? 0 : run.hidden;
        runsLosing += run.lost != 0 || !run.lastSaveThere || !run.leftBehind.empty();
        runsShowingAgentNothing += run.agentWithout != 0;
        lostPerRun += (lostPerRun.empty() ? "" : ",") + std::to_string(run.lost);
    }
    std::printf("%s%s on %s: %ld runs of %ld saves every %ld us; saves lost per run %s (%ld in all, %ld runs "
                "losing); %ld hidden for a moment; %ld runs where the agent read its file without its "
                "settings\n",
                mode.c_str(), leases ? "" : " (no leases)", base.c_str(), runs, saves, intervalUs,
                lostPerRun.c_str(), lostInAll, runsLosing, hiddenInAll, runsShowingAgentNothing);
    return runsLosing == 0 && runsShowingAgentNothing == 0 ? 0 : 1;
}
