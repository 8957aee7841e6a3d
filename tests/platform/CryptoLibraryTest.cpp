#include "platform/crypto/ConstantTime.h"
#include "platform/crypto/CryptoLibrary.h"
#include "platform/crypto/Ed25519.h"
#include "platform/crypto/Sha256.h"
#include "platform/text/Hex.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <link.h>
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

// A system whose libcrypto.so.3 is not OpenSSL's (here: the C library under that name, found first
// through the library path of a fresh process) verifies nothing and hashes nothing: each call is an
// error, never a signature taken as good. The fresh process is this test program started again.
TEST(CryptoLibraryDeathTest, WithoutTheSystemLibraryNothingVerifies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char pattern[] = "/tmp/pelimor-crypto-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    // The C library's own file, as the loader found it for this process.
    void *libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    link_map *map = nullptr;
    ASSERT_EQ(dlinfo(libc, RTLD_DI_LINKMAP, &map), 0);
    ASSERT_TRUE(std::filesystem::path(map->l_name).is_absolute()) << map->l_name;
    std::filesystem::create_symlink(map->l_name, folder / CryptoLibrary::systemName);
    dlclose(libc);
    const char *old = std::getenv("LD_LIBRARY_PATH");
    const std::string previous = old != nullptr ? old : "";
    setenv("LD_LIBRARY_PATH", folder.c_str(), 1);

    const std::string key(32, 'k');
    const std::string signature(64, 's');
    EXPECT_EXIT(
        {
            bool threw = false;
            try {
                verifyEd25519(key, signature, "message");
            } catch (const CryptoUnavailable &) {
                threw = true;
            }
            try {
                sha256Hex("");
                threw = false;
            } catch (const CryptoUnavailable &) {
            }
            // The fresh process ran this test's start too, and made a folder of its own to remove.
            std::filesystem::remove_all(folder);
            std::exit(threw ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    if (old != nullptr) {
        setenv("LD_LIBRARY_PATH", previous.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
    std::filesystem::remove_all(folder);
}

TEST(CryptoLibraryTest, TheSystemLibraryHashes) {
    const CryptoLibrary library(CryptoLibrary::systemName);
    EXPECT_EQ(lowercaseHex(library.sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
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
