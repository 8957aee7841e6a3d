#pragma once
// The process table, read from /proc.
//
// Every read names one process and reads only that process's files, so a caller that walks a few
// ancestors never pays for a whole scan. A process that cannot be read (another user's, one that
// just ended, a kernel thread without an executable) gives none or an empty list, never an error:
// the table changes under every reader and a missing entry is the normal case.
//
// Plain C++ and the C library only: the hook tool links this without the rest of the platform layer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelimor::platform {

using ProcessID = std::int32_t;

/// What one read of a process's status line gives.
struct ProcessStatus {
    ProcessID parent = 0;
    /// Seconds since 1970; none when the boot time is unknown.
    std::optional<double> startTime;
    /// User plus system CPU seconds of the process itself (all its threads, no ended children).
    double cpuSeconds = 0;

    bool operator==(const ProcessStatus &) const = default;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    /// Every process identifier, in ascending order.
    virtual std::vector<ProcessID> processIDs() const = 0;
    /// The executable's absolute path; a " (deleted)" mark of a replaced file is removed.
    virtual std::optional<std::string> executable(ProcessID pid) const = 0;
    /// The argument vector, argument 0 first, each decoded as UTF-8 with invalid bytes replaced.
    virtual std::vector<std::string> arguments(ProcessID pid) const = 0;
    virtual std::optional<ProcessStatus> status(ProcessID pid) const = 0;
    /// The working folder; none when unreadable or empty.
    virtual std::optional<std::string> currentDirectory(ProcessID pid) const = 0;

    std::optional<ProcessID> parent(ProcessID pid) const {
        const auto read = status(pid);
        return read ? std::optional<ProcessID>(read->parent) : std::nullopt;
    }
};

/// The table of a proc file system mounted at `root` ("/proc" on a running system; a fixture tree
/// of the same shape in tests and benchmarks).
class ProcProcessTable final : public ProcessTable {
public:
    explicit ProcProcessTable(const std::filesystem::path &root = "/proc");
    ~ProcProcessTable() override;
    ProcProcessTable(const ProcProcessTable &) = delete;
    ProcProcessTable &operator=(const ProcProcessTable &) = delete;

    std::vector<ProcessID> processIDs() const override;
    std::optional<std::string> executable(ProcessID pid) const override;
    std::vector<std::string> arguments(ProcessID pid) const override;
    std::optional<ProcessStatus> status(ProcessID pid) const override;
    std::optional<std::string> currentDirectory(ProcessID pid) const override;

private:
    int rootFD_ = -1;
    long ticksPerSecond_ = 100;
    std::optional<double> bootTime_; ///< "btime" of the root's "stat", read once
};

/// Replaces every byte that is not part of a well-formed UTF-8 sequence with U+FFFD.
std::string validUTF8(std::string_view bytes);

} // namespace pelimor::platform
