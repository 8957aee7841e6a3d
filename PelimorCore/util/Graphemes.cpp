// The grapheme-cluster helpers of Text.h, apart from the rest so that a program using only the
// plain helpers (the hook tool) links no ICU.

#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace pelimor {

namespace {

/// A character (grapheme-cluster) iterator of this thread's own, made once: making one loads and
/// copies ICU's rules, which costs far more than walking the short texts it is used for. Null when
/// ICU cannot make one.
icu::BreakIterator *characterIterator() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Byte offsets of grapheme-cluster boundaries after the start, until `visit` answers false.
template <typename Visit> void forEachBoundary(std::string_view text, Visit visit) {
    if (isASCII(text)) {
        // The common case needs no rules: among ASCII characters only a carriage return and the
        // line feed after it make one cluster; every other character is a cluster of its own.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            if (!visit(i + 1)) {
                return;
            }
        }
        return;
    }
    icu::BreakIterator *it = characterIterator();
    if (it == nullptr) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    it->setText(&ut, status);
    if (U_SUCCESS(status)) {
        for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
            if (!visit(static_cast<std::size_t>(b))) {
                break;
            }
        }
    }
    // The iterator keeps a view of the text, which the caller may free once this returns.
    status = U_ZERO_ERROR;
    utext_openUTF8(&ut, "", 0, &status);
    it->setText(&ut, status);
    utext_close(&ut);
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
