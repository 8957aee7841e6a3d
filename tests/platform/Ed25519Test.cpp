/*
 * Tests verifyEd25519(key, signature, message). Two published signatures must verify, and each
 * change to the key, signature or message, or a wrong length, must fail.
 */
#include "platform/crypto/Ed25519.h"

#include <gtest/gtest.h>
#include <string>

using namespace pelimor::platform;

namespace {

// Turns each pair of hex digits into one byte, so a four-digit string gives two bytes; a trailing
// odd digit is dropped because the loop needs i + 1 within the string.
std::string bytes(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The first two test vectors of RFC 8032, section 7.1.
const std::string key1 = bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string signature1 =
    bytes("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a3"
          "3bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
const std::string key2 = bytes("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const std::string message2 = bytes("72");
const std::string signature2 =
    bytes("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e"
          "15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

} // namespace

TEST(Ed25519Test, KnownSignaturesVerify) {
    EXPECT_TRUE(verifyEd25519(key1, signature1, ""));
    EXPECT_TRUE(verifyEd25519(key2, signature2, message2));
}

// Each case differs from a valid triple in one way. The key and signature of the other vector are
// swapped in, a single bit is flipped, the 64-byte signature is cut to 63 bytes, the 32-byte key
// gets a 33rd byte, or the key is empty.
TEST(Ed25519Test, AnythingElseFails) {
    std::string flipped = signature2;
    // XOR with 0x01 flips only the lowest bit of byte 10.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    struct Case {
        const char *what;
        std::string key, signature, message;
    } cases[] = {
        {"other message", key2, signature2, "s"},
        {"other key", key1, signature2, message2},
        {"one bit of the signature", key2, flipped, message2},
        {"short signature", key2, signature2.substr(0, 63), message2},
        {"long key", key2 + "x", signature2, message2},
        {"empty key", "", signature2, message2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(verifyEd25519(c.key, c.signature, c.message));
    }
}
