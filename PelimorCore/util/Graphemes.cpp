// The grapheme-cluster helpers of Text.h, apart from the rest so that a program using only the
// plain helpers (the hook tool) links no ICU.

#include "PelimorCore/util/Text.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace pelimor {

namespace {

// Byte offsets of grapheme-cluster boundaries, at most `wanted` of them after the start.
template <typename Visit> void forEachBoundary(std::string_view text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    UText *ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        utext_close(ut);
        return;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        if (!visit(static_cast<std::size_t>(b))) {
            break;
        }
    }
    it.reset();
    utext_close(ut);
}

} // namespace

std::size_t graphemeCount(std::string_view text) {
    std::size_t count = 0;
    forEachBoundary(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string shortened(std::string_view text, std::size_t limit) {
    if (limit == 0) {
        return {};
    }
    std::size_t count = 0;
    std::size_t keepEnd = 0; // end of the first limit-1 clusters
    bool longer = false;
    forEachBoundary(text, [&](std::size_t boundary) {
        ++count;
        if (count == limit - 1) {
            keepEnd = boundary;
        }
        if (count > limit) {
            longer = true;
            return false;
        }
        return true;
    });
    if (!longer) {
        return std::string(text);
    }
    return std::string(text.substr(0, keepEnd)) + "\u2026";
}

std::string graphemePrefix(std::string_view text, std::size_t limit) {
    if (limit == 0) {
        return {};
    }
    std::size_t count = 0;
    std::size_t end = text.size();
    forEachBoundary(text, [&](std::size_t boundary) {
        if (++count == limit) {
            end = boundary;
            return false;
        }
        return true;
    });
    return std::string(text.substr(0, end));
}

} // namespace pelimor
