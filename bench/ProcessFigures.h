#pragma once
// What the benchmarks read of their own process: the CPU time of the calling thread, and memory
// resident now and at its peak.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace pelimor::bench {

/// CPU seconds the calling thread has used.
inline double threadCPUSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// The most memory the process has held resident, in MiB.
inline double peakResidentMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// The memory the process holds resident now, in MiB; 0 when it cannot be read.
inline double residentMiB() {
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

} // namespace pelimor::bench
