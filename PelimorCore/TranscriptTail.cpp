#include "PelimorCore/TranscriptTail.h"

#include "platform/fs/FileStatus.h"

#include <string_view>

namespace pelimor {

namespace {

/// How much of a file is read at a time.
constexpr std::size_t readPiece = 64 * 1024;

} // namespace

TranscriptTail::TranscriptTail(std::uint64_t initialWindow) : initialWindow(initialWindow) {}

std::optional<TranscriptTail::Result> TranscriptTail::read(const std::string &path) {
    const auto status = platform::fileStatus(path);
    if (!status || !status->isRegular()) {
        return std::nullopt;
    }
    const std::uint64_t size = status->size;
    const bool bounded = initialWindow > 0;

    bool same = path_ && *path_ == path && fileNumber_ == status->fileNumber && size >= offset_;
    if (same && bounded && size - offset_ > initialWindow) {
        // Reading a huge append whole could exhaust memory; its end is what matters anyway.
        same = false;
    }

    Change change = Change::appended;
    if (same) {
        if (size == offset_) {
            return Result{Change::appended, {}};
        }
        if (partialStart_ && bounded && size - *partialStart_ > initialWindow) {
            // The unfinished line outgrew the window: no transcript line is this long.
            partialStart_.reset();
            dropLeadingFragment_ = true;
        }
    } else {
        path_ = path;
        fileNumber_ = status->fileNumber;
        partial_.clear();
        partialStart_.reset();
        offset_ = size >= initialWindow ? size - initialWindow : 0;
        // A window that begins exactly at a line start cannot be told from one inside a line, so the
        // first line of a shortened read is always given up; a file that fits whole loses nothing.
        dropLeadingFragment_ = size > initialWindow;
        change = Change::restarted;
        if (size <= offset_) {
            return Result{Change::restarted, {}};
        }
    }

    // A long unfinished line is read again from its start rather than held between calls. The bytes
    // come in pieces and only the line being put together is kept, so a window with no line feed
    // costs no more memory than one piece.
    const std::uint64_t start = partialStart_.value_or(offset_);
    std::string line;
    if (!partialStart_) {
        line = std::move(partial_);
    }
    Result result{change, {}};
    const auto take = [&](std::string_view piece) {
        std::size_t position = 0;
        for (;;) {
            const std::size_t lineFeed = piece.find('\n', position);
            if (!dropLeadingFragment_) {
                line.append(piece.substr(position, lineFeed == std::string_view::npos ? std::string_view::npos
                                                                                      : lineFeed - position));
            }
            if (lineFeed == std::string_view::npos) {
                return;
            }
            if (dropLeadingFragment_) {
                dropLeadingFragment_ = false;
            } else if (!line.empty()) {
                result.lines.push_back(std::move(line));
            }
            line.clear();
            position = lineFeed + 1;
        }
    };
    const auto read =
        platform::readRegularFileChunks(path, start, size - start, fileNumber_, readPiece, take);
    if (!read) {
        if (!partialStart_) {
            partial_ = std::move(line); // as it was: the same bytes are tried again next time
        }
        return std::nullopt;
    }
    // The size seen above, not what the read returned: a file that shrank meanwhile is then smaller
    // than the offset on the next call and starts over.
    offset_ = size;
    partial_.clear();
    partialStart_.reset();

    if (dropLeadingFragment_) {
        // A fragment still waiting for its line feed is dropped when that comes: nothing to keep.
    } else if (bounded && line.size() > initialWindow) {
        // No transcript line is this long; waiting for its end would only hold memory.
        dropLeadingFragment_ = true;
    } else if (line.size() <= heldLineLimit) {
        partial_ = std::move(line);
    } else {
        // Where the line began in the file; the bytes themselves stay there.
        partialStart_ = start + *read - line.size();
    }
    return result;
}

std::optional<Date> TranscriptTail::modificationDate(const std::string &path) {
    const auto status = platform::fileStatus(path);
    if (!status) {
        return std::nullopt;
    }
    return Date::fromSince1970(status->modificationTime);
}

} // namespace pelimor
