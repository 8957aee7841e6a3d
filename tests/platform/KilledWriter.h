#pragma once
// Writes cut short for real: a child process does the write and is ended by a signal at the point the
// test chose, leaving the folder exactly as a Pelimor killed there would.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pelimor::testing {

/// Runs `write` in a forked child and returns the signal that ended it, 0 when it ended by itself.
/// With `fileSizeLimit`, the kernel ends the child with SIGXFSZ the moment a write would take any file
/// past that many bytes: a write killed part way, at a point that does not depend on timing.
inline int signalEndingWrite(const std::function<void()> &write, rlim_t fileSizeLimit = RLIM_INFINITY) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const struct rlimit noCore { 0, 0 };
        (void)::setrlimit(RLIMIT_CORE, &noCore);
        const struct rlimit size { fileSizeLimit, fileSizeLimit };
        (void)::setrlimit(RLIMIT_FSIZE, &size);
        ::signal(SIGXFSZ, SIG_DFL);
        try {
            write();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

/// Every name in `folder`, sorted, so that a file left under a temporary or aside name shows.
inline std::vector<std::string> namesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace pelimor::testing
