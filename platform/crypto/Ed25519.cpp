#include "platform/crypto/Ed25519.h"

#include <memory>
#include <openssl/evp.h>

namespace pelimor::platform {

bool verifyEd25519(std::string_view publicKey, std::string_view signature, std::string_view message) {
    constexpr std::size_t keySize = 32;
    constexpr std::size_t signatureSize = 64;
    if (publicKey.size() != keySize || signature.size() != signatureSize) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.data()), keySize),
        &EVP_PKEY_free);
    if (!key) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes the message itself, so the digest is left unset and the message goes in one piece.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char *>(message.data()),
                            message.size()) == 1;
}

} // namespace pelimor::platform
