// The hook installer against an agent that keeps saving its settings file (bench/installer-race.sh).
//
// A writer process saves the file again and again, each save numbered, while this process installs
// and uninstalls the hooks in turn as fast as it can. Just before each save the writer reads the file
// back: it must still hold the previous save's number (the installer's rewrites keep the agent's
// keys), or that save was lost. Writers:
//   inplace  opens the file with truncation and writes it (as Node's fs.writeFileSync does), every
//            interval;
//   rename   writes a new file beside it and renames it over the file, every interval;
//   node     Node's own fs.writeFileSync, every interval (needs `node` on the PATH).
// Usage: HookInstallerRace <inplace|rename|node> [saves=3000] [interval-us=500] [--no-leases]
// Prints one line: saves lost, installs that went through, operations refused (the installer gives up
// on a file that changes under it attempt after attempt), operations in all.

#include "PelimorCore/AgentHookInstaller.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The save's number in `text`, or -1 when it has none (the file was emptied, or is not JSON).
long saveIn(const std::string &text) {
    const auto top = nlohmann::json::parse(text, nullptr, false);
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

/// The writer of `mode`, in this (child) process: returns how many saves were lost.
int writeSaves(const std::string &mode, const fs::path &file, long saves, long intervalUs) {
    int lost = 0;
    for (long n = 1; n <= saves; ++n) {
        if (saveIn(contents(file)) != n - 1) {
            ++lost;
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
    return lost;
}

const char *nodeWriter = R"js(
const fs = require('fs');
const [file, saves, intervalUs, result] = process.argv.slice(1);
const pause = new Int32Array(new SharedArrayBuffer(4));
let lost = 0;
for (let n = 1; n <= Number(saves); n++) {
    let seen = -1;
    try { const top = JSON.parse(fs.readFileSync(file, 'utf8')); if (Number.isInteger(top.save)) seen = top.save; } catch (e) {}
    if (seen !== n - 1) lost++;
    fs.writeFileSync(file, JSON.stringify({model: 'opus', save: n, permissions: {allow: ['x'.repeat(2000)]}}));
    Atomics.wait(pause, 0, 0, Number(intervalUs) / 1000);
}
fs.writeFileSync(result, String(lost));
)js";

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <inplace|rename|node> [saves] [interval-us] [--no-leases]\n",
                     argv[0]);
        return 64;
    }
    const std::string mode = argv[1];
    const long saves = argc > 2 ? std::atol(argv[2]) : 3000;
    const long intervalUs = argc > 3 ? std::atol(argv[3]) : 500;
    const bool leases = !(argc > 4 && std::string(argv[4]) == "--no-leases");

    char pattern[] = "/tmp/pelimor-installer-race-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    const fs::path file = home / ".claude/settings.json";
    const fs::path result = home / "lost";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << saveText(0);

    const pid_t writer = ::fork();
    if (writer == 0) {
        if (mode == "node") {
            ::execlp("node", "node", "-e", nodeWriter, file.c_str(), std::to_string(saves).c_str(),
                     std::to_string(intervalUs).c_str(), result.c_str(), static_cast<char *>(nullptr));
            std::perror("node");
            ::_exit(2);
        }
        const int lost = writeSaves(mode, file, saves, intervalUs);
        std::ofstream(result) << lost;
        ::_exit(0);
    }

    auto installer = AgentHookInstaller::claude("/usr/libexec/pelimor/pelimor-hook", file);
    installer.leases = leases;
    long operations = 0;
    long refused = 0;
    long installed = 0;
    int status = 0;
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        try {
            if (operations % 2 == 0) {
                installer.install();
                ++installed;
            } else {
                installer.uninstall();
            }
        } catch (const AgentHookInstaller::InstallerError &error) {
            if (refused++ == 0) {
                std::fprintf(stderr, "first refusal: %s\n", error.what());
            }
        }
        ++operations;
    }
    const std::string lost = contents(result);
    std::printf(
        "%s%s, every %ld us: %s of %ld saves lost; %ld installs done, %ld operations refused of %ld\n",
        mode.c_str(), leases ? "" : " (no leases)", intervalUs, lost.empty() ? "?" : lost.c_str(), saves,
        installed, refused, operations);
    fs::remove_all(home);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !lost.empty() ? 0 : 1;
}
