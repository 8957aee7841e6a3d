#pragma once
// The update feed: what the release server publishes about the newest version, and how the update
// checker decides whether to believe it.
//
// A feed is a short text document:
//
//     <Ed25519 signature of everything after the first line feed, base64>\n
//     {"version": "1.4.2", "page": "https://example.org/pelimor/releases/1.4.2"}
//
// The signed part is a JSON object with the version's number (decimal numbers joined by dots) and
// the address of the page that tells the user how to get it; other members are ignored, so a later
// feed may say more. The signing key is the matching Ed25519 public key, its 32 bytes in base64.
// The bytes are signed as they are, so the server must not re-encode them. To publish:
//
//     openssl pkeyutl -sign -rawin -inkey private.pem -in feed.json | base64 -w0 > feed
//     printf '\n' >> feed && cat feed.json >> feed

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

struct UpdateFeed {
    /// The update a feed announces.
    struct Item {
        std::string version;
        /// An https address; the checker opens it to show the update.
        std::string page;

        bool operator==(const Item &) const = default;
    };

    /// A feed that cannot be trusted or understood; the message completes "Could not check for
    /// updates: …".
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    /// The item of `document` when its signature verifies under `signingKey` (base64) and the signed
    /// part is a well-formed feed. Throws `Error` otherwise; nothing of an unverified document is read.
    static Item read(std::string_view document, std::string_view signingKey);

    /// The numbers of a version text ("1.10.2" → 1, 10, 2); none unless it is one or more decimal
    /// numbers of at most nine digits joined by single dots.
    static std::optional<std::vector<std::uint32_t>> versionNumbers(std::string_view version);

    /// Whether `candidate` is a later version than `running`, number by number, a missing number
    /// counting as 0 ("1.2" and "1.2.0" are the same version). False when either is not a version.
    static bool isNewer(std::string_view candidate, std::string_view running);
};

} // namespace pelimor
