#include "PelimorCore/TranscriptTail.h"

#include "platform/fs/FileStatus.h"

#include <string_view>

namespace pelimor {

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

    // A long unfinished line is read again from its start rather than held between calls.
    const std::uint64_t start = partialStart_.value_or(offset_);
    const auto bytes =
        platform::readRegularFileRange(path, start, static_cast<std::size_t>(size - start), fileNumber_);
    if (!bytes) {
        return std::nullopt;
    }
    // The size seen above, not what the read returned: a file that shrank meanwhile is then smaller
    // than the offset on the next call and starts over.
    offset_ = size;

    std::string buffer;
    if (!partialStart_) {
        buffer = std::move(partial_);
    }
    partial_.clear();
    partialStart_.reset();
    buffer += *bytes;
    const std::string_view view(buffer);

    Result result{change, {}};
    std::size_t position = 0;
    for (;;) {
        const std::size_t lineFeed = view.find('\n', position);
        if (lineFeed == std::string_view::npos) {
            break;
        }
        if (dropLeadingFragment_) {
            dropLeadingFragment_ = false;
        } else if (lineFeed > position) {
            result.lines.emplace_back(view.substr(position, lineFeed - position));
        }
        position = lineFeed + 1;
    }
    const std::string_view unfinished = view.substr(position);
    if (dropLeadingFragment_) {
        // A fragment still waiting for its line feed is dropped when that comes: nothing to keep.
    } else if (bounded && unfinished.size() > initialWindow) {
        // No transcript line is this long; waiting for its end would only hold memory.
        dropLeadingFragment_ = true;
    } else if (unfinished.size() <= heldLineLimit) {
        partial_.assign(unfinished);
    } else {
        // Where the line began in the file; the bytes themselves stay there.
        partialStart_ = start + bytes->size() - unfinished.size();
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
