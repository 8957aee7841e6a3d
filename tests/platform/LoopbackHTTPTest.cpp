#include "platform/net/LoopbackHTTP.h"

#include "tests/support/FreePort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelimor::platform;
using pelimor::testing::listenOnLoopback;
using namespace std::chrono_literals;

namespace {

TEST(LoopbackHTTPTest, ResponseIsCompleteOnlyWithItsWholeBody) {
    struct Case {
        std::string bytes;
        bool ended;
        std::optional<int> status;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n";
    const Case cases[] = {
        {"", true, std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", false, std::nullopt}, // head not finished
        {ok, false, std::nullopt},                                         // body still to come
        {ok + "{", true, std::nullopt},                                    // cut off by the peer
        {ok + "{}", false, 200},
        {"HTTP/1.0 404 Not Found\r\ncontent-LENGTH:  2 \r\n\r\n{}", false, 404},
        {"HTTP/1.1 403\r\nContent-Length: 0\r\n\r\n", false, 403}, // no reason phrase
        {"HTTP/1.1 200 OK\r\n\r\n{}", false, std::nullopt},        // body runs to the end...
        {"HTTP/1.1 200 OK\r\n\r\n{}", true, 200},                  // ...which has come
        {"HTTP/1.1 204 No Content\r\n\r\n", false, 204},
        {"HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\n{}", true, std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\n{}", true, std::nullopt},
        {"HTTP/2 200 OK\r\n\r\n", true, std::nullopt},
        {"HTTP/1.1 20 OK\r\n\r\n", true, std::nullopt},
        {"HTTP/1.1 2000 OK\r\n\r\n", true, std::nullopt},
        {"SSH-2.0-OpenSSH\r\n\r\n", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(completeResponseStatus(c.bytes, c.ended), c.status);
    }
}

/// A listening socket on a free loopback port; the port goes to `port`.
// A peer on a free loopback port that accepts one connection and then does what the test says.
class Peer {
public:
    explicit Peer(std::function<void(int connection)> behaviour) {
        listener = listenOnLoopback(port);
        thread = std::thread([this, behaviour = std::move(behaviour)] {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection >= 0) {
                behaviour(connection);
                ::close(connection);
            }
        });
    }
    ~Peer() {
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }

    /// Reads until the request's head and `bodyLength` body bytes have arrived.
    static std::string readRequest(int connection, std::size_t bodyLength) {
        std::string request;
        char buffer[65536];
        for (;;) {
            const auto headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos && request.size() >= headEnd + 4 + bodyLength) {
                return request;
            }
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return request;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::uint16_t port = 0;

private:
    int listener = -1;
    std::thread thread;
};

void sendAll(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

const HTTPTimeouts generous{5000ms, 5000ms};

TEST(LoopbackHTTPTest, SendsTheWholeRequestAndReadsAnAnswerArrivingInPieces) {
    // Larger than the socket buffers, so that sending has to wait for the peer.
    const std::string body(4 << 20, 'x');
    const std::string request =
        "POST /hook/x HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string received;
    {
        Peer peer([&](int connection) {
            received = Peer::readRequest(connection, body.size());
            sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Le");
            std::this_thread::sleep_for(20ms);
            sendAll(connection, "ngth: 2\r\n\r\n{");
            std::this_thread::sleep_for(20ms);
            sendAll(connection, "}");
            // The connection stays open: a complete answer is enough.
            char byte;
            (void)::recv(connection, &byte, 1, 0);
        });
        EXPECT_EQ(exchangeHTTP("127.0.0.1", peer.port, request, generous), 200);
    }
    EXPECT_EQ(received, request);
}

TEST(LoopbackHTTPTest, GivesNoStatusWithoutAWholeAnswer) {
    {
        Peer peer([](int connection) { (void)Peer::readRequest(connection, 0); });
        EXPECT_EQ(exchangeHTTP("127.0.0.1", peer.port, "GET / HTTP/1.1\r\n\r\n", generous), std::nullopt)
            << "closed without an answer";
    }
    {
        Peer peer([](int connection) {
            (void)Peer::readRequest(connection, 0);
            sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}");
        });
        EXPECT_EQ(exchangeHTTP("127.0.0.1", peer.port, "GET / HTTP/1.1\r\n\r\n", generous), std::nullopt)
            << "closed in the middle of the body";
    }
}

/// A listener whose answer follows the exchange's own clock, which the test owns: time starts at
/// zero and moves only while the exchange waits for the answer. Each such wait moves it to the next
/// piece of the script that falls within the wait (and sends that piece), or by the whole wait when
/// none does. Connecting and sending to a listener on this machine finish in the kernel; those
/// waits are real, and cost nothing on the clock.
class ScriptedPeer final : public HTTPWaiting {
public:
    struct Piece {
        std::chrono::milliseconds at;
        std::string bytes;
    };

    explicit ScriptedPeer(std::vector<Piece> script) : script(std::move(script)) {
        listener = listenOnLoopback(port);
    }
    ~ScriptedPeer() override {
        if (connection >= 0) {
            ::close(connection);
        }
        ::close(listener);
    }

    Clock::time_point now() override { return Clock::time_point(elapsed); }

    bool wait(int fd, short events, std::chrono::milliseconds timeout) override {
        waits.push_back(timeout);
        pollfd p{fd, events, 0};
        if (events != POLLIN) {
            return ::poll(&p, 1, 5000) > 0;
        }
        if (connection < 0) {
            // The exchange has connected and sent its request: its connection waits in the backlog.
            connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (next == script.size() || script[next].at > elapsed + timeout) {
            elapsed += timeout;
            return false;
        }
        elapsed = std::max(elapsed, script[next].at);
        sendAll(connection, script[next].bytes);
        ++next;
        return ::poll(&p, 1, 5000) > 0;
    }

    std::uint16_t port = 0;
    std::chrono::milliseconds elapsed{0};
    /// Every wait the exchange asked for, in order.
    std::vector<std::chrono::milliseconds> waits;

private:
    std::vector<Piece> script;
    std::size_t next = 0;
    int listener = -1;
    int connection = -1;
};

TEST(LoopbackHTTPTest, ASlowOrSilentPeerCostsTheIdleTimeOutAndNeverMoreThanTheWholeLimit) {
    const HTTPTimeouts timeouts{100ms, 250ms};
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    struct Case {
        const char *what;
        std::vector<ScriptedPeer::Piece> script;
        std::optional<int> status;
        std::chrono::milliseconds elapsed;
    };
    const Case cases[] = {
        {"silent: one idle time-out", {}, std::nullopt, 100ms},
        {"answers just inside the idle time-out", {{90ms, head + "{}"}}, 200, 90ms},
        {"answers just after it", {{101ms, head + "{}"}}, std::nullopt, 100ms},
        {"each piece inside the idle time-out restarts it", {{90ms, head}, {180ms, "{}"}}, 200, 180ms},
        {"a piece every 80 ms, never the whole answer: the whole limit ends it, its last wait cut short",
         {{80ms, "H"}, {160ms, "T"}, {240ms, "T"}, {320ms, "P"}},
         std::nullopt,
         250ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(c.script);
        EXPECT_EQ(exchangeHTTP("127.0.0.1", peer.port, "GET / HTTP/1.1\r\n\r\n", timeouts, {}, peer),
                  c.status);
        EXPECT_EQ(peer.elapsed, c.elapsed);
        for (const auto wait : peer.waits) {
            EXPECT_GT(wait, 0ms);
            EXPECT_LE(wait, timeouts.idle);
        }
    }
}

TEST(LoopbackHTTPTest, APeerCheckThatRefusesEndsTheExchangeWithNothingSent) {
    for (const bool admitted : {false, true}) {
        SCOPED_TRACE(admitted);
        std::string received;
        std::optional<std::uint16_t> checkedPort;
        {
            Peer peer([&](int connection) {
                received = Peer::readRequest(connection, 0);
                sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
            });
            const auto check = [&](int connectedSocket) {
                sockaddr_in address{};
                socklen_t size = sizeof address;
                if (::getpeername(connectedSocket, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
                    checkedPort = ntohs(address.sin_port);
                }
                return admitted;
            };
            EXPECT_EQ(exchangeHTTP("127.0.0.1", peer.port, "GET / HTTP/1.1\r\n\r\n", generous, check),
                      admitted ? std::optional<int>(200) : std::nullopt);
            EXPECT_EQ(checkedPort, peer.port) << "the check sees the connection standing";
        }
        EXPECT_EQ(received, admitted ? "GET / HTTP/1.1\r\n\r\n" : "");
    }
}

TEST(LoopbackHTTPTest, FailsAtOnceWithoutAListenerOrAnIPv4Address) {
    // A bound socket that does not listen holds a port on which connections are refused.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), size), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &size);
    EXPECT_EQ(exchangeHTTP("127.0.0.1", ntohs(address.sin_port), "GET / HTTP/1.1\r\n\r\n", generous),
              std::nullopt);
    ::close(holder);

    EXPECT_EQ(exchangeHTTP("localhost", 80, "GET / HTTP/1.1\r\n\r\n", generous), std::nullopt);
    EXPECT_EQ(exchangeHTTP("::1", 80, "GET / HTTP/1.1\r\n\r\n", generous), std::nullopt);
}

} // namespace
