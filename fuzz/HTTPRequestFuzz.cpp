// Arbitrary bytes as they could arrive on the hook listener's socket: the parser must never crash,
// what it gives back must hold together, and reading the same bytes in pieces, as the listener does,
// must give exactly what parsing them whole gives.
#include "PelimorCore/HTTPRequest.h"
#include "PelimorCore/HTTPRequestReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t maxBody = size % 2 == 0 ? 1048576 : 16;
    const auto request = pelimor::HTTPRequest::parse(bytes, maxBody);
    if (request) {
        if (request->body.size() > maxBody || request->method.empty() || request->path.empty() ||
            request->headers.size() > pelimor::HTTPRequest::maxHeaderLines ||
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

    // The pieces' lengths come from the input itself, so the fuzzer can steer where reads end: in
    // the middle of the blank line, right after it, inside the body.
    pelimor::HTTPRequestReader reader(maxBody);
    std::optional<pelimor::HTTPRequest> pieced;
    int given = 0;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(size - at, 1 + data[at] % 32);
        if (auto got = reader.append(bytes.substr(at, length))) {
            pieced = std::move(got);
            ++given;
        }
        at += length;
    }
    if (given > 1 || pieced != request || reader.received() != size) {
        std::abort();
    }
    return 0;
}
