/*
 * Takes a file's identity, size and timestamps from stat, judges whether its change time is
 * recent, and reads a file whole within a byte bound. readBoundedFile opens without blocking,
 * takes the version from the open descriptor before checking the type, and reports missing,
 * unreadable, tooLarge or read.
 */
#include "platform/fs/FileVersion.h"

#include "platform/io/OwnedFd.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor::platform {

namespace {

std::int64_t nanoseconds(const struct timespec &time) {
    // Seconds and nanoseconds combine into one count: 3 s and 500 ns give 3000000500.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileVersion versionOf(const struct stat &st) {
    return FileVersion{
        .device = static_cast<std::uint64_t>(st.st_dev),
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0,
        .modified = nanoseconds(st.st_mtim),
        .changed = nanoseconds(st.st_ctim),
        .regular = S_ISREG(st.st_mode),
    };
}

} // namespace

std::optional<FileVersion> fileVersion(const std::filesystem::path &path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return versionOf(st);
}

bool changedRecently(const FileVersion &version) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Two seconds: a change time less than 2 s before now counts as recent.
    constexpr std::int64_t margin = 2'000'000'000;
    // A change time ahead of this clock (another machine's, on a network file system) is recent too.
    return version.changed > nanoseconds(now) - margin;
}

BoundedRead readBoundedFile(const std::filesystem::path &path, std::size_t maxBytes) {
    BoundedRead result;
    if (path.empty()) {
        return result;
    }
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.isOpen()) {
        // Only a name that is absent, or has a non-folder on its way, is missing; any other open
        // failure, such as EACCES, is unreadable.
        result.outcome = errno == ENOENT || errno == ENOTDIR ? BoundedRead::Outcome::missing
                                                             : BoundedRead::Outcome::unreadable;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.outcome = BoundedRead::Outcome::unreadable;
        return result;
    }
    // The version is kept even when the outcome turns out unreadable or tooLarge, so a caller
    // still learns what the path held.
    result.version = versionOf(st);
    if (!S_ISREG(st.st_mode)) {
        result.outcome = BoundedRead::Outcome::unreadable;
        return result;
    }
    if (result.version->size > maxBytes) {
        result.outcome = BoundedRead::Outcome::tooLarge;
        return result;
    }
    // The file may have grown since its size was taken, by any amount: it is read up to one byte past
    // the bound, and a file found larger than the bound then is too large, whatever its size said.
    const std::size_t cap = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    // The buffer starts one byte past the reported size, so an unchanged file ends on a zero-byte
    // read with no resize: size 10 with bound 100 gives 11 bytes.
    std::string text(std::min(static_cast<std::size_t>(result.version->size) + 1, cap), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() == cap) {
                break;
            }
            // A full buffer grows by its own size, at least 4096, never past cap: 11 bytes become
            // 4107, then 8214, until cap stops it.
            text.resize(text.size() + std::min(std::max<std::size_t>(text.size(), 4096), cap - text.size()));
        }
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.outcome = BoundedRead::Outcome::unreadable;
            return result;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Reaching more than maxBytes means the file grew past the bound during the read, so it is too
    // large whatever its size said.
    if (got > maxBytes) {
        result.outcome = BoundedRead::Outcome::tooLarge;
        return result;
    }
    text.resize(got);
    result.outcome = BoundedRead::Outcome::read;
    result.text = std::move(text);
    return result;
}

} // namespace pelimor::platform
