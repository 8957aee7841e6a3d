// Arbitrary bytes as they could arrive on the hook listener's socket: the parser must never crash,
// and what it gives back must hold together.
#include "PelimorCore/HTTPRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t maxBody = size % 2 == 0 ? 1048576 : 16;
    if (const auto request = pelimor::HTTPRequest::parse(bytes, maxBody)) {
        if (request->body.size() > maxBody || request->method.empty() || request->path.empty() ||
            bytes.find(request->body) == std::string_view::npos) {
            std::abort();
        }
        const auto host = request->headers.find("host");
        (void)pelimor::HTTPRequest::isLoopbackHost(
            host == request->headers.end() ? std::nullopt : std::optional<std::string_view>(host->second));
        (void)pelimor::HTTPRequest::agent(request->path);
    }
    (void)pelimor::HTTPRequest::isLoopbackHost(bytes);
    (void)pelimor::HTTPRequest::agent(bytes);
    return 0;
}
