// What connecting Claude Code's settings file costs when the file is large: the CPU time and the peak
// resident memory of one install (bench/README.md, "Connecting a large settings file"; not a Google
// Benchmark program; bench/installer-connect.sh runs it).
//
// Usage: InstallerConnectCost make <file> [MiB=10]   writes a settings file of that size
//        InstallerConnectCost connect <home>          connects <home>/.claude/settings.json once
// `connect` prints "cpu-ms <user+system> rss-kib <peak>" for this process, which does nothing else, so
// the peak is the install's (over the program's own few MiB).

#include "PelimorCore/AgentHookInstaller.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

/// A settings file as a long-used agent's may grow: the user's settings, a hook of their own, and
/// many small objects, lists and scalars, laid out two spaces deep.
std::string settingsOf(std::size_t bytes) {
    std::string text =
        "{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [\"Bash(ls)\", \"Read\"],\n"
        "    \"deny\": []\n  },\n  \"hooks\": {\n    \"Stop\": [\n      {\n        \"matcher\": \"\",\n"
        "        \"hooks\": [\n          {\n            \"type\": \"command\",\n"
        "            \"command\": \"notify-send done\"\n          }\n        ]\n      }\n    ]\n  },\n"
        "  \"projects\": {";
    for (std::size_t project = 0; text.size() < bytes; ++project) {
        text += project == 0 ? "\n" : ",\n";
        text += "    \"/home/user/src/project-" + std::to_string(project) + "\": {\n";
        text += "      \"allowedTools\": [],\n      \"lastCost\": 0." +
                std::to_string(1000 + project % 9000) + ",\n";
        text += "      \"history\": [";
        for (int entry = 0; entry < 8; ++entry) {
            text += entry == 0 ? "\n" : ",\n";
            text += "        {\n          \"display\": \"fix the failing test number " +
                    std::to_string(entry) +
                    "\",\n          \"pastedContents\": {},\n          \"lines\": [1, 2, 3]\n        }";
        }
        text += "\n      ],\n      \"trusted\": true\n    }";
    }
    return text + "\n  }\n}\n";
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make") {
        const std::size_t mebibytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 10;
        std::ofstream(argv[2], std::ios::binary) << settingsOf(mebibytes << 20);
        return 0;
    }
    if (mode != "connect") {
        std::fprintf(stderr, "usage: %s make <file> [MiB] | connect <home>\n", argv[0]);
        return 2;
    }
    const AgentHookInstaller claude =
        AgentHookInstaller::all("/opt/Pelimor/bin/pelimor-hook", argv[2]).front();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    claude.install();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    const double cpu = ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
    std::printf("cpu-ms %.1f rss-kib %ld\n", cpu, after.ru_maxrss);
    return 0;
}
