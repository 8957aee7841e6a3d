#pragma once
// The hook listener's request parser: just enough HTTP/1.1 to read one request with a
// Content-Length body. `parse` takes whatever bytes have arrived so far and answers only once they
// hold a complete request; `HTTPRequestReader` does the same read by read, parsing the head once.

#include "PelimorCore/AgentKind.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

struct HTTPRequest {
    /// Most lines a head may have after its request line. Hook requests carry a handful; the cap
    /// bounds what one head can cost to parse and keep.
    static constexpr std::size_t maxHeaderLines = 100;

    std::string method;
    std::string path;
    /// Names lower-cased, values trimmed; a later header of the same name replaces an earlier one.
    std::map<std::string, std::string, std::less<>> headers;
    /// The head had more than one Host header.
    bool repeatedHost = false;
    std::string body;

    bool operator==(const HTTPRequest &) const = default;

    /// The request held by `bytes`, or none while they hold no complete, valid request: no blank
    /// line yet, a head that `parseHead` refuses, or fewer body bytes than it announces. Bytes after
    /// the body are ignored.
    static std::optional<HTTPRequest> parse(std::string_view bytes, std::size_t maxBody);

    struct Head;
    /// The head of a request: `head` is every byte before the blank line that ends it. None when it
    /// can never start a valid request: not UTF-8, no method and path, more than `maxHeaderLines`
    /// header lines, or a Content-Length that is not a whole number, negative or above `maxBody`.
    static std::optional<Head> parseHead(std::string_view head, std::size_t maxBody);

    /// Whether a Host header value is exactly this machine's loopback host (127.0.0.1, localhost or
    /// [::1], any case), with or without a port of up to five digits. No Host header at all passes.
    static bool isLoopbackHost(std::optional<std::string_view> host);

    /// The agent named by a "/hook/<raw value>" path (query ignored, empty segments skipped); an
    /// unknown raw value is `other`; any other path gives none.
    static std::optional<AgentKind> agent(std::string_view fromPath);
};

/// A request whose head has been read: everything but the body, and how long the body is.
struct HTTPRequest::Head {
    HTTPRequest request; // with an empty body
    std::size_t bodyLength = 0;
};

} // namespace pelimor
