#include "platform/net/TCPSocketRows.h"

#include <charconv>
#include <cstring>

namespace pelimor::platform {
namespace {

template <typename Number> std::optional<Number> number(std::string_view text, int base) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "0100007F:1F90" or 32 hex digits and a port. The kernel prints each 32-bit word of the address
// as the number it is in memory, so the bytes come back by storing the number the same way.
std::optional<TCPEndpoint> endpoint(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view address = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    if ((address.size() != 8 && address.size() != 32) || portText.size() > 4) {
        return std::nullopt;
    }
    const auto port = number<std::uint16_t>(portText, 16);
    if (!port) {
        return std::nullopt;
    }
    TCPEndpoint result;
    result.port = *port;
    const std::size_t words = address.size() / 8;
    // An IPv4 address goes in the last word of its mapped form.
    std::uint8_t *into = words == 1 ? result.address.data() + 12 : result.address.data();
    if (words == 1) {
        result.address[10] = 0xFF;
        result.address[11] = 0xFF;
    }
    for (std::size_t i = 0; i < words; ++i) {
        const auto word = number<std::uint32_t>(address.substr(i * 8, 8), 16);
        if (!word) {
            return std::nullopt;
        }
        std::memcpy(into + i * 4, &*word, 4);
    }
    return result;
}

} // namespace

std::vector<TCPSocketRow> parseTCPSocketRows(std::string_view text) {
    std::vector<TCPSocketRow> rows;
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        std::string_view line = text.substr(0, lineEnd);
        text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);

        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode …
        std::string_view fields[10];
        std::size_t count = 0;
        while (count < 10) {
            const auto start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) {
                break;
            }
            line.remove_prefix(start);
            const auto end = line.find(' ');
            fields[count++] = line.substr(0, end);
            line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        }
        if (count < 10 || !fields[0].ends_with(':') ||
            !number<unsigned long>(fields[0].substr(0, fields[0].size() - 1), 10)) {
            continue;
        }
        const auto local = endpoint(fields[1]);
        const auto remote = endpoint(fields[2]);
        const auto state = number<int>(fields[3], 16);
        const auto uid = number<uid_t>(fields[7], 10);
        const auto inode = number<unsigned long>(fields[9], 10);
        if (!local || !remote || !state || !uid || !inode) {
            continue;
        }
        rows.push_back({*local, *remote, *state, *uid, *inode});
    }
    return rows;
}

} // namespace pelimor::platform
