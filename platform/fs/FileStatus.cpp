/*
 * Describes a path through stat or lstat and reads byte ranges of regular files.
 * readRegularFileChunks opens without blocking, checks the open descriptor for a regular file and,
 * when asked, the expected inode, then hands positioned reads to a callback; readRegularFileRange
 * collects them into one string with 1 MiB reads.
 */
#include "platform/fs/FileStatus.h"

#include "platform/io/OwnedFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor::platform {

namespace {

FileStatus statusOf(const struct stat &st) {
    FileStatus status;
    status.type = S_ISREG(st.st_mode)   ? FileStatus::Type::regular
                  : S_ISDIR(st.st_mode) ? FileStatus::Type::directory
                                        : FileStatus::Type::other;
    // A negative size from stat becomes 0 instead of wrapping to a huge unsigned value.
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.fileNumber = static_cast<std::uint64_t>(st.st_ino);
    status.modificationTime =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return status;
}

} // namespace

std::optional<FileStatus> fileStatus(const std::filesystem::path &path, bool followLastLink) {
    struct stat st {};
    if (path.empty() || (followLastLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        return std::nullopt;
    }
    return statusOf(st);
}

std::optional<std::uint64_t> readRegularFileChunks(const std::filesystem::path &path, std::uint64_t offset,
                                                   std::uint64_t length,
                                                   std::optional<std::uint64_t> fileNumber,
                                                   std::size_t chunkSize,
                                                   const std::function<void(std::string_view)> &take) {
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; what was opened is then
    // checked on the descriptor, so a file swapped in after an earlier stat is caught too.
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (fileNumber && static_cast<std::uint64_t>(st.st_ino) != *fileNumber) {
        return std::nullopt;
    }
    // pread takes an off_t; an offset beyond its largest value would turn negative when cast, so
    // it is refused.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return std::nullopt;
    }
    std::string chunk;
    // The buffer takes the smaller of chunkSize (at least 1) and length: chunkSize 4096 with
    // length 100 allocates 100 bytes, and length 0 gives no buffer and no reads.
    chunk.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(chunkSize, 1), length)));
    std::uint64_t got = 0;
    while (got < length) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - got));
        const ssize_t n = ::pread(fd.get(), chunk.data(), wanted, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // An error before any byte is a failure; after pieces were handed to take, the count
            // so far is returned, since those pieces cannot be taken back.
            if (got == 0) {
                return std::nullopt;
            }
            break;
        }
        // Zero means end of file, so a range running past the end yields fewer bytes than length.
        if (n == 0) {
            break;
        }
        got += static_cast<std::uint64_t>(n);
        take(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
    return got;
}

std::optional<std::string> readRegularFileRange(const std::filesystem::path &path, std::uint64_t offset,
                                                std::size_t length, std::optional<std::uint64_t> fileNumber) {
    std::string out;
    const auto got = readRegularFileChunks(path, offset, length, fileNumber, std::size_t{1} << 20,
                                           [&out](std::string_view chunk) { out.append(chunk); });
    if (!got) {
        return std::nullopt;
    }
    return out;
}

} // namespace pelimor::platform
