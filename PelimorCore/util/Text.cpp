#include "PelimorCore/util/Text.h"

#include <cmath>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace pelimor {

long long roundHalfAwayFromZero(double value) { return static_cast<long long>(std::round(value)); }

std::string lastPathComponent(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    std::string_view trimmed = path.substr(0, end);
    if (trimmed == "/") {
        return "/";
    }
    const auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

namespace {

// Byte offsets of grapheme-cluster boundaries, at most `wanted` of them after the start.
template <typename Visit> void forEachBoundary(std::string_view text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    UText *ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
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

std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text, std::uint64_t maximum) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (digit > maximum || value > (maximum - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string trimmedWhitespace(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end && u_isUWhiteSpace(u.char32At(start))) {
        start = u.moveIndex32(start, 1);
    }
    while (end > start) {
        const int32_t prev = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(prev))) {
            break;
        }
        end = prev;
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

} // namespace pelimor
