#pragma once
// Follows a transcript of JSON lines that an agent keeps appending to, handing out the complete lines
// that arrived since the previous call. A call on an unchanged file costs one stat; a new, replaced,
// shrunk or renamed file is read only from a window at its end, so a long transcript is never read
// from its beginning. No file stays open between calls, and nothing is written, locked or watched.
//
// Transcript paths come from hook payloads: anything but a regular file is never opened, and files
// are opened without blocking. Memory stays bounded as well: a file that grew by more than the window
// since the last call starts over at its end, an unfinished line longer than the window is given up
// (the rest of it, up to its line feed, is dropped too), and between calls a tail holds at most
// `heldLineLimit` bytes: a longer unfinished line is read again from its start in the file when it
// grows, and a fragment that will be dropped is not kept at all. Many sessions following files that
// never end a line therefore cost next to nothing.

#include "PelimorCore/util/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelimor {

class TranscriptTail {
public:
    enum class Change {
        appended,  ///< the lines continue the ones delivered before
        restarted, ///< the tail started over: whatever was derived from earlier lines is stale
    };

    struct Result {
        Change change;
        /// Complete lines without their line feed, never empty, undecoded (carriage returns kept).
        std::vector<std::string> lines;
        bool operator==(const Result &) const = default;
    };

    /// The longest unfinished line a tail keeps in memory between calls.
    static constexpr std::size_t heldLineLimit = 16 * 1024;

    /// A window of 0 starts every file at its end and leaves appends unbounded.
    explicit TranscriptTail(std::uint64_t initialWindow);

    /// How many bytes at most are read from the end of a file when the tail starts over.
    std::uint64_t initialWindow;

    /// The bytes of an unfinished line the tail holds until the next call.
    std::size_t heldBytes() const { return partial_.size(); }

    /// The file the tail follows; none until a file could first be examined.
    const std::optional<std::string> &path() const { return path_; }

    /// The lines completed since the previous call; none when nothing could be read this time (the
    /// caller keeps what it knew).
    std::optional<Result> read(const std::string &path);

    /// The file's last modification, at full precision; none when it cannot be examined.
    static std::optional<Date> modificationDate(const std::string &path);

    bool operator==(const TranscriptTail &) const = default;

private:
    std::optional<std::string> path_;
    std::uint64_t offset_ = 0; ///< how far the file has been consumed
    std::optional<std::uint64_t> fileNumber_;
    std::string partial_; ///< bytes after the last line feed: an unfinished line, when short
    /// Where a longer unfinished line begins in the file; it runs to `offset_` and is not held.
    std::optional<std::uint64_t> partialStart_;
    /// The next complete line is the end of a line whose start was not read; it is discarded.
    bool dropLeadingFragment_ = false;
};

} // namespace pelimor
