#include "PelimorCore/HTTPRequest.h"

#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <cstdint>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vector>

namespace pelimor {
namespace {

// Splits at `separator` at most `maxSplits` times, dropping empty pieces without counting them,
// so that leading and doubled separators are simply skipped.
std::vector<std::string_view> splitSkippingEmpty(std::string_view text, char separator,
                                                 std::size_t maxSplits = SIZE_MAX) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (pieces.size() < maxSplits) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            break;
        }
        if (at > start) {
            pieces.push_back(text.substr(start, at - start));
        }
        start = at + 1;
    }
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

// The first piece of `splitSkippingEmpty(text, separator, 1)`, without building the list.
std::string_view firstPieceSkippingEmpty(std::string_view text, char separator) {
    const std::size_t start = text.find_first_not_of(separator);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool isValidUtf8(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        std::uint32_t value;
        std::uint32_t minimum;
        if ((c & 0xe0) == 0xc0) {
            length = 2, value = c & 0x1f, minimum = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3, value = c & 0x0f, minimum = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4, value = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80) {
                return false;
            }
            value = (value << 6) | (p[i] & 0x3f);
        }
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
            return false;
        }
        p += length;
    }
    return true;
}

// Header names and values lose spaces, tabs and other space separators at their ends, but not line
// ends: a lone CR or LF inside a header line is part of what the client sent.
bool isHeaderSpace(UChar32 c) {
    return c == ' ' || c == '\t' || (c >= 0x80 && u_charType(c) == U_SPACE_SEPARATOR);
}

// `text` is valid UTF-8 (the whole head was checked).
std::string trimmed(std::string_view text) {
    const char *s = text.data();
    std::int32_t start = 0;
    std::int32_t end = static_cast<std::int32_t>(text.size());
    while (start < end) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, end, c);
        if (!isHeaderSpace(c)) {
            break;
        }
        start = next;
    }
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (!isHeaderSpace(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// Full Unicode lower-casing, independent of the user's language, so that a name written with, say,
// the Kelvin sign for its "k" is the same name; plain ASCII names take the quick way.
std::string lowercased(const std::string &text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return asciiLowercased(text);
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string out;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// A decimal integer with an optional sign, digits only, within 64 bits; none otherwise.
std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    }
    return static_cast<std::int64_t>(magnitude);
}

} // namespace

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view bytes, std::size_t maxBody) {
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<Head> head = parseHead(bytes.substr(0, headEnd), maxBody);
    if (!head) {
        return std::nullopt;
    }
    const std::string_view rest = bytes.substr(headEnd + 4);
    if (rest.size() < head->bodyLength) {
        return std::nullopt;
    }
    head->request.body = rest.substr(0, head->bodyLength);
    return std::move(head->request);
}

std::optional<HTTPRequest::Head> HTTPRequest::parseHead(std::string_view head, std::size_t maxBody) {
    // Counted before anything else, so that a head of many thousands of lines is refused after
    // looking at its first hundred, not after building a header for each.
    std::size_t lineBreaks = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        if (++lineBreaks > maxHeaderLines) {
            return std::nullopt;
        }
    }
    if (!isValidUtf8(head)) {
        return std::nullopt;
    }

    HTTPRequest request;
    std::size_t lineStart = 0;
    bool firstLine = true;
    while (true) {
        const std::size_t lineEnd = head.find("\r\n", lineStart);
        const std::string_view line = head.substr(
            lineStart, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart);
        if (firstLine) {
            const std::vector<std::string_view> parts = splitSkippingEmpty(line, ' ');
            if (parts.size() < 2) {
                return std::nullopt;
            }
            request.method = parts[0];
            request.path = parts[1];
            firstLine = false;
        } else {
            const std::vector<std::string_view> parts = splitSkippingEmpty(line, ':', 1);
            if (parts.size() == 2) {
                std::string name = lowercased(trimmed(parts[0]));
                // Two Host headers leave it open which one names the host: such a request is refused.
                if (name == "host" && request.headers.contains(name)) {
                    request.repeatedHost = true;
                }
                request.headers.insert_or_assign(std::move(name), trimmed(parts[1]));
            }
        }
        if (lineEnd == std::string_view::npos) {
            break;
        }
        lineStart = lineEnd + 2;
    }

    std::size_t length = 0;
    if (const auto found = request.headers.find("content-length"); found != request.headers.end()) {
        const std::optional<std::int64_t> declared = parseSignedDecimal(found->second);
        if (!declared || *declared < 0) {
            return std::nullopt;
        }
        if (static_cast<std::uint64_t>(*declared) > maxBody) {
            return std::nullopt;
        }
        length = static_cast<std::size_t>(*declared);
    }
    return Head{std::move(request), length};
}

bool HTTPRequest::isLoopbackHost(std::optional<std::string_view> host) {
    if (!host) {
        return true;
    }
    // The whole value must be one of the loopback names, then at most a port: nothing may follow
    // that another reader could take for the real host.
    const std::string value = asciiLowercased(*host);
    for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (!std::string_view(value).starts_with(name)) {
            continue;
        }
        const std::string_view port = std::string_view(value).substr(name.size());
        if (port.empty()) {
            return true;
        }
        const std::string_view digits = port.substr(1);
        return port.front() == ':' && !digits.empty() && digits.size() <= 5 &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

std::optional<AgentKind> HTTPRequest::agent(std::string_view fromPath) {
    const std::string_view path = firstPieceSkippingEmpty(fromPath, '?');
    const std::vector<std::string_view> parts = splitSkippingEmpty(path, '/');
    if (parts.size() != 2 || parts[0] != "hook") {
        return std::nullopt;
    }
    return agentKindFromRawValue(parts[1]).value_or(AgentKind::other);
}

} // namespace pelimor
