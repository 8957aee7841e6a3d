/*
 * Checks and reads a signed update feed. `read` decodes the signing key, splits the document at
 * its first line feed and verifies the Ed25519 signature over everything after it before parsing
 * any JSON. Only then does it take the version and the page from the verified part.
 * `versionNumbers` checks a version text and splits it into numbers, and `isNewer` compares two
 * versions with it.
 */
#include "PelimorApp/UpdateFeed.h"

#include "platform/crypto/CryptoLibrary.h"
#include "platform/crypto/Ed25519.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace pelimor {

namespace {

// Decoding is strict: a character outside the base64 alphabet makes the result none instead of
// being skipped.
std::optional<std::string> fromBase64(std::string_view text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return decoded.decoded.toStdString();
}

// Strips blanks, tabs, CR and LF at both ends; " ab\r\n" gives "ab", and an all-blank text gives
// an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Only a web page may be opened: any other scheme would hand the desktop a local file or some
// program's own address to act on.
bool isWebPage(const std::string &address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

UpdateFeed::Item UpdateFeed::read(std::string_view document, std::string_view signingKey) {
    const auto key = fromBase64(trimmed(signingKey));
    // An Ed25519 public key is exactly 32 bytes; anything else is rejected before the document is
    // looked at.
    if (!key || key->size() != 32) {
        throw Error("the update signing key is not valid");
    }
    const auto lineEnd = document.find('\n');
    // A document with no line feed, or with a blank first line, has no signature to check.
    if (lineEnd == std::string_view::npos || trimmed(document.substr(0, lineEnd)).empty()) {
        throw Error("the update feed is not signed");
    }
    // A signature line that is not base64 leaves `signature` empty, and the `&&` below then
    // reports it as a mismatch.
    const auto signature = fromBase64(trimmed(document.substr(0, lineEnd)));
    // The signed bytes start right after the line feed; with a CRLF ending, the CR stays on the
    // first line and is trimmed away.
    const std::string_view signedPart = document.substr(lineEnd + 1);
    bool verified = false;
    try {
        verified = signature && platform::verifyEd25519(*key, *signature, signedPart);
    } catch (const platform::CryptoUnavailable &error) {
        throw Error(std::string("the update feed's signature could not be checked: ") + error.what());
    }
    if (!verified) {
        throw Error("the update feed's signature does not match");
    }

    // The parse does not throw: malformed JSON gives a discarded value, which is not an object, so
    // `text` yields none and the feed counts as not valid.
    const auto feed = nlohmann::json::parse(signedPart, nullptr, false);
    // A member is read only when it is a string, so a numeric version such as 1.4 is rejected.
    const auto text = [&feed](const char *name) -> std::optional<std::string> {
        if (!feed.is_object()) {
            return std::nullopt;
        }
        const auto member = feed.find(name);
        if (member == feed.end() || !member->is_string()) {
            return std::nullopt;
        }
        return member->get<std::string>();
    };
    auto version = text("version");
    auto page = text("page");
    if (!version || !versionNumbers(*version) || !page || !isWebPage(*page)) {
        throw Error("the update feed is not valid");
    }
    return Item{std::move(*version), std::move(*page)};
}

std::optional<std::vector<std::uint32_t>> UpdateFeed::versionNumbers(std::string_view version) {
    std::vector<std::uint32_t> numbers;
    std::size_t start = 0;
    for (;;) {
        const auto dot = version.find('.', start);
        const auto part =
            version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty part (leading, trailing or doubled dot), a non-digit, or more than nine digits
        // fails. Nine digits top out at 999,999,999, below the uint32 limit, so the loop below
        // cannot overflow.
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::uint32_t number = 0;
        for (const char c : part) {
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        }
        numbers.push_back(number);
        if (dot == std::string_view::npos) {
            return numbers;
        }
        start = dot + 1;
    }
}

bool UpdateFeed::isNewer(std::string_view candidate, std::string_view running) {
    const auto a = versionNumbers(candidate);
    const auto b = versionNumbers(running);
    if (!a || !b) {
        return false;
    }
    // Missing numbers count as 0. For "1.2.1" against "1.2", index 2 compares 1 with 0 and gives
    // true. Equal versions fall through to false.
    for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        const std::uint32_t x = i < a->size() ? (*a)[i] : 0;
        const std::uint32_t y = i < b->size() ? (*b)[i] : 0;
        if (x != y) {
            return x > y;
        }
    }
    return false;
}

} // namespace pelimor
