/*
 * Both digests go through the library loaded once per process; the hex form only re-encodes the
 * raw 32 bytes.
 */
#include "platform/crypto/Sha256.h"

#include "platform/crypto/CryptoLibrary.h"
#include "platform/text/Hex.h"

namespace pelimor::platform {

std::string sha256(std::string_view data) {
    return CryptoLibrary::system().sha256(data);
}

std::string sha256Hex(std::string_view data) {
    return lowercaseHex(sha256(data));
}

} // namespace pelimor::platform
