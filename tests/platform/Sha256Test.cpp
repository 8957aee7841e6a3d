/*
 * Checks sha256Hex against two fixed lower-case hex digests, one of them for empty input.
 */
#include "platform/crypto/Sha256.h"

#include <gtest/gtest.h>

using namespace pelimor::platform;

TEST(Sha256Test, KnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("/w/app"), "ece9371bedcbc1139e32f73cc67f0e41d989923d6c820725b6bc0a499922f610");
}
