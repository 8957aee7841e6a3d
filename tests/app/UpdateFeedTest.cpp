/*
 * Checks UpdateFeed::read, which takes a document whose first line is a signature over the rest.
 * It returns the version and page of the signed JSON, or throws UpdateFeed::Error. The file also
 * checks isNewer, which decides whether a feed names a later release. FeedSigner makes key pairs
 * and signed documents, so each refusal case changes one thing in an otherwise good feed.
 */
#include "PelimorApp/UpdateFeed.h"

#include "tests/support/FeedSigning.h"

#include <gtest/gtest.h>

using namespace pelimor;
using pelimor::testing::FeedSigner;

TEST(UpdateFeedTest, ReadsASignedFeed) {
    const FeedSigner signer;
    // The extra notes field is ignored; only the version and page come back in the Item.
    const std::string signedPart =
        R"({"version": "1.4.2", "page": "https://example.org/r/1.4.2", "notes": [1]})";
    EXPECT_EQ(UpdateFeed::read(signer.document(signedPart), signer.publicKey()),
              (UpdateFeed::Item{"1.4.2", "https://example.org/r/1.4.2"}));
    // A signature line ended the Windows way, and a key pasted with a line end, still read.
    EXPECT_EQ(
        UpdateFeed::read(signer.sign(signedPart) + "\r\n" + signedPart, signer.publicKey() + "\n").version,
        "1.4.2");
}

TEST(UpdateFeedTest, RefusesWhatIsNotSignedByTheKey) {
    const FeedSigner signer;
    const FeedSigner stranger;
    const std::string good = FeedSigner::feed("9.0");
    // The base64 signature line has no '.', so the first "9.0" found lies in the signed part, and
    // the edit changes signed text only.
    std::string tampered = signer.document(good);
    tampered.replace(tampered.find("9.0"), 3, "9.1");
    std::string flippedSignature = signer.document(good);
    // Swaps the first character for another base64 letter, so the line still decodes but no longer
    // matches.
    flippedSignature[0] = flippedSignature[0] == 'A' ? 'B' : 'A';

    // Each refusal must name its cause in the error message. A signature that decodes wrongly or
    // mismatches reads as not matching, a missing or empty line as not signed, and a key that is
    // not base64 or has the wrong length as not valid.
    struct Case {
        const char *what;
        std::string document;
        std::string key;
        std::string error;
    } cases[] = {
        {"signed part changed after signing", tampered, signer.publicKey(), "signature does not match"},
        {"signature changed", flippedSignature, signer.publicKey(), "signature does not match"},
        {"signed with another key", stranger.document(good), signer.publicKey(), "signature does not match"},
        {"signature line not base64", "%%%\n" + good, signer.publicKey(), "signature does not match"},
        {"no signature line", good, signer.publicKey(), "not signed"},
        {"empty signature line", "\n" + good, signer.publicKey(), "not signed"},
        {"key not base64", signer.document(good), "REPLACE-ME!", "signing key is not valid"},
        {"key of the wrong length", signer.document(good), "AAAA", "signing key is not valid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            UpdateFeed::read(c.document, c.key);
            // Getting here means a document that should be refused was read without an error.
            ADD_FAILURE() << "read";
        } catch (const UpdateFeed::Error &error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
}

TEST(UpdateFeedTest, RefusesASignedFeedThatIsNotWellFormed) {
    const FeedSigner signer;
    // Every part is validly signed, so only its content is refused: not a JSON object, a version
    // missing or not purely numbers, or a page missing or not an https URL with a host.
    const char *signedParts[] = {
        "",
        "not json",
        R"(["1.0", "https://example.org"])",
        R"({"page": "https://example.org/r"})",
        R"({"version": 2, "page": "https://example.org/r"})",
        R"({"version": "2.0-beta", "page": "https://example.org/r"})",
        R"({"version": "2.0"})",
        R"({"version": "2.0", "page": "http://example.org/r"})",
        R"({"version": "2.0", "page": "file:///usr/bin/xterm"})",
        R"({"version": "2.0", "page": "javascript:alert"})",
        R"({"version": "2.0", "page": "https:///no-host"})",
    };
    for (const char *signedPart : signedParts) {
        SCOPED_TRACE(signedPart);
        EXPECT_THROW(UpdateFeed::read(signer.document(signedPart), signer.publicKey()), UpdateFeed::Error);
    }
}

TEST(UpdateFeedTest, ComparesVersionsNumberByNumber) {
    struct Case {
        const char *candidate, *running;
        bool newer;
    } cases[] = {
        {"0.2.0", "0.1.0", true},  {"0.1.0", "0.1.0", false},  {"0.0.9", "0.1.0", false},
        {"1.10.0", "1.9.0", true}, {"1.9.0", "1.10.0", false}, {"1.2", "1.2.0", false},
        {"1.2.0.1", "1.2", true},  {"2", "1.99.99", true},     {"010", "9", true},
        {"1.2.x", "1.0", false},   {"1..2", "1.0", false},     {"", "1.0", false},
        {"2.0", "dev", false},     {"1.0.", "0.9", false},     {"1234567890", "1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.running);
        EXPECT_EQ(UpdateFeed::isNewer(c.candidate, c.running), c.newer);
    }
    EXPECT_EQ(UpdateFeed::versionNumbers("1.10.2"), (std::vector<std::uint32_t>{1, 10, 2}));
    EXPECT_EQ(UpdateFeed::versionNumbers("999999999"), (std::vector<std::uint32_t>{999999999}));
}
