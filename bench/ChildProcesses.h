#pragma once
// What the controller benchmarks share to run their parts in processes of their own: a free
// loopback port for the listener, this program started again with other arguments, and a child's
// whole output.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelimor::bench {

/// A loopback port no one listens on at the moment of asking.
std::uint16_t freePort();

/// Starts `program` with `argv` (its name first); its standard output, error and input come from
/// the given descriptors, or stay this process's for -1. Returns the child's process id, or -1.
pid_t spawn(const std::string &program, std::vector<std::string> argv, int stdoutFd, int stderrFd,
            int stdinFd = -1);

/// Starts this program again with `arguments`, its descriptors as for spawn().
pid_t spawnSelf(const std::vector<std::string> &arguments, int stdoutFd, int stderrFd, int stdinFd = -1);

/// Everything readable from `fd` until its end.
std::string readAll(int fd);

} // namespace pelimor::bench
