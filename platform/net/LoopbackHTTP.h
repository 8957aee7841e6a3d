#pragma once
// A small blocking HTTP/1.1 client for one request to a listener on this machine.
//
// It exists for the hook tool, which runs once per agent step and must be done quickly whatever
// the peer does: every step (connect, send, receive) waits through poll with a deadline, the socket
// never raises SIGPIPE, and nothing is retried. Plain C library only, so that a program linking it
// loads no other shared library.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor::platform {

struct HTTPTimeouts {
    /// Longest wait for any single step: the connection, room to send, the next bytes of the answer.
    std::chrono::milliseconds idle;
    /// Longest time the whole exchange may take.
    std::chrono::milliseconds total;
};

/// The clock an exchange reads its deadline from and the wait it makes at each step. The system's
/// are the steady clock and poll(2); a test hands in its own to see what a slow or silent peer costs
/// without waiting for it.
class HTTPWaiting {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~HTTPWaiting() = default;
    virtual Clock::time_point now() = 0;
    /// Waits at most `timeout` (more than zero) for `events` on `fd`: true when they came, or an
    /// error or hang-up that the next call on the socket reports; false when the time passed.
    virtual bool wait(int fd, short events, std::chrono::milliseconds timeout) = 0;
};

/// The steady clock and poll(2).
HTTPWaiting &systemWaiting();

/// Asked with the connected socket once the connection stands, before anything is sent; false ends
/// the exchange there, with nothing sent.
using PeerCheck = std::function<bool(int connectedSocket)>;

/// Connects to `ipv4Address` (dotted decimal) at `port`, lets `peerCheck` (when given) judge the
/// peer, sends `request` (a complete HTTP/1.1 request, head and body) and reads the answer. Returns
/// the status code once a whole response has arrived; none when the address is not IPv4, the
/// connection fails, the peer check refuses, a time-out passes, or the peer closes before a
/// complete, well-formed response.
std::optional<int> exchangeHTTP(std::string_view ipv4Address, std::uint16_t port, std::string_view request,
                                HTTPTimeouts timeouts, const PeerCheck &peerCheck = {},
                                HTTPWaiting &waiting = systemWaiting());

/// A whole response as it arrived.
struct HTTPAnswer {
    int status = 0;
    /// Everything up to the blank line that ends the head, the status line included.
    std::string head;
    /// What followed the blank line: the announced length, or all up to the end of the connection.
    std::string body;

    /// The value of the first header named `name` (any case), trimmed; none when there is none.
    std::optional<std::string_view> header(std::string_view name) const;
};

/// `exchangeHTTP`, giving the whole response rather than its status.
std::optional<HTTPAnswer> exchangeHTTPAnswer(std::string_view ipv4Address, std::uint16_t port,
                                             std::string_view request, HTTPTimeouts timeouts,
                                             const PeerCheck &peerCheck = {},
                                             HTTPWaiting &waiting = systemWaiting());

/// The status code of the response held by `bytes`, or none while they hold no complete response:
/// no blank line after the head yet, a status line other than "HTTP/1.x NNN …", or fewer body bytes
/// than a Content-Length announces. Without a Content-Length the body runs to the end of the
/// connection, so such a response is complete only when `connectionEnded`.
std::optional<int> completeResponseStatus(std::string_view bytes, bool connectionEnded);

} // namespace pelimor::platform
