// How long the hook installer's swap of a settings file leaves a gap for another program's save
// (bench/README.md, "How long a save can be swapped out"; not a Google Benchmark program).
//
// The installer reads the file, makes its copy, looks at the file a last time and swaps its copy in
// with renameat2(RENAME_EXCHANGE). A save renamed in between that last look and the exchange is taken
// out, and the installer must put it back, exchanging again; until then the other program, reading
// its file, finds Pelimor's copy. Two times say how large that gap is:
// - look → exchange: from the return of the last stat() of the path before the first exchange of a
//   write to the call of that exchange, on every write; a save that lands inside it is taken out;
// - hidden: from the call of the exchange that took a save out to the return of the exchange that
//   put it back, on writes where a save is made to land inside the first gap.
// Both are read from the system calls themselves: this program provides stat() and renameat2(), which
// the installer calls, times them and makes them with syscall(). It builds against any version of the
// installer, so that one source times the current version and the one before.
//
// Scenarios, each run `writes` times on a fresh settings file of `size` bytes:
// - clean: nothing else writes the file;
// - rename: a save is renamed over the file right before the first exchange of each write;
// - inplace: a save is written into the file (open with truncation, then write, as Node's
//   fs.writeFileSync does) right before the first exchange; only without leases, as with a lease the
//   open would wait on the installer's own lease.
// Each scenario with and without leases. After every write the file must hold the save, with
// Pelimor's hooks, and nothing but it may be in the folder.
//
// Usage: FileSwapWindow <folder> [writes=500] [size=2000]
// Prints one line per scenario: writes, then min / median / max in microseconds of each time.

#include "PelimorCore/AgentHookInstaller.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

enum class Landing { none, rename, inplace };

struct Probe {
    bool active = false;
    std::string target;
    Landing landing = Landing::none;
    std::string saveText;
    std::string saveFile; // the save to rename in, written beforehand
    // Per write.
    long lastLookNs = -1;
    int exchanges = 0;
    long takenOutNs = -1;
    std::vector<long> lookToExchange;
    std::vector<long> hidden;
    int failures = 0;
} probe;

long nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

void land() {
    if (probe.landing == Landing::rename) {
        if (::syscall(SYS_renameat2, AT_FDCWD, probe.saveFile.c_str(), AT_FDCWD, probe.target.c_str(), 0) !=
            0) {
            ++probe.failures;
        }
    } else if (probe.landing == Landing::inplace) {
        const int fd = ::open(probe.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || ::write(fd, probe.saveText.data(), probe.saveText.size()) !=
                          static_cast<ssize_t>(probe.saveText.size())) {
            ++probe.failures;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

} // namespace

extern "C" int stat(const char *path, struct stat *st) {
    const int result = static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, st, 0));
    if (probe.active && probe.exchanges == 0 && probe.target == path) {
        probe.lastLookNs = nowNs();
    }
    return result;
}

extern "C" int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                         unsigned int flags) {
    const bool watched =
        probe.active && (flags & RENAME_EXCHANGE) != 0 && newpath != nullptr && probe.target == newpath;
    if (!watched) {
        return static_cast<int>(::syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
    }
    const int n = probe.exchanges++;
    long called = nowNs();
    if (n == 0) {
        if (probe.lastLookNs >= 0) {
            probe.lookToExchange.push_back(called - probe.lastLookNs);
        }
        if (probe.landing != Landing::none) {
            land(); // the save lands in the gap, after the timing of the gap itself
            called = nowNs();
        }
    }
    const int result =
        static_cast<int>(::syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
    if (n == 0 && probe.landing != Landing::none) {
        probe.takenOutNs = called;
    } else if (n == 1 && probe.takenOutNs >= 0) {
        probe.hidden.push_back(nowNs() - probe.takenOutNs);
    }
    return result;
}

namespace {

std::string userFile(long save, std::size_t size) {
    std::string text = "{\"model\": \"opus\", \"save\": " + std::to_string(save) + ", \"padding\": \"";
    const std::size_t rest = size > text.size() + 3 ? size - text.size() - 3 : 0;
    return text + std::string(rest, 'x') + "\"}";
}

void writeFile(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string spread(std::vector<long> ns) {
    if (ns.empty()) {
        return "-";
    }
    std::sort(ns.begin(), ns.end());
    char out[96];
    std::snprintf(out, sizeof out, "%.1f / %.1f / %.1f", ns.front() / 1000.0, ns[ns.size() / 2] / 1000.0,
                  ns.back() / 1000.0);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [writes=500] [size=2000]\n", argv[0]);
        return 2;
    }
    const fs::path base = argv[1];
    const long writes = argc > 2 ? std::atol(argv[2]) : 500;
    const std::size_t size = argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 2000;
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    std::printf("# %ld writes of a %zu-byte file in %s, load %.1f\n", writes, size, base.c_str(), load);
    std::printf("%-8s %-9s %7s  %-28s %-28s\n", "save", "leases", "writes", "look -> exchange (us)",
                "hidden (us)");
    bool ok = true;
    struct Scenario {
        Landing landing;
        bool leases;
    } const scenarios[] = {{Landing::none, true},
                           {Landing::none, false},
                           {Landing::rename, true},
                           {Landing::rename, false},
                           {Landing::inplace, false}};
    for (const Scenario &s : scenarios) {
        std::string pattern = (base / "pelimor-swap-window-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        const fs::path folder = pattern;
        const fs::path file = folder / "settings.json";
        auto claude = AgentHookInstaller::claude("/usr/libexec/pelimor/pelimor-hook", file);
        claude.leases = s.leases;
        claude.waitForWriter = [] {};
        probe = Probe{};
        probe.target = file.string();
        probe.landing = s.landing;
        probe.saveFile = (folder / "save.new").string();
        long saveKept = 0;
        for (long i = 0; i < writes; ++i) {
            writeFile(file, userFile(2 * i, size));
            probe.saveText = userFile(2 * i + 1, size);
            if (s.landing == Landing::rename) {
                writeFile(probe.saveFile, probe.saveText);
            }
            probe.lastLookNs = -1;
            probe.exchanges = 0;
            probe.takenOutNs = -1;
            probe.active = true;
            try {
                claude.install();
            } catch (const std::exception &error) {
                std::fprintf(stderr, "install: %s\n", error.what());
                ++probe.failures;
            }
            probe.active = false;
            const std::string after = contents(file);
            const long expected = s.landing == Landing::none ? 2 * i : 2 * i + 1;
            if (after.find("\"save\": " + std::to_string(expected) + ",") != std::string::npos &&
                after.find("pelimor-hook") != std::string::npos) {
                ++saveKept;
            }
        }
        std::size_t names = 0;
        for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder)) {
            ++names;
        }
        // The file, its backup and the record of what install added.
        const bool clean = names == 3 && saveKept == writes && probe.failures == 0;
        ok = ok && clean;
        std::printf(
            "%-8s %-9s %7ld  %-28s %-28s%s\n",
            s.landing == Landing::none     ? "none"
            : s.landing == Landing::rename ? "rename"
                                           : "inplace",
            s.leases ? "yes" : "no", writes, spread(probe.lookToExchange).c_str(),
            spread(probe.hidden).c_str(),
            clean
                ? ""
                : ("  FAULT: kept " + std::to_string(saveKept) + ", names " + std::to_string(names)).c_str());
        fs::remove_all(folder);
    }
    return ok ? 0 : 1;
}
