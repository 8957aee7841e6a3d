#pragma once
// OpenSSL's libcrypto, loaded when it is first needed. An idle application never hashes anything nor
// checks a signature, while loading and relocating the library would cost it more than a megabyte
// of memory for as long as it runs.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelimor::platform {

/// The crypto library cannot be loaded, or lacks a function: nothing can be hashed or verified. A
/// caller must take this as a failure, never as a signature that passed.
class CryptoUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CryptoLibrary {
public:
    /// The name of the library this build's headers describe, as the dynamic loader finds it.
    static const char *const systemName;

    /// The system's library, loaded at the first call and kept for the process's lifetime. Throws
    /// `CryptoUnavailable` when it cannot be loaded; a later call tries again.
    static const CryptoLibrary &system();

    /// Loads the library `name` (a shared object's SONAME or path); throws `CryptoUnavailable` saying
    /// which library could not be used and why.
    explicit CryptoLibrary(const char *name);
    ~CryptoLibrary();
    CryptoLibrary(const CryptoLibrary &) = delete;
    CryptoLibrary &operator=(const CryptoLibrary &) = delete;

    /// See `sha256` and `verifyEd25519`; the sizes are checked by the callers.
    std::string sha256(std::string_view data) const;
    bool verifyEd25519(std::string_view publicKey, std::string_view signature,
                       std::string_view message) const;

private:
    struct Functions;
    // The library itself is never unloaded: once used, it has registered its own clean-up to run at
    // exit.
    std::unique_ptr<const Functions> functions_;
};

} // namespace pelimor::platform
