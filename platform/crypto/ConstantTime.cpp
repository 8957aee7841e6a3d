#include "platform/crypto/ConstantTime.h"

#include <cstddef>

namespace pelimor::platform {

bool constantTimeEqual(std::string_view given, std::string_view secret) {
    // Read through volatile pointers, so that the compiler cannot turn the loop into one that stops
    // at the first difference.
    const volatile auto *a = reinterpret_cast<const volatile unsigned char *>(given.data());
    const volatile auto *b = reinterpret_cast<const volatile unsigned char *>(secret.data());
    // The loop runs over the secret's length whatever the given text's is (a shorter one reads as
    // zeros past its end), so it reads nothing past either end and a wrong length fails the same way.
    const bool sameLength = given.size() == secret.size();
    unsigned difference = sameLength ? 0U : 1U;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        const unsigned char g = i < given.size() ? a[i] : 0;
        difference |= static_cast<unsigned>(g ^ b[i]);
    }
    return difference == 0;
}

} // namespace pelimor::platform
