/*
 * Carries out one HTTP/1.1 exchange over a nonblocking IPv4 socket, and routes every wait through
 * an HTTPWaiting so that each step is bounded by both the idle time-out and the overall deadline.
 * exchangeHTTPAnswer connects, lets the peer check refuse, sends the request, then reads until
 * completeResponseStatus finds a whole response, which answerOf copies into an HTTPAnswer.
 * exchangeHTTP keeps only the status. The socket lives in a small owner that closes it on every
 * return path.
 */
#include "platform/net/LoopbackHTTP.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace pelimor::platform {
namespace {

using Clock = HTTPWaiting::Clock;

// A response larger than this is not one a listener of ours sends; reading stops there.
constexpr std::size_t longestResponse = 64 * 1024;

// Closes its descriptor when destroyed, so each early return in exchangeHTTPAnswer closes the
// socket; copying is deleted so that it is closed once. A -1 from a failed socket() is held and
// never closed.
class Socket {
public:
    explicit Socket(int fd) : fd(fd) {}
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    const int fd;
};

class SystemWaiting final : public HTTPWaiting {
public:
    Clock::time_point now() override { return Clock::now(); }
    // A poll cut short by a signal is restarted with what remains until the deadline taken on
    // entry: a 500 ms wait interrupted after 300 ms polls again for 200 ms. Rounding up keeps a
    // remainder under one millisecond from becoming zero, and once nothing remains the wait counts
    // as timed out.
    bool wait(int fd, short events, std::chrono::milliseconds timeout) override {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            pollfd p{fd, events, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
            if (ready < 0 && errno == EINTR) {
                timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (timeout.count() <= 0) {
                    return false;
                }
                continue;
            }
            // Errors and hang-ups count as ready: the following call reports them.
            return ready > 0;
        }
    }
};

// Waits for `events` on `fd` for at most the idle time-out and what is left of the deadline.
bool waitFor(HTTPWaiting &waiting, int fd, short events, Clock::time_point deadline,
             std::chrono::milliseconds idle) {
    // With the deadline 1200 ms away and an idle of 500 ms, this waits 500 ms; with it 300 ms
    // away, it waits 300 ms. Once the deadline has passed, the wait is zero or less and wait() is
    // never called, which keeps its more-than-zero precondition.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - waiting.now());
    const auto wait = std::min(left, idle);
    return wait.count() > 0 && waiting.wait(fd, events, wait);
}

// Folds only ASCII A–Z; every other byte must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Strips spaces and tabs only, from both ends.
std::string_view trimmedSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

HTTPWaiting &systemWaiting() {
    static SystemWaiting waiting;
    return waiting;
}

std::optional<int> completeResponseStatus(std::string_view bytes, bool connectionEnded) {
    // The head ends at the first blank line; the body is whatever follows, possibly not all of it
    // yet.
    const auto headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view head = bytes.substr(0, headEnd);
    const std::string_view body = bytes.substr(headEnd + 4);
    // With a head of one line, statusEnd is npos: the status line is the whole head, and there are
    // no fields.
    const auto statusEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, statusEnd);
    // "HTTP/1.1 200 OK": a version of 1.x, a space, three digits, then a reason or nothing.
    if (statusLine.size() < 12 || !statusLine.starts_with("HTTP/1.") || !isDigit(statusLine[7]) ||
        statusLine[8] != ' ' || !isDigit(statusLine[9]) || !isDigit(statusLine[10]) ||
        !isDigit(statusLine[11]) || (statusLine.size() > 12 && statusLine[12] != ' ')) {
        return std::nullopt;
    }
    // "HTTP/1.1 204 No Content" gives 2*100+0*10+4 = 204; the check above rejects "HTTP/1.1 2040",
    // whose 13th character is not a space.
    const int status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');

    std::optional<std::size_t> contentLength;
    std::string_view fields =
        statusEnd == std::string_view::npos ? std::string_view() : head.substr(statusEnd + 2);
    // Lines without a colon, or of any other name, are skipped. A Content-Length that is empty or
    // not all digits makes the response incomplete however many bytes follow; with several, the
    // last one counts.
    while (!fields.empty()) {
        const auto lineEnd = fields.find("\r\n");
        const std::string_view line = fields.substr(0, lineEnd);
        fields = lineEnd == std::string_view::npos ? std::string_view() : fields.substr(lineEnd + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || !equalsIgnoringCase(line.substr(0, colon), "content-length")) {
            continue;
        }
        const std::string_view value = trimmedSpaces(line.substr(colon + 1));
        std::size_t length = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
            return std::nullopt;
        }
        contentLength = length;
    }

    // These answers never carry a body, whatever their head says.
    if (status < 200 || status == 204 || status == 304) {
        return status;
    }
    if (contentLength) {
        // Content-Length 5 with 3 body bytes gives none; with 7 it gives the status, and answerOf
        // later drops the 2 extra bytes.
        return body.size() >= *contentLength ? std::optional<int>(status) : std::nullopt;
    }
    // Without a length, only the end of the connection marks the end of the body.
    return connectionEnded ? std::optional<int>(status) : std::nullopt;
}

std::optional<int> exchangeHTTP(std::string_view ipv4Address, std::uint16_t port, std::string_view request,
                                HTTPTimeouts timeouts, const PeerCheck &peerCheck, HTTPWaiting &waiting) {
    const std::optional<HTTPAnswer> answer =
        exchangeHTTPAnswer(ipv4Address, port, request, timeouts, peerCheck, waiting);
    return answer ? std::optional<int>(answer->status) : std::nullopt;
}

std::optional<std::string_view> HTTPAnswer::header(std::string_view name) const {
    // Fields start at the CRLF after the status line, or at the end of a one-line head. Each round
    // drops that leading CRLF and takes the line up to the next one, leaving it for the following
    // round. The returned view points into `head`.
    std::string_view fields = std::string_view(head).substr(std::min(head.size(), head.find("\r\n")));
    while (!fields.empty()) {
        fields.remove_prefix(std::min<std::size_t>(2, fields.size()));
        const auto lineEnd = fields.find("\r\n");
        const std::string_view line = fields.substr(0, lineEnd);
        fields = lineEnd == std::string_view::npos ? std::string_view() : fields.substr(lineEnd);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), name)) {
            return trimmedSpaces(line.substr(colon + 1));
        }
    }
    return std::nullopt;
}

namespace {

// The response in `bytes`, once `completeResponseStatus` has found it whole.
HTTPAnswer answerOf(std::string_view bytes, int status) {
    // Relies on completeResponseStatus having found the blank line, so headEnd is never npos here.
    // A body longer than the announced length is cut to it: Content-Length 5 with 8 bytes read
    // keeps the first 5.
    const auto headEnd = bytes.find("\r\n\r\n");
    HTTPAnswer answer{status, std::string(bytes.substr(0, headEnd)), std::string(bytes.substr(headEnd + 4))};
    if (const auto length = answer.header("content-length")) {
        std::size_t announced = 0;
        std::from_chars(length->data(), length->data() + length->size(), announced);
        if (announced < answer.body.size()) {
            answer.body.resize(announced);
        }
    }
    return answer;
}

} // namespace

std::optional<HTTPAnswer> exchangeHTTPAnswer(std::string_view ipv4Address, std::uint16_t port,
                                             std::string_view request, HTTPTimeouts timeouts,
                                             const PeerCheck &peerCheck, HTTPWaiting &waiting) {
    // Fixed once, before connecting, so that the connection, sending and reading share one budget.
    const auto deadline = waiting.now() + timeouts.total;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const std::string host(ipv4Address);
    // inet_pton needs a NUL-terminated string, hence the copy; only dotted-decimal IPv4 passes.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return std::nullopt;
    }

    // Nonblocking, so connect, send and recv return at once, and every wait goes through waitFor
    // and its deadline.
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) {
        return std::nullopt;
    }
    // A nonblocking connect mostly reports EINPROGRESS. Writability then only says it has
    // finished, and SO_ERROR says whether it succeeded, e.g. refused.
    if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            return std::nullopt;
        }
        if (!waitFor(waiting, socket.fd, POLLOUT, deadline, timeouts.idle)) {
            return std::nullopt;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return std::nullopt;
        }
    }
    // Checked before any byte is sent, so a refused peer never sees the request.
    if (peerCheck && !peerCheck(socket.fd)) {
        return std::nullopt;
    }

    while (!request.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE. A
        // partial send advances the view, and the rest goes next round.
        const ssize_t sent = ::send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            request.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A full send buffer waits for room; a wait that times out ends the exchange.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitFor(waiting, socket.fd, POLLOUT, deadline, timeouts.idle)) {
            continue;
        }
        return std::nullopt;
    }

    std::string response;
    char buffer[4096];
    for (;;) {
        const ssize_t received = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (received > 0) {
            response.append(buffer, static_cast<std::size_t>(received));
            // Checked after every chunk, so a response with a Content-Length returns as soon as
            // its last byte arrives, without waiting for the peer to close.
            if (const auto status = completeResponseStatus(response, false)) {
                return answerOf(response, *status);
            }
            // Checked only after the completeness test: a response whose last chunk completes it
            // past 64 KiB is still returned, while an incomplete one stops here.
            if (response.size() > longestResponse) {
                return std::nullopt;
            }
            continue;
        }
        // The peer closed: a response without a Content-Length is complete now, and anything still
        // short of whole is none.
        if (received == 0) {
            const auto status = completeResponseStatus(response, true);
            return status ? std::optional<HTTPAnswer>(answerOf(response, *status)) : std::nullopt;
        }
        if (errno == EINTR) {
            continue;
        }
        // No bytes yet: waits until readable; a timed-out wait ends the exchange.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitFor(waiting, socket.fd, POLLIN, deadline, timeouts.idle)) {
            continue;
        }
        return std::nullopt;
    }
}

} // namespace pelimor::platform
