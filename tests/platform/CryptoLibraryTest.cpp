#include "platform/crypto/CryptoLibrary.h"
#include "platform/crypto/ConstantTime.h"

#include <gtest/gtest.h>
#include <string>

using namespace pelimor::platform;

// A library that cannot be loaded, or that is not libcrypto, is an error naming what is wrong: there
// is no object left to hash with or to call a signature good.
TEST(CryptoLibraryTest, AnUnusableLibraryIsAnError) {
    struct Case {
        const char *library;
        const char *says;
    } cases[] = {
        {"libpelimor-no-such-crypto.so.3", "the crypto library could not be loaded: "},
        {"libc.so.6", "libc.so.6 has no EVP_Digest"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library);
        try {
            CryptoLibrary library(c.library);
            ADD_FAILURE() << "loaded";
        } catch (const CryptoUnavailable &error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(CryptoLibraryTest, TheSystemLibraryHashes) {
    const CryptoLibrary library(CryptoLibrary::systemName);
    EXPECT_EQ(library.sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(&CryptoLibrary::system(), &CryptoLibrary::system());
}

TEST(ConstantTimeTest, EqualOnlyForTheSameBytes) {
    const std::string secret = "0123456789abcdef";
    struct Case {
        const char *what;
        std::string given;
        bool equal;
    } cases[] = {
        {"same", secret, true},
        {"first byte", "x123456789abcdef", false},
        {"last byte", "0123456789abcdeX", false},
        {"prefix", "0123456789abcde", false},
        {"longer", secret + "0", false},
        {"empty", "", false},
        {"padded with zeros past a prefix", std::string("0123456789abcde") + '\0', false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(constantTimeEqual(c.given, secret), c.equal);
    }
    EXPECT_TRUE(constantTimeEqual("", ""));
    // A secret ending in zeros is not matched by a shorter text that the loop reads as zeros.
    EXPECT_FALSE(constantTimeEqual("ab", std::string("ab\0\0", 4)));
}
