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
    std::sort(pids.begin(), pids.end(), std::greater<>());
    std::sort(probed.begin(), probed.end());
    for (const pid_t pid : pids) {
        if (search.cancelled && search.cancelled()) {
            break;
        }
        if (std::binary_search(probed.begin(), probed.end(), pid)) {
            continue;
        }
        look(pid);
        if (holders.size() >= search.most) {
            break;
        }
    }
    return holders;
}

} // namespace pelimor::platform
