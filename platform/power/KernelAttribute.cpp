/*
 * Reads single-value kernel files and lists kernel folders. readKernelAttribute opens a file
 * without blocking, reads at most 4096 bytes through fill and trims the white space around the
 * text. readKernelInteger parses that trimmed text as one whole decimal number. kernelEntries
 * lists a folder with raw getdents64 calls, keeps the names that start with a prefix and returns
 * their full paths sorted.
 */
#include "platform/power/KernelAttribute.h"

#include "platform/io/DeadlineRead.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace pelimor::platform {
namespace {

// The buffer size for one file, so no more than 4096 bytes of a value are ever kept.
constexpr std::size_t attributeLimit = 4096;

// Only these four characters count as white space; a form feed or vertical tab stays in the value.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::optional<std::string> readKernelAttribute(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text(attributeLimit, '\0');
    const Filled filled = fill(fd, text.data(), text.size());
    ::close(fd);
    if (filled.failed) {
        return std::nullopt;
    }
    text.resize(filled.got);
    // For "  42\n", first points at '4' and last just past '2', which gives "42". Text of only
    // white space leaves first at or past last, so the result is an empty string, not none.
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

std::optional<long long> readKernelInteger(const std::filesystem::path &path) {
    const auto text = readKernelAttribute(path);
    // A file holding only white space is not a number, so the result is none rather than zero.
    if (!text || text->empty()) {
        return std::nullopt;
    }
    long long value = 0;
    const char *end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // The whole text must be the number, so "42 mW" stops at the space and gives none. from_chars
    // also reports a value out of range for long long as an error instead of clamping it.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::filesystem::path>> kernelEntries(const std::filesystem::path &folder,
                                                                std::string_view prefix) {
    // Listed with getdents64 directly: these folders are read on every pass, and opendir spends
    // three more system calls on each (a stat and two fcntl) than the listing needs.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> entries;
    alignas(dirent64) char buffer[16384];
    // A failure after the first batch ends the listing with what was read, as opendir's would.
    bool failed = false;
    for (bool first = true;; first = false) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A return of zero is the end of the folder and is a success even on the first batch,
            // which gives an empty list.
            failed = n < 0 && first;
            break;
        }
        // Each record's d_reclen is the step to the next record within the n bytes this batch
        // returned.
        for (ssize_t offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name != "." && name != ".." && name.starts_with(prefix)) {
                entries.push_back(folder / name);
            }
        }
    }
    ::close(fd);
    if (failed) {
        return std::nullopt;
    }
    // Paths share the folder, so they compare by entry name: "AC" comes before "BAT0".
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace pelimor::platform
