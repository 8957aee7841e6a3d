#include "platform/net/SocketHolders.h"

#include "platform/io/OwnedFd.h"
#include "platform/proc/ProcessDescriptors.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor::platform {
namespace {

std::optional<pid_t> processID(const char *name) {
    pid_t pid = 0;
    const char *end = name + std::strlen(name);
    const auto [last, error] = std::from_chars(name, end, pid);
    if (error != std::errc() || last != end || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// The inode a descriptor link names when it is a socket ("socket:[4711]").
std::optional<std::uint64_t> socketInode(std::string_view target) {
    constexpr std::string_view prefix = "socket:[";
    if (!target.starts_with(prefix) || !target.ends_with(']')) {
        return std::nullopt;
    }
    target.remove_prefix(prefix.size());
    target.remove_suffix(1);
    std::uint64_t inode = 0;
    const auto [last, error] = std::from_chars(target.data(), target.data() + target.size(), inode);
    if (error != std::errc() || last != target.data() + target.size()) {
        return std::nullopt;
    }
    return inode;
}

// Whether process `pid` (its folder under `root`) holds one of the sorted `inodes`.
bool holds(int root, pid_t pid, const std::vector<std::uint64_t> &inodes) {
    return anyDescriptor(root, pid, [&inodes](int folder, const char *name) {
        char target[64];
        const ssize_t n = ::readlinkat(folder, name, target, sizeof target);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) {
            return false;
        }
        const auto inode = socketInode(std::string_view(target, static_cast<std::size_t>(n)));
        return inode && std::binary_search(inodes.begin(), inodes.end(), *inode);
    });
}

// The process that thread `pid` belongs to ("Tgid:" of its status); `pid` itself when that cannot be
// read. A thread's own identifier opens its folder by name, with the descriptors of its process,
// though no listing shows it: tried by name among the identifiers given last, a thread must not be
// taken for a process.
pid_t threadGroup(int root, pid_t pid) {
    char path[32];
    *std::to_chars(path, path + sizeof path - 8, pid).ptr = '\0';
    std::strcat(path, "/status");
    const OwnedFd file(::openat(root, path, O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) {
        return pid;
    }
    // The name, up to 16 characters each escaped to at most 4, and three short lines come first.
    char text[512];
    const ssize_t n = ::read(file.get(), text, sizeof text);
    if (n <= 0) {
        return pid;
    }
    const std::string_view status(text, static_cast<std::size_t>(n));
    constexpr std::string_view field = "\nTgid:";
    const std::size_t at = status.find(field);
    if (at == std::string_view::npos) {
        return pid;
    }
    std::string_view value = status.substr(at + field.size());
    while (!value.empty() && (value.front() == '\t' || value.front() == ' ')) {
        value.remove_prefix(1);
    }
    pid_t group = 0;
    const auto [last, error] = std::from_chars(value.data(), value.data() + value.size(), group);
    return error == std::errc() && last != value.data() && group > 0 ? group : pid;
}

// The identifier the kernel gave last, the fifth field of "loadavg" ("0.00 0.01 0.05 1/213 4711").
std::optional<pid_t> lastProcessID(int root) {
    const OwnedFd file(::openat(root, "loadavg", O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) {
        return std::nullopt;
    }
    char text[128];
    const ssize_t n = ::read(file.get(), text, sizeof text - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    std::string_view line(text, static_cast<std::size_t>(n));
    const auto space = line.find_last_of(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    line.remove_prefix(space + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    pid_t pid = 0;
    const auto [last, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (error != std::errc() || last != line.data() + line.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// When process `pid` started, in clock ticks after boot (the 22nd field of its "stat"), and the
// user it runs as (the owner of its files); none when it cannot be read. One short read: a tenth of
// what listing its descriptors and reading their links costs.
struct Start {
    std::uint64_t ticks = 0;
    uid_t owner = 0;
};
std::optional<Start> processStart(int root, pid_t pid) {
    char path[32];
    *std::to_chars(path, path + sizeof path - 8, pid).ptr = '\0';
    std::strcat(path, "/stat");
    const OwnedFd file(::openat(root, path, O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0) {
        return std::nullopt;
    }
    char text[1024];
    const ssize_t n = ::read(file.get(), text, sizeof text);
    if (n <= 0) {
        return std::nullopt;
    }
    // The command name in parentheses may hold blanks and parentheses of its own; the start is the
    // 20th field after the last ")".
    std::string_view rest(text, static_cast<std::size_t>(n));
    const std::size_t close = rest.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    rest.remove_prefix(close + 1);
    for (int field = 0; field < 20; ++field) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(begin);
        if (field < 19) {
            const std::size_t end = rest.find(' ');
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            rest.remove_prefix(end);
        }
    }
    std::uint64_t ticks = 0;
    const auto [last, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    if (error != std::errc() || last == rest.data()) {
        return std::nullopt;
    }
    return Start{ticks, info.st_uid};
}

} // namespace

SocketHolders::SocketHolders(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

std::vector<pid_t> SocketHolders::find(const Search &search) const {
    processesRead_ = 0;
    std::vector<pid_t> holders;
    std::vector<std::uint64_t> inodes = search.inodes;
    std::erase(inodes, 0); // no process holds a socket without an inode
    std::sort(inodes.begin(), inodes.end());
    if (inodes.empty() || search.most == 0) {
        return holders;
    }
    const OwnedFd root(::open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen()) {
        return holders;
    }
    // Whether the process `pid` passes the owner's test; then read, and kept when it holds one.
    std::vector<pid_t> probed;
    const auto look = [&](pid_t pid) {
        if (search.owner) {
            // The folder of a process belongs to the user it runs as: one stat passes over another
            // user's process without listing its descriptors.
            char name[16];
            *std::to_chars(name, name + sizeof name - 1, pid).ptr = '\0';
            struct stat folder {};
            if (::fstatat(root.get(), name, &folder, 0) != 0 || folder.st_uid != *search.owner) {
                return;
            }
        }
        ++processesRead_;
        if (holds(root.get(), pid, inodes)) {
            const pid_t holder = threadGroup(root.get(), pid);
            if (std::find(holders.begin(), holders.end(), holder) == holders.end()) {
                holders.push_back(holder);
            }
        }
    };
    // The socket of a connection just made is most often held by a process just started: the
    // identifiers the kernel gave last are tried first, each by name, which finds such a process in
    // a few calls before it may end, where listing every process first would take milliseconds on
    // a busy machine. Only then is every process listed, newest first.
    if (const std::optional<pid_t> last = lastProcessID(root.get())) {
        for (pid_t pid = *last; pid > 0 && pid > *last - recentlyStarted; --pid) {
            if (search.cancelled && search.cancelled()) {
                return holders;
            }
            probed.push_back(pid);
            look(pid);
            if (holders.size() >= search.most) {
                return holders;
            }
        }
    }
    std::vector<pid_t> pids;
    {
        // A listing of its own: closed on exec like every descriptor here, and closed on each path.
        const int listed = ::openat(root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *listing = listed < 0 ? nullptr : ::fdopendir(listed);
        if (listing == nullptr) {
            if (listed >= 0) {
                ::close(listed);
            }
            return holders;
        }
        while (const dirent *entry = ::readdir(listing)) {
            if (const auto pid = processID(entry->d_name)) {
                pids.push_back(*pid);
            }
        }
        ::closedir(listing);
    }
    std::sort(probed.begin(), probed.end());
    // Then every other process, the one started last first. Identifiers are no guide to that: once
    // they wrap, a crowd of processes started long ago holds higher ones than a hook tool started a
    // moment ago, and listing the crowd's descriptors first takes longer than the hook tool waits.
    // A start time costs one short read, so the whole order is known for a fraction of the
    // descriptors of one process per process. A process whose start cannot be read (ended, or
    // hidden) comes last, highest identifier first.
    struct Candidate {
        pid_t pid;
        std::uint64_t started;
    };
    std::vector<Candidate> order;
    order.reserve(pids.size());
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const pid_t pid = pids[i];
        // Asked now and then: a read of a start is short, but a machine may run many thousands.
        if (i % 256 == 0 && search.cancelled && search.cancelled()) {
            return holders;
        }
        if (std::binary_search(probed.begin(), probed.end(), pid)) {
            continue;
        }
        const std::optional<Start> start = processStart(root.get(), pid);
        if (start && search.owner && start->owner != *search.owner) {
            continue;
        }
        order.push_back({pid, start ? start->ticks + 1 : 0});
    }
    std::sort(order.begin(), order.end(), [](const Candidate &a, const Candidate &b) {
        return a.started != b.started ? a.started > b.started : a.pid > b.pid;
    });
    for (const Candidate &candidate : order) {
        if (search.cancelled && search.cancelled()) {
            break;
        }
        look(candidate.pid);
        if (holders.size() >= search.most) {
            break;
        }
    }
    return holders;
}

} // namespace pelimor::platform
