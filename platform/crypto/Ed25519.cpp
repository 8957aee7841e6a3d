/*
 * Checks the key and signature sizes before touching the crypto library, then hands the check to
 * the process-wide library instance.
 */
#include "platform/crypto/Ed25519.h"

#include "platform/crypto/CryptoLibrary.h"

namespace pelimor::platform {

bool verifyEd25519(std::string_view publicKey, std::string_view signature, std::string_view message) {
    constexpr std::size_t keySize = 32;
    constexpr std::size_t signatureSize = 64;
    // Wrong sizes return false before the library is loaded, so they never throw
    // CryptoUnavailable.
    if (publicKey.size() != keySize || signature.size() != signatureSize) {
        return false;
    }
    return CryptoLibrary::system().verifyEd25519(publicKey, signature, message);
}

} // namespace pelimor::platform
