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
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelimor::platform {

/// Whether a name in /proc (or a process's "fd" folder) is all decimal digits: a process, a
/// thread or a descriptor rather than one of the kernel's own files.
bool isNumberedEntry(const char *name);

using ProcessID = std::int32_t;

/// What one read of a process's status line gives.
struct ProcessStatus {
    ProcessID parent = 0;
    /// Seconds since 1970; none when the boot time is unknown.
    std::optional<double> startTime;
    /// User plus system CPU seconds of the process itself (all its threads, no ended children).
    double cpuSeconds = 0;
    /// How many threads it runs.
    int threads = 1;
    /// When it started, in clock ticks after boot. Unlike `startTime` this never moves with the
    /// wall clock, so two reads of one process, by any reader at any time, give the same value.
    std::optional<std::uint64_t> startTicks;
    /// It has ended and only waits for its parent to collect its exit status (state Z, or X).
    bool zombie = false;

    bool operator==(const ProcessStatus &) const = default;
};

/// One entry of the process listing.
struct ListedProcess {
    ProcessID pid = 0;
    /// Tells two processes apart that held the same identifier one after the other, without reading
    /// anything of either. A process keeps it from one listing to the next, except rarely (a change
    /// then only makes a caller read the process again).
    std::uint64_t instance = 0;

    bool operator==(const ListedProcess &) const = default;
};

/// Where the kernel's handing out of process identifiers stands. Identifiers are handed out in
/// turn, each the next free one after the last, wrapping from `maximum` back to the low ones, so
/// every process started since an earlier reading holds an identifier after that reading's `last`
/// (up to this one's, past a wrap), and `forks` tells whether so many were handed out that the
/// turn came round whole.
struct ProcessIDCounter {
    /// The identifier handed out last, in the table's own numbering.
    ProcessID last = 0;
    /// Identifiers stay below this (pid_max).
    ProcessID maximum = 0;
    /// Processes and threads started since boot.
    std::uint64_t forks = 0;
    /// Processes and threads that exist now; 0 where the table cannot tell. A fall tells that many
    /// ended, which nothing else of the counter shows.
    std::uint64_t tasks = 0;

    bool operator==(const ProcessIDCounter &) const = default;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    /// Every process identifier, in ascending order.
    virtual std::vector<ProcessID> processIDs() const = 0;
    /// Every process with its instance, in ascending order. By default the instance is the start
    /// time, which costs a read of every process; a table that knows a cheaper mark overrides this.
    virtual std::vector<ListedProcess> listing() const;
    /// The part of the listing from `first` to `last`, both included, in ascending order: what
    /// `listing()` gives for those identifiers. By default it is cut from the whole listing; a
    /// table that can list a part by itself overrides this.
    virtual std::vector<ListedProcess> listing(ProcessID first, ProcessID last) const;
    /// The listing's instance of `pid`; none when the listing does not show it (ended, or a thread).
    std::optional<std::uint64_t> instance(ProcessID pid) const;
    /// Where the handing out of identifiers stands, in the numbering of this table's listing; none
    /// where the table cannot tell, or cannot list a part of itself for less than the whole.
    virtual std::optional<ProcessIDCounter> idCounter() const { return std::nullopt; }
    /// The executable's absolute path; a " (deleted)" mark of a replaced file is removed.
    virtual std::optional<std::string> executable(ProcessID pid) const = 0;
    /// The argument vector, argument 0 first, each decoded as UTF-8 with invalid bytes replaced.
    virtual std::vector<std::string> arguments(ProcessID pid) const = 0;
    virtual std::optional<ProcessStatus> status(ProcessID pid) const = 0;
    /// The working folder; none when unreadable or empty.
    virtual std::optional<std::string> currentDirectory(ProcessID pid) const = 0;
    /// The value of the variable `name` in the environment the process was started with (what it
    /// set for itself later is not seen); none when it has no such variable or cannot be read.
    virtual std::optional<std::string> environmentVariable(ProcessID, std::string_view) const {
        return std::nullopt;
    }

    /// The thread identifiers of a process, in ascending order; empty when it is gone.
    virtual std::vector<ProcessID> threads(ProcessID) const { return {}; }
    /// The processes that thread `tid` of process `pid` started, in the kernel's order (not sorted);
    /// none when the thread is gone or the table keeps no such lists.
    virtual std::optional<std::vector<ProcessID>> children(ProcessID, ProcessID) const {
        return std::nullopt;
    }
    /// Whether `children` can be asked at all; when false, a process's children are found only from
    /// every process's parent.
    virtual bool listsChildren() const { return false; }
    /// Now, in the clock ticks after boot that `ProcessStatus::startTicks` counts; none when the
    /// table cannot tell. A process listed after this reading that started before it was running
    /// when it was read.
    virtual std::optional<std::uint64_t> ticksSinceBoot() const { return std::nullopt; }
    /// Lets go of whatever the table keeps open for processes not read since the last call. A
    /// caller that reads the same few processes over and over calls it once per round of reads.
    virtual void releaseUnread() const {}

    std::optional<ProcessID> parent(ProcessID pid) const {
        const auto read = status(pid);
        return read ? std::optional<ProcessID>(read->parent) : std::nullopt;
    }
};

/// The table of a proc file system mounted at `root` ("/proc" on a running system; a fixture tree
/// of the same shape in tests and benchmarks).
///
/// A listed process's instance is the inode number of its folder: the kernel makes the folder anew
/// for every process and drops it when the process ends, so a reused identifier shows another
/// number, while a running process keeps its folder (and number) until memory runs short.
///
/// A thread's children come from "<pid>/task/<tid>/children". A kernel built without
/// CONFIG_PROC_CHILDREN has the thread folder but no such file; the first read that finds it so
/// turns `listsChildren()` false for good.
///
/// The listing of a part (`listing(first, last)`) starts the kernel's own listing at `first`, so it
/// shows exactly what the whole listing shows there, threads left out by the kernel as in the whole
/// listing. Where the kernel's listing cannot be started at an identifier (a file system that only
/// looks like /proc, or positions that do not follow the identifiers), a part is cut from the whole
/// listing and `idCounter` gives none. It gives none too where the listing numbers processes
/// otherwise than this process's own namespace, which the kernel's counter follows.
///
/// The status file of a process and a thread's children list are kept open between reads (up to
/// `keptFilesLimit`, until `releaseUnread`), so sampling the same trees again costs one read each
/// instead of an open, a read and a close. An open file stays tied to the process it was opened
/// for: once that process ends the status read fails, and the next read opens the file anew by
/// identifier, for whatever process holds it then. One thread at a time.
class ProcProcessTable final : public ProcessTable {
public:
    explicit ProcProcessTable(const std::filesystem::path &root = "/proc");
    ~ProcProcessTable() override;
    ProcProcessTable(const ProcProcessTable &) = delete;
    ProcProcessTable &operator=(const ProcProcessTable &) = delete;

    std::vector<ProcessID> processIDs() const override;
    std::vector<ListedProcess> listing() const override;
    std::vector<ListedProcess> listing(ProcessID first, ProcessID last) const override;
    std::optional<ProcessIDCounter> idCounter() const override;
    std::optional<std::string> executable(ProcessID pid) const override;
    std::vector<std::string> arguments(ProcessID pid) const override;
    std::optional<ProcessStatus> status(ProcessID pid) const override;
    std::optional<std::string> currentDirectory(ProcessID pid) const override;
    std::optional<std::string> environmentVariable(ProcessID pid, std::string_view name) const override;
    std::vector<ProcessID> threads(ProcessID pid) const override;
    std::optional<std::vector<ProcessID>> children(ProcessID pid, ProcessID tid) const override;
    bool listsChildren() const override { return childrenListed_; }
    std::optional<std::uint64_t> ticksSinceBoot() const override;
    void releaseUnread() const override;

    static constexpr std::size_t keptFilesLimit = 256;
    /// How many files are kept open now.
    std::size_t keptFiles() const { return kept_.size(); }

private:
    struct KeptFile {
        int fd = -1;
        unsigned round = 0;
    };
    /// The whole content of `relative`, through a kept descriptor under `key` when there is one.
    std::optional<std::string> readKept(std::uint64_t key, const char *relative, std::size_t limit) const;
    void dropKept(std::uint64_t key) const;
    /// A kept file's content from its start; opens it on first use.
    std::optional<std::string> readSystemFile(int &fd, const char *relative) const;

    mutable std::unordered_map<std::uint64_t, KeptFile> kept_;
    mutable unsigned round_ = 0;
    int rootFD_ = -1;
    mutable bool childrenListed_ = true;
    long ticksPerSecond_ = 100;
    std::optional<double> bootTime_; ///< "btime" of the root's "stat", read once
    int listFD_ = -1;                ///< the root, opened for listing
    /// What a process's position in the kernel's listing adds to its identifier; none until a whole
    /// listing showed it, or for good once one did not follow it.
    mutable std::optional<long long> positionOffset_;
    mutable bool positionsChecked_ = false;
    bool sameNamespace_ = false;
    mutable int loadFD_ = -1, maximumFD_ = -1, statFD_ = -1;
};

/// Replaces every byte that is not part of a well-formed UTF-8 sequence with U+FFFD.
std::string validUTF8(std::string_view bytes);

} // namespace pelimor::platform
