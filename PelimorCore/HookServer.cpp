#include "PelimorCore/HookServer.h"

#include "PelimorCore/HTTPRequest.h"
#include "PelimorCore/HTTPRequestReader.h"
#include "PelimorCore/HookToken.h"
#include "platform/net/KernelSocketOwners.h"

#define ASIO_NO_DEPRECATED
#include <asio.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <list>
#include <mutex>
#include <openssl/crypto.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace pelimor {
namespace {

using asio::ip::tcp;

constexpr std::string_view responseOK = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                        "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
constexpr std::string_view responseForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\n"
                                               "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
constexpr std::string_view responseNotFound = "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n"
                                              "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
constexpr std::string_view responseMethodNotAllowed =
    "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\n"
    "Content-Length: 2\r\nConnection: close\r\n\r\n{}";

// Compares in time that depends only on the lengths, so the answer reveals nothing of how much of
// a guessed token was right.
bool sameToken(std::string_view given, std::string_view token) {
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

struct Judgement {
    std::string_view response;
    std::optional<AgentKind> accepted;
};

// Where the request comes from is judged before anything else, so a browser page (which always
// sends Origin) or a DNS-rebound name never learns whether its token or path was right. A good
// token to a non-hook path answers 404, which the hook tool's self-test relies on.
Judgement judge(const HTTPRequest &request, std::string_view token) {
    if (request.headers.contains("origin")) {
        return {responseForbidden, std::nullopt};
    }
    const auto host = request.headers.find("host");
    if (!HTTPRequest::isLoopbackHost(
            host == request.headers.end() ? std::nullopt : std::optional<std::string_view>(host->second))) {
        return {responseForbidden, std::nullopt};
    }
    const auto given = request.headers.find("x-pelimor-token");
    const bool tokenMatches =
        given != request.headers.end() && !token.empty() && sameToken(given->second, token);
    const std::optional<AgentKind> agent = HTTPRequest::agent(request.path);
    if (agent && request.method == "POST" && tokenMatches) {
        return {responseOK, agent};
    }
    if (request.method != "POST") {
        return {responseMethodNotAllowed, std::nullopt};
    }
    if (!tokenMatches) {
        return {responseForbidden, std::nullopt};
    }
    if (!agent) {
        return {responseNotFound, std::nullopt};
    }
    return {responseMethodNotAllowed, std::nullopt};
}

// The owner's callbacks must not take the listener's thread down with them; their failures are
// the owner's concern.
template <typename Callback, typename... Args> void invokeQuietly(const Callback &callback, Args &&...args) {
    if (!callback) {
        return;
    }
    try {
        callback(std::forward<Args>(args)...);
    } catch (...) {
    }
}

using Clock = std::chrono::steady_clock;

struct Connection {
    Connection(tcp::socket socket, Clock::time_point deadline)
        : socket(std::move(socket)), deadline(deadline) {}
    tcp::socket socket;
    Clock::time_point deadline;
    HTTPRequestReader reader{HookServer::maxBody};
    bool live = true;
    std::list<std::shared_ptr<Connection>>::iterator position;
};

} // namespace

struct HookServer::State {
    explicit State(FailureCallback onFailure, Handler handler, Clock::duration deadline)
        : onFailure(std::move(onFailure)), handler(std::move(handler)), deadline(deadline) {}

    // Declared first so that it is destroyed last: the sockets below belong to it.
    asio::io_context io{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    std::thread thread;

    // Clients are served only when their socket belongs to the user this listener runs as.
    const platform::KernelSocketOwners owners;
    const uid_t ownUser = ::geteuid();

    FailureCallback onFailure;
    Handler handler;
    std::function<void()> onReady;
    Clock::duration deadline;
    std::string token;
    // The connections being served, oldest first. Every connection gets the same time, so this is
    // also the order of their deadlines and one timer, set for the oldest, serves them all.
    std::list<std::shared_ptr<Connection>> live;
    asio::steady_timer deadlineTimer{io};
    bool deadlineArmed = false;
    // One read buffer serves every connection: reads complete one at a time on the listener's
    // thread and their bytes are consumed or copied before the next.
    std::array<char, readSize> readBuffer{};

    mutable std::mutex portMutex;
    std::optional<std::uint16_t> boundPort;
    bool stopped = false;

    void listen(std::uint16_t port);
    void closeListener();
    void accept();
    void admit(tcp::socket socket);
    void readAvailable(const std::shared_ptr<Connection> &c);
    void waitForData(const std::shared_ptr<Connection> &c);
    void respond(const std::shared_ptr<Connection> &c, HTTPRequest request);
    void armDeadline();
    void drop(Connection &c);
};

void HookServer::State::listen(std::uint16_t port) {
    {
        std::lock_guard lock(portMutex);
        if (stopped) {
            return;
        }
    }
    closeListener();
    std::error_code ec;
    acceptor.open(tcp::v4(), ec);
    // SO_REUSEADDR lets a restarted application bind while old connections linger in TIME_WAIT.
    // SO_REUSEPORT is never set: it would let a second process share the port and the requests.
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    std::uint16_t bound = 0;
    if (!ec) {
        bound = acceptor.local_endpoint(ec).port();
    }
    if (ec) {
        std::error_code ignored;
        acceptor.close(ignored);
        invokeQuietly(onFailure, HookServer::describe(ec));
        return;
    }
    {
        std::lock_guard lock(portMutex);
        if (stopped) {
            closeListener();
            return;
        }
        boundPort = bound;
    }
    invokeQuietly(onReady);
    accept();
}

void HookServer::State::closeListener() {
    std::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
}

void HookServer::State::accept() {
    acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open() || ec == asio::error::operation_aborted) {
            return;
        }
        if (ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system ||
            ec == std::errc::no_buffer_space || ec == std::errc::not_enough_memory) {
            // Out of resources: accepting again at once would only spin; let connections finish.
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](std::error_code waited) {
                if (!waited && acceptor.is_open()) {
                    accept();
                }
            });
            return;
        }
        accept();
        if (!ec) {
            admit(std::move(socket));
        }
    });
}

void HookServer::State::admit(tcp::socket socket) {
    std::error_code ec;
    // Another user's client is closed before anything is read from it, so it can neither talk to
    // the listener nor take one of the connection slots from the user's own hook tool.
    if (owners.peerOwner(socket.native_handle()) != ownUser || live.size() >= maxConnections) {
        socket.close(ec);
        return;
    }
    socket.non_blocking(true, ec);
    if (ec) {
        socket.close(ec);
        return;
    }
    auto c = std::make_shared<Connection>(std::move(socket), Clock::now() + deadline);
    c->position = live.insert(live.end(), c);
    if (!deadlineArmed) {
        armDeadline();
    }
    readAvailable(c);
}

void HookServer::State::armDeadline() {
    if (live.empty()) {
        return;
    }
    deadlineArmed = true;
    deadlineTimer.expires_at(live.front()->deadline);
    deadlineTimer.async_wait([this](std::error_code ec) {
        deadlineArmed = false;
        if (ec) {
            return;
        }
        const Clock::time_point now = Clock::now();
        while (!live.empty() && live.front()->deadline <= now) {
            drop(*live.front());
        }
        armDeadline();
    });
}

void HookServer::State::waitForData(const std::shared_ptr<Connection> &c) {
    c->socket.async_wait(tcp::socket::wait_read, [this, c](std::error_code ec) {
        if (!c->live) {
            return;
        }
        if (ec) {
            drop(*c);
            return;
        }
        readAvailable(c);
    });
}

void HookServer::State::readAvailable(const std::shared_ptr<Connection> &c) {
    // Reads as long as whole buffers keep arriving, then waits; bounded by the body limit.
    while (c->live) {
        std::error_code ec;
        const std::size_t n = c->socket.read_some(asio::buffer(readBuffer), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            waitForData(c);
            return;
        }
        if (n > 0) {
            if (std::optional<HTTPRequest> request = c->reader.append({readBuffer.data(), n})) {
                respond(c, std::move(*request));
                return;
            }
            if (c->reader.received() > maxBody) {
                drop(*c);
                return;
            }
        }
        if (ec || n == 0) {
            // A read error, or the peer finished sending without a complete request.
            drop(*c);
            return;
        }
        if (n < readBuffer.size()) {
            waitForData(c);
            return;
        }
    }
}

void HookServer::State::respond(const std::shared_ptr<Connection> &c, HTTPRequest request) {
    const Judgement judgement = judge(request, token);
    // The response is tiny and the socket's buffer empty, so it nearly always goes out at once;
    // otherwise the rest is sent asynchronously and the connection closed when it has gone.
    std::error_code ec;
    const std::size_t written = c->socket.write_some(asio::buffer(judgement.response), ec);
    if (!ec && written == judgement.response.size()) {
        drop(*c);
    } else if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        drop(*c);
    } else {
        asio::async_write(c->socket, asio::buffer(judgement.response.substr(written)),
                          [this, c](std::error_code, std::size_t) { drop(*c); });
    }
    if (judgement.accepted) {
        invokeQuietly(handler, *judgement.accepted, std::move(request.body));
    }
}

void HookServer::State::drop(Connection &c) {
    if (!c.live) {
        return;
    }
    const std::shared_ptr<Connection> keep = *c.position;
    live.erase(c.position);
    c.live = false;
    std::error_code ignored;
    c.socket.close(ignored);
    c.reader = HTTPRequestReader(maxBody);
}

HookServer::HookServer(std::uint16_t port, FailureCallback onFailure, Handler handler,
                       TimeInterval connectionDeadline)
    : port(port), state(std::make_unique<State>(std::move(onFailure), std::move(handler),
                                                std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(connectionDeadline)))) {}

HookServer::~HookServer() {
    state->io.stop();
    if (state->thread.joinable()) {
        state->thread.join();
    }
}

void HookServer::start(const std::filesystem::path &tokenURL) {
    std::string token = HookToken::loadOrCreate(tokenURL);
    {
        std::lock_guard lock(state->portMutex);
        state->stopped = false;
    }
    if (!state->thread.joinable()) {
        state->work.emplace(state->io.get_executor());
        State *s = state.get();
        state->thread = std::thread([s] { s->io.run(); });
    }
    // The token and the ready callback are handed over on the listener's thread, ahead of the
    // listener itself, so every request sees the final token.
    asio::post(state->io,
               [s = state.get(), port = port, token = std::move(token), onReady = onReady]() mutable {
                   s->token = std::move(token);
                   s->onReady = std::move(onReady);
                   s->listen(port);
               });
}

void HookServer::stop() {
    {
        std::lock_guard lock(state->portMutex);
        state->stopped = true;
        state->boundPort.reset();
    }
    State *s = state.get();
    asio::post(state->io, [s] { s->closeListener(); });
}

std::optional<std::uint16_t> HookServer::listeningPort() const {
    std::lock_guard lock(state->portMutex);
    return state->boundPort;
}

std::optional<std::uint16_t> HookServer::waitUntilListening(TimeInterval timeout) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (true) {
        if (std::optional<std::uint16_t> bound = listeningPort()) {
            return bound;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string HookServer::describe(const std::error_code &error) {
    // asio reports socket errors in its own category, which does not map onto std::errc.
    const bool systemError = error.category() == asio::error::get_system_category() ||
                             error.category() == std::system_category() ||
                             error.category() == std::generic_category();
    if (systemError && error.value() == EADDRINUSE) {
        return "Another copy of Pelimor is using the agent connection, so agent events can't reach this one. "
               "Quit the other copy and this one picks up on its own.";
    }
    return "Hook listener failed: " + error.message();
}

std::string HookServer::describe(const std::exception &error) {
    if (const auto *system = dynamic_cast<const std::system_error *>(&error)) {
        return describe(system->code());
    }
    return std::string("Hook listener failed: ") + error.what();
}

} // namespace pelimor
