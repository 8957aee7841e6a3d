/*
 * Builds and recognises IPv4 endpoints in their mapped form: ten zero bytes, 0xFF at bytes 10 and
 * 11, then the four IPv4 bytes.
 */
#include "platform/net/SocketOwners.h"

#include <cstring>

namespace pelimor::platform {

TCPEndpoint TCPEndpoint::ipv4(std::array<std::uint8_t, 4> bytes, std::uint16_t port) {
    TCPEndpoint endpoint;
    // Bytes 0 to 9 stay zero from the address member's initialiser.
    endpoint.address[10] = 0xFF;
    endpoint.address[11] = 0xFF;
    std::memcpy(endpoint.address.data() + 12, bytes.data(), 4);
    endpoint.port = port;
    return endpoint;
}

bool TCPEndpoint::isIPv4() const {
    for (std::size_t i = 0; i < 10; ++i) {
        if (address[i] != 0) {
            return false;
        }
    }
    return address[10] == 0xFF && address[11] == 0xFF;
}

} // namespace pelimor::platform
