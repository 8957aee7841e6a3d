#pragma once
// Ed25519 signature checks, for documents that must come from whoever holds one private key.

#include <string_view>

namespace pelimor::platform {

/// Whether `signature` (64 raw bytes) is a valid Ed25519 signature of `message` under `publicKey`
/// (32 raw bytes). A key or signature of any other size is simply not valid. Throws
/// `CryptoUnavailable` when the crypto library cannot be loaded: a signature that cannot be checked
/// is never taken as valid, and the caller can say why.
bool verifyEd25519(std::string_view publicKey, std::string_view signature, std::string_view message);

} // namespace pelimor::platform
