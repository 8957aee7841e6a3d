#include "platform/crypto/Sha256.h"

#include "platform/crypto/CryptoLibrary.h"

namespace pelimor::platform {

std::string sha256Hex(std::string_view data) {
    return CryptoLibrary::system().sha256Hex(data);
}

} // namespace pelimor::platform
