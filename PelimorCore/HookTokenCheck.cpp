// The self-test's proof of the token: computed by the listener, checked by the hook tool.

#include "PelimorCore/HookToken.h"

#include "platform/crypto/HmacSha256.h"

#include <algorithm>

namespace pelimor {

std::string HookToken::checkProof(std::string_view token, std::string_view nonce) {
    return platform::hmacSha256Hex(token, "pelimor hook check\n" + std::string(nonce));
}

bool HookToken::isCheckNonce(std::string_view nonce) {
    return nonce.size() == 64 && std::all_of(nonce.begin(), nonce.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace pelimor
