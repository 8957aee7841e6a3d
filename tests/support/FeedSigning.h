#pragma once
// A throw-away Ed25519 key pair for tests of the update feed: the public key in the form the build
// takes, and signed feed documents made with the private key.

#include <QByteArray>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelimor::testing {

class FeedSigner {
public:
    FeedSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        if (!key_) {
            throw std::runtime_error("no Ed25519 key");
        }
    }

    /// The public key, 32 bytes in base64.
    std::string publicKey() const {
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1) {
            throw std::runtime_error("no public key");
        }
        return QByteArray(reinterpret_cast<const char *>(raw), static_cast<qsizetype>(size))
            .toBase64()
            .toStdString();
    }

    /// The signature of `message`, in base64.
    std::string sign(std::string_view message) const {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), signature, &size,
                           reinterpret_cast<const unsigned char *>(message.data()), message.size()) != 1) {
            throw std::runtime_error("signing failed");
        }
        return QByteArray(reinterpret_cast<const char *>(signature), static_cast<qsizetype>(size))
            .toBase64()
            .toStdString();
    }

    /// A whole feed document: the signature line, then `signedPart` as it is.
    std::string document(std::string_view signedPart) const {
        return sign(signedPart) + "\n" + std::string(signedPart);
    }

    /// The signed part of a feed announcing `version` with its page.
    static std::string feed(std::string_view version) {
        return R"({"version": ")" + std::string(version) + R"(", "page": "https://example.org/pelimor/)" +
               std::string(version) + "\"}";
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

} // namespace pelimor::testing
