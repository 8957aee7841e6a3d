#include "platform/proc/ProcessTable.h"

#include "platform/text/Utf8.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace pelimor::platform {
namespace {

// "<pid>/<file>" or "<pid>/task/<tid>/<file>" relative to the root descriptor, without touching the
// heap. An identifier takes at most 11 characters.
struct EntryPath {
    char text[64];
    EntryPath(ProcessID pid, const char *file) {
        auto [end, ec] = std::to_chars(text, text + 16, pid);
        (void)ec;
        *end++ = '/';
        std::strcpy(end, file);
    }
    EntryPath(ProcessID pid, ProcessID tid, const char *file) {
        auto [end, ec] = std::to_chars(text, text + 16, pid);
        (void)ec;
        std::memcpy(end, "/task/", 6);
        end += 6;
        auto [tidEnd, tidEc] = std::to_chars(end, end + 16, tid);
        (void)tidEc;
        end = tidEnd;
        if (*file != '\0') {
            *end++ = '/';
        }
        std::strcpy(end, file);
    }
};

std::optional<std::string> readWhole(int rootFD, const char *relative, std::size_t limit) {
    const int fd = openat(rootFD, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() >= limit) {
            data.resize(limit);
            break;
        }
        // These files give their whole content in one read when it fits; a short read is the end,
        // which spares the extra read that would only return 0.
        if (static_cast<std::size_t>(n) < sizeof buffer) {
            break;
        }
    }
    close(fd);
    return data;
}

std::optional<std::string> readLink(int rootFD, const char *relative) {
    char buffer[4096];
    const ssize_t n = readlinkat(rootFD, relative, buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

template <typename Number> std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The numeric entries of a folder below the root with their inode numbers; false when the folder
// cannot be opened.
template <typename Each> bool listNumbered(int rootFD, const char *relative, Each &&each) {
    // fdopendir takes ownership, so the listing gets its own descriptor.
    const int listFD = openat(rootFD, relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFD < 0) {
        return false;
    }
    DIR *dir = fdopendir(listFD);
    if (dir == nullptr) {
        close(listFD);
        return false;
    }
    while (const dirent *entry = readdir(dir)) {
        if (!isNumberedEntry(entry->d_name)) {
            continue;
        }
        if (const auto pid = parseNumber<ProcessID>(entry->d_name); pid && *pid > 0) {
            each(*pid, static_cast<std::uint64_t>(entry->d_ino));
        }
    }
    closedir(dir);
    return true;
}

/// Takes the first of the NUL-separated entries off `rest` (an argument or environment block); the
/// last may lack its NUL when the block was cut.
std::string_view takeEntry(std::string_view &rest) {
    const auto end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return entry;
}

std::optional<double> readBootTime(int rootFD) {
    const auto stat = readWhole(rootFD, "stat", 1 << 20);
    if (!stat) {
        return std::nullopt;
    }
    std::string_view rest(*stat);
    while (!rest.empty()) {
        const auto lineEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
        constexpr std::string_view key = "btime ";
        if (line.starts_with(key)) {
            if (const auto value = parseNumber<long long>(line.substr(key.size()))) {
                return static_cast<double>(*value);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Keys of kept files: a process's status under its identifier, a thread's children list under
// the process's and the thread's.
std::uint64_t statusKey(ProcessID pid) {
    return static_cast<std::uint32_t>(pid);
}
// A process's thread folder: no thread identifier reaches the high half's all-ones.
std::uint64_t threadsKey(ProcessID pid) {
    return (std::uint64_t{0xFFFF'FFFFu} << 32) | static_cast<std::uint32_t>(pid);
}
std::uint64_t childrenKey(ProcessID pid, ProcessID tid) {
    return (std::uint64_t{static_cast<std::uint32_t>(tid)} << 32) | static_cast<std::uint32_t>(pid);
}

// Reads the whole file from its start; the kernel makes these files afresh on a read at offset 0.
std::optional<std::string> readFrom(int fd, std::size_t limit) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(data.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() >= limit) {
            data.resize(limit);
            break;
        }
        if (static_cast<std::size_t>(n) < sizeof buffer) {
            break;
        }
    }
    return data;
}

// The numbered entries of the open folder `fd` from its position `from` (0 for the start), each with
// its inode number and what its position adds to its number where the read shows it, until `each`
// returns false or the folder ends; false when the folder cannot be read.
template <typename Each> bool listNumberedFrom(int fd, long long from, std::size_t bufferSize, Each &&each) {
    if (fd < 0 || lseek(fd, from, SEEK_SET) < 0) {
        return false;
    }
    // The kernel's record of one entry (struct linux_dirent64).
    struct Entry {
        std::uint64_t inode;
        std::int64_t next; ///< the listing's position of the entry after this one
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    alignas(Entry) char buffer[32768];
    bufferSize = std::clamp<std::size_t>(bufferSize, 64, sizeof buffer);
    // In the kernel's /proc a process's position is its identifier plus a fixed offset, and each
    // entry tells the position of the next: the offset shows between two entries of one read. (The
    // last entry of a read tells where the next read starts, which a process that ended in between
    // leaves behind.)
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, bufferSize);
        if (n <= 0) {
            return n == 0;
        }
        std::optional<std::int64_t> previousNext;
        for (long at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const Entry *>(buffer + at);
            at += entry->length;
            const std::optional<std::int64_t> before = std::exchange(previousNext, entry->next);
            if (!isNumberedEntry(entry->name)) {
                continue;
            }
            const auto pid = parseNumber<ProcessID>(entry->name);
            if (!pid || *pid <= 0) {
                continue;
            }
            const std::optional<long long> offset =
                before ? std::optional<long long>(*before - *pid) : std::nullopt;
            if (!each(*pid, entry->inode, offset)) {
                return true;
            }
        }
    }
}

} // namespace

std::optional<std::string> ProcProcessTable::readKept(std::uint64_t key, const char *relative,
                                                      std::size_t limit) const {
    const bool status = key >> 32 == 0;
    if (const auto it = kept_.find(key); it != kept_.end()) {
        auto data = readFrom(it->second.fd, limit);
        // A status that fails or reads empty belongs to a process that ended. A thread's list reads
        // empty once the thread ended, and its children went to another thread of the process.
        if (data && (!status || !data->empty())) {
            it->second.round = round_;
            return data;
        }
        dropKept(key);
    }
    if (status) {
        // The process is opened anew: lists kept for its threads may be another process's.
        const auto pid = static_cast<std::uint32_t>(key);
        std::erase_if(kept_, [&](auto &entry) {
            if (entry.first >> 32 != 0 && static_cast<std::uint32_t>(entry.first) == pid) {
                close(entry.second.fd);
                return true;
            }
            return false;
        });
    }
    const int fd = openat(rootFD_, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    auto data = readFrom(fd, limit);
    if (data && kept_.size() < keptFilesLimit) {
        kept_.emplace(key, KeptFile{fd, round_});
    } else {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return data;
}

void ProcProcessTable::dropKept(std::uint64_t key) const {
    if (const auto it = kept_.find(key); it != kept_.end()) {
        close(it->second.fd);
        kept_.erase(it);
    }
}

void ProcProcessTable::releaseUnread() const {
    std::erase_if(kept_, [&](auto &entry) {
        if (entry.second.round != round_) {
            close(entry.second.fd);
            return true;
        }
        return false;
    });
    ++round_;
}

ProcProcessTable::ProcProcessTable(const std::filesystem::path &root) {
    rootFD_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks > 0) {
        ticksPerSecond_ = ticks;
    }
    if (rootFD_ >= 0) {
        bootTime_ = readBootTime(rootFD_);
        listFD_ = openat(rootFD_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The kernel's counter of identifiers is the one of this process's namespace; "self" names
        // this process in the numbering of the listing.
        const auto self = readLink(rootFD_, "self");
        sameNamespace_ = self && parseNumber<ProcessID>(*self) == static_cast<ProcessID>(getpid());
    }
}

ProcProcessTable::~ProcProcessTable() {
    for (const auto &entry : kept_) {
        close(entry.second.fd);
    }
    for (const int fd : {listFD_, loadFD_, maximumFD_, statFD_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (rootFD_ >= 0) {
        close(rootFD_);
    }
}

std::vector<ListedProcess> ProcessTable::listing() const {
    std::vector<ListedProcess> listed;
    for (const auto pid : processIDs()) {
        std::uint64_t instance = 0;
        if (const auto read = status(pid); read && read->startTime) {
            instance = std::bit_cast<std::uint64_t>(*read->startTime);
        }
        listed.push_back({pid, instance});
    }
    return listed;
}

std::optional<std::uint64_t> ProcProcessTable::ticksSinceBoot() const {
    // The kernel counts a process's start on the boot clock, in whole ticks.
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return std::nullopt;
    }
    const auto ticks = static_cast<std::uint64_t>(ticksPerSecond_);
    return static_cast<std::uint64_t>(now.tv_sec) * ticks +
           static_cast<std::uint64_t>(now.tv_nsec) / (1'000'000'000u / ticks);
}

std::vector<ProcessID> ProcProcessTable::processIDs() const {
    std::vector<ProcessID> pids;
    if (rootFD_ >= 0) {
        listNumbered(rootFD_, ".", [&](ProcessID pid, std::uint64_t) { pids.push_back(pid); });
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<ListedProcess> ProcessTable::listing(ProcessID first, ProcessID last) const {
    auto listed = listing();
    std::erase_if(listed, [&](const ListedProcess &entry) { return entry.pid < first || entry.pid > last; });
    return listed;
}

std::optional<std::uint64_t> ProcessTable::instance(ProcessID pid) const {
    const auto listed = listing(pid, pid);
    return listed.empty() ? std::nullopt : std::optional(listed.front().instance);
}

std::vector<ListedProcess> ProcProcessTable::listing() const {
    std::vector<ListedProcess> listed;
    bool followed = true;
    std::optional<long long> offset;
    listNumberedFrom(listFD_, 0, 32768,
                     [&](ProcessID pid, std::uint64_t inode, std::optional<long long> position) {
                         listed.push_back({pid, inode});
                         if (position) {
                             followed = followed && *position > 0 && (!offset || *offset == *position);
                             offset = position;
                         }
                         return true;
                     });
    if (!positionsChecked_) {
        // Checked once, on a listing long enough to show it; a table that does not follow it lists
        // every part from the whole.
        positionsChecked_ = true;
        positionOffset_ = followed ? offset : std::nullopt;
    }
    // The kernel lists in ascending order; other file systems do not.
    if (!std::is_sorted(listed.begin(), listed.end(),
                        [](const ListedProcess &a, const ListedProcess &b) { return a.pid < b.pid; })) {
        std::sort(listed.begin(), listed.end(),
                  [](const ListedProcess &a, const ListedProcess &b) { return a.pid < b.pid; });
    }
    return listed;
}

std::vector<ListedProcess> ProcProcessTable::listing(ProcessID first, ProcessID last) const {
    if (!positionsChecked_) {
        listing();
    }
    if (!positionOffset_ || first > last) {
        return first > last ? std::vector<ListedProcess>{} : ProcessTable::listing(first, last);
    }
    std::vector<ListedProcess> listed;
    bool followed = true;
    // About one entry a process (32 bytes for a seven-digit identifier), and one past the part.
    const auto span = static_cast<std::size_t>(last - first) + 2;
    listNumberedFrom(listFD_, first + *positionOffset_, span * 32,
                     [&](ProcessID pid, std::uint64_t inode, std::optional<long long> position) {
                         if (pid < first || (position && *position != *positionOffset_)) {
                             followed = false;
                             return false;
                         }
                         if (pid > last) {
                             return false;
                         }
                         listed.push_back({pid, inode});
                         return true;
                     });
    if (!followed) {
        // Positions no longer follow identifiers: a part is cut from the whole from now on.
        positionOffset_.reset();
        return ProcessTable::listing(first, last);
    }
    return listed;
}

std::optional<std::string> ProcProcessTable::readSystemFile(int &fd, const char *relative) const {
    if (fd < 0) {
        fd = openat(rootFD_, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return std::nullopt;
        }
    }
    return readFrom(fd, 1u << 20);
}

std::optional<ProcessIDCounter> ProcProcessTable::idCounter() const {
    if (rootFD_ < 0 || !sameNamespace_) {
        return std::nullopt;
    }
    if (!positionsChecked_) {
        listing();
    }
    if (!positionOffset_) {
        return std::nullopt;
    }
    // "0.52 0.58 0.59 2/389 41233": the fifth field is the last identifier handed out.
    const auto load = readSystemFile(loadFD_, "loadavg");
    const auto maximum = readSystemFile(maximumFD_, "sys/kernel/pid_max");
    const auto stat = readSystemFile(statFD_, "stat");
    if (!load || !maximum || !stat) {
        return std::nullopt;
    }
    ProcessIDCounter counter;
    std::string_view line(*load);
    const auto lastBlank = line.find_last_of(' ');
    const auto end = line.find_last_not_of(" \n");
    if (lastBlank == std::string_view::npos || end == std::string_view::npos || end <= lastBlank) {
        return std::nullopt;
    }
    const auto last = parseNumber<ProcessID>(line.substr(lastBlank + 1, end - lastBlank));
    // The fourth field, "running/existing": the scheduling entities (processes and threads) there are.
    std::uint64_t tasks = 0;
    if (const auto slash = line.rfind('/', lastBlank); slash != std::string_view::npos) {
        tasks = parseNumber<std::uint64_t>(line.substr(slash + 1, lastBlank - slash - 1)).value_or(0);
    }
    std::string_view maximumText(*maximum);
    while (!maximumText.empty() && (maximumText.back() == '\n' || maximumText.back() == ' ')) {
        maximumText.remove_suffix(1);
    }
    const auto pidMax = parseNumber<ProcessID>(maximumText);
    // "processes 12345" among the system's counters.
    constexpr std::string_view key = "\nprocesses ";
    const auto at = std::string_view(*stat).find(key);
    if (!last || !pidMax || *pidMax <= 1 || *last < 0 || *last >= *pidMax || at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view forksText = std::string_view(*stat).substr(at + key.size());
    forksText = forksText.substr(0, forksText.find('\n'));
    const auto forks = parseNumber<std::uint64_t>(forksText);
    if (!forks) {
        return std::nullopt;
    }
    counter.last = *last;
    counter.maximum = *pidMax;
    counter.forks = *forks;
    counter.tasks = tasks;
    return counter;
}

std::vector<ProcessID> ProcProcessTable::threads(ProcessID pid) const {
    std::vector<ProcessID> tids;
    if (rootFD_ < 0 || pid <= 0) {
        return tids;
    }
    // The thread folder is kept open like the files: listing it again is a rewind and a read.
    const std::uint64_t key = threadsKey(pid);
    int fd = -1;
    if (const auto it = kept_.find(key); it != kept_.end()) {
        fd = it->second.fd;
        it->second.round = round_;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool wasKept = fd >= 0;
        if (fd < 0) {
            fd = openat(rootFD_, EntryPath(pid, "task").text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                return tids;
            }
            if (kept_.size() < keptFilesLimit) {
                kept_.emplace(key, KeptFile{fd, round_});
            }
        }
        tids.clear();
        const bool listed =
            listNumberedFrom(fd, 0, 4096, [&](ProcessID tid, std::uint64_t, std::optional<long long>) {
                tids.push_back(tid);
                return true;
            });
        if (listed && !tids.empty()) {
            break;
        }
        // A live process has a thread: the folder of one that ended lists none (or fails). One kept
        // from before is let go and opened anew by identifier, for whatever process holds it now.
        if (kept_.contains(key)) {
            dropKept(key);
        } else {
            close(fd);
        }
        fd = -1;
        tids.clear();
        if (!wasKept) {
            break;
        }
    }
    if (fd >= 0 && !kept_.contains(key)) {
        close(fd);
    }
    std::sort(tids.begin(), tids.end());
    return tids;
}

std::optional<std::vector<ProcessID>> ProcProcessTable::children(ProcessID pid, ProcessID tid) const {
    if (rootFD_ < 0 || pid <= 0 || tid <= 0 || !childrenListed_) {
        return std::nullopt;
    }
    // A thread with many children fills more than one page; 8 bytes each covers every identifier.
    const auto list = readKept(childrenKey(pid, tid), EntryPath(pid, tid, "children").text, 1u << 24);
    if (!list) {
        // The thread's folder without the file: the kernel keeps no children lists. Without the
        // folder the thread (or its process) simply ended.
        if (errno == ENOENT && faccessat(rootFD_, EntryPath(pid, tid, "").text, F_OK, 0) == 0) {
            childrenListed_ = false;
        }
        return std::nullopt;
    }
    // Identifiers each followed by a blank: "4321 4390 ".
    std::vector<ProcessID> children;
    std::string_view rest(*list);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        if (const auto child = parseNumber<ProcessID>(rest.substr(0, end)); child && *child > 0) {
            children.push_back(*child);
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    return children;
}

std::optional<std::string> ProcProcessTable::executable(ProcessID pid) const {
    if (rootFD_ < 0 || pid <= 0) {
        return std::nullopt;
    }
    auto path = readLink(rootFD_, EntryPath(pid, "exe").text);
    if (!path) {
        return std::nullopt;
    }
    // The kernel marks an executable whose file was replaced or removed since it started (a package
    // upgrade of a running agent); the program is still the one at that path.
    constexpr std::string_view deleted = " (deleted)";
    if (path->ends_with(deleted)) {
        path->resize(path->size() - deleted.size());
    }
    if (path->empty()) {
        return std::nullopt;
    }
    return path;
}

std::vector<std::string> ProcProcessTable::arguments(ProcessID pid) const {
    std::vector<std::string> arguments;
    if (rootFD_ < 0 || pid <= 0) {
        return arguments;
    }
    // The kernel caps the argument area at a quarter of the stack limit; 2 MiB covers the default.
    const auto block = readWhole(rootFD_, EntryPath(pid, "cmdline").text, 2u << 20);
    if (!block || block->empty()) {
        return arguments;
    }
    for (std::string_view rest(*block); !rest.empty();) {
        arguments.push_back(validUTF8(takeEntry(rest)));
    }
    return arguments;
}

std::optional<std::string> ProcProcessTable::environmentVariable(ProcessID pid, std::string_view name) const {
    if (rootFD_ < 0 || pid <= 0 || name.empty()) {
        return std::nullopt;
    }
    // The start environment sits beside the arguments, under the same cap.
    const auto block = readWhole(rootFD_, EntryPath(pid, "environ").text, 2u << 20);
    if (!block) {
        return std::nullopt;
    }
    for (std::string_view rest(*block); !rest.empty();) {
        const std::string_view entry = takeEntry(rest);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<ProcessStatus> ProcProcessTable::status(ProcessID pid) const {
    if (rootFD_ < 0 || pid <= 0) {
        return std::nullopt;
    }
    const auto line = readKept(statusKey(pid), EntryPath(pid, "stat").text, 4096);
    if (!line) {
        return std::nullopt;
    }
    // The command name in parentheses may itself hold blanks and parentheses; the fields that
    // follow the last ")" are plain numbers.
    const auto close = line->rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(*line).substr(close + 1);
    // Fields after the name, counted from 0: state 0, ppid 1, utime 11, stime 12, num_threads 17,
    // starttime 19.
    std::string_view fields[20];
    std::size_t count = 0;
    while (count < 20) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields[count++] = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (count < 20) {
        return std::nullopt;
    }
    const auto parent = parseNumber<ProcessID>(fields[1]);
    const auto user = parseNumber<unsigned long long>(fields[11]);
    const auto system = parseNumber<unsigned long long>(fields[12]);
    const auto threads = parseNumber<int>(fields[17]);
    const auto start = parseNumber<unsigned long long>(fields[19]);
    if (!parent || !user || !system || !threads || !start) {
        return std::nullopt;
    }
    ProcessStatus status;
    status.parent = *parent;
    status.threads = *threads;
    status.cpuSeconds = static_cast<double>(*user + *system) / static_cast<double>(ticksPerSecond_);
    status.startTicks = *start;
    status.zombie = fields[0] == "Z" || fields[0] == "X";
    if (bootTime_) {
        status.startTime = *bootTime_ + static_cast<double>(*start) / static_cast<double>(ticksPerSecond_);
    }
    return status;
}

std::optional<std::string> ProcProcessTable::currentDirectory(ProcessID pid) const {
    if (rootFD_ < 0 || pid <= 0) {
        return std::nullopt;
    }
    auto path = readLink(rootFD_, EntryPath(pid, "cwd").text);
    if (!path || path->empty()) {
        return std::nullopt;
    }
    return path;
}

std::string validUTF8(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // A bad lead byte, or a sequence cut short, replaces the maximal valid prefix with one U+FFFD.
        const Utf8Sequence sequence = utf8SequenceAt(bytes, i);
        if (sequence.whole()) {
            out.append(bytes.substr(i, sequence.length));
        } else {
            out.append(replacement);
        }
        i += sequence.valid;
    }
    return out;
}

bool isNumberedEntry(const char *name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

} // namespace pelimor::platform
