#include "platform/crypto/CryptoLibrary.h"

#include <dlfcn.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

// The library's name changes with each release series that breaks its binary interface; the headers
// and the name must be of the same series.
#if OPENSSL_VERSION_MAJOR != 3
#error "CryptoLibrary::systemName names OpenSSL 3's libcrypto"
#endif

namespace pelimor::platform {

const char *const CryptoLibrary::systemName = "libcrypto.so.3";

// The functions used, typed by the headers' declarations so that a call cannot go through the wrong
// signature.
struct CryptoLibrary::Functions {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newDigestContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeDigestContext = nullptr;
    decltype(&EVP_DigestVerifyInit) digestVerifyInit = nullptr;
    decltype(&EVP_DigestVerify) digestVerify = nullptr;
};

namespace {

template <typename Function>
void resolve(void *handle, const char *library, const char *symbol, Function &to) {
    // dlerror() is cleared first, so that a null it reports is a missing symbol and not an old error.
    ::dlerror();
    void *address = ::dlsym(handle, symbol);
    if (address == nullptr) {
        throw CryptoUnavailable(std::string(library) + " has no " + symbol);
    }
    to = reinterpret_cast<Function>(address);
}

} // namespace

const CryptoLibrary &CryptoLibrary::system() {
    // A static whose construction throws is constructed again at the next call.
    static const CryptoLibrary library(systemName);
    return library;
}

CryptoLibrary::CryptoLibrary(const char *name) {
    void *handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = ::dlerror();
        throw CryptoUnavailable("the crypto library could not be loaded: " +
                                std::string(why != nullptr ? why : name));
    }
    auto functions = std::make_unique<Functions>();
    try {
        resolve(handle, name, "EVP_Digest", functions->digest);
        resolve(handle, name, "EVP_sha256", functions->sha256);
        resolve(handle, name, "EVP_PKEY_new_raw_public_key", functions->newRawPublicKey);
        resolve(handle, name, "EVP_PKEY_free", functions->freeKey);
        resolve(handle, name, "EVP_MD_CTX_new", functions->newDigestContext);
        resolve(handle, name, "EVP_MD_CTX_free", functions->freeDigestContext);
        resolve(handle, name, "EVP_DigestVerifyInit", functions->digestVerifyInit);
        resolve(handle, name, "EVP_DigestVerify", functions->digestVerify);
    } catch (const CryptoUnavailable &) {
        // Nothing of it was called, so nothing of it needs to stay.
        ::dlclose(handle);
        throw;
    }
    functions_ = std::move(functions);
}

CryptoLibrary::~CryptoLibrary() = default;

std::string CryptoLibrary::sha256(std::string_view data) const {
    const Functions &f = *functions_;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (f.digest(data.data(), data.size(), digest, &length, f.sha256(), nullptr) != 1) {
        throw CryptoUnavailable("SHA-256 is not available");
    }
    return std::string(reinterpret_cast<const char *>(digest), length);
}

bool CryptoLibrary::verifyEd25519(std::string_view publicKey, std::string_view signature,
                                  std::string_view message) const {
    const Functions &f = *functions_;
    const std::unique_ptr<EVP_PKEY, decltype(f.freeKey)> key(
        f.newRawPublicKey(EVP_PKEY_ED25519, nullptr,
                          reinterpret_cast<const unsigned char *>(publicKey.data()), publicKey.size()),
        f.freeKey);
    if (!key) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(f.freeDigestContext)> context(f.newDigestContext(),
                                                                             f.freeDigestContext);
    // Ed25519 hashes the message itself, so the digest is left unset and the message goes in one piece.
    if (!context || f.digestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return f.digestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char *>(message.data()),
                          message.size()) == 1;
}

} // namespace pelimor::platform
