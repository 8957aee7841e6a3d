#include "PelimorCore/HookServer.h"

#include "PelimorCore/HTTPRequest.h"
#include "PelimorCore/HTTPRequestReader.h"
#include "PelimorCore/HookToken.h"
#include "platform/crypto/ConstantTime.h"
#include "platform/net/KernelSocketOwners.h"
#include "platform/net/PortHolders.h"

#define ASIO_NO_DEPRECATED
#include <asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <span>
#include <stop_token>
#include <string_view>
#include <sys/socket.h>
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
    return platform::constantTimeEqual(given, token);
}

struct Judgement {
    std::string_view response;
    std::optional<AgentKind> accepted;
    /// A response made for this request alone, sent in place of `response`.
    std::string made;

    std::string_view text() const { return made.empty() ? response : std::string_view(made); }
};

// The hook tool's self-test sends a fresh nonce with its token; the answer carries a value only the
// token's holder can compute from it, so that any other program answering on the port (most answer
// 404 to a path they do not know) can never pass for Pelimor. The token itself never comes back.
Judgement notFound(const HTTPRequest &request, std::string_view token) {
    const auto nonce = request.headers.find("x-pelimor-check");
    if (nonce == request.headers.end() || !HookToken::isCheckNonce(nonce->second)) {
        return {responseNotFound, std::nullopt, {}};
    }
    std::string proof;
    try {
        proof = HookToken::checkProof(token, nonce->second);
    } catch (const std::exception &) {
        return {responseNotFound, std::nullopt, {}}; // no crypto library: the tool says it cannot tell
    }
    Judgement judgement{responseNotFound, std::nullopt, std::string(responseNotFound)};
    const std::size_t headEnd = judgement.made.find("\r\n\r\n");
    judgement.made.insert(headEnd + 2, "X-Pelimor-Proof: " + proof + "\r\n");
    return judgement;
}

// Where the request comes from is judged before anything else, so a browser page (which always
// sends Origin) or a DNS-rebound name never learns whether its token or path was right. A good
// token to a non-hook path answers 404, which the hook tool's self-test relies on.
Judgement judge(const HTTPRequest &request, std::string_view token) {
    if (request.headers.contains("origin")) {
        return {responseForbidden, std::nullopt};
    }
    const auto host = request.headers.find("host");
    if (request.repeatedHost ||
        !HTTPRequest::isLoopbackHost(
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
        return notFound(request, token);
    }
    return {responseMethodNotAllowed, std::nullopt};
}

// The owner's callbacks must not take the listener's thread down with them; their failures are
// the owner's concern.
// asio reports socket errors in its own category, which does not map onto std::errc.
bool isAddressInUse(const std::error_code &error) {
    const bool systemError = error.category() == asio::error::get_system_category() ||
                             error.category() == std::system_category() ||
                             error.category() == std::generic_category();
    return systemError && error.value() == EADDRINUSE;
}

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

// A connection is a bare descriptor while it is served without waiting, which is nearly always:
// the whole request is there when it is accepted. Only one that must wait for more bytes, or for
// room to send its answer, is handed to asio's reactor; registering every connection there would
// cost two more system calls each.
struct Connection {
    Connection(int fd, Clock::time_point deadline) : fd(fd), deadline(deadline) {}
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() {
        if (!socket && fd >= 0) {
            ::close(fd);
        }
    }
    /// Non-blocking; owned by `socket` once that exists.
    int fd;
    std::optional<tcp::socket> socket;
    Clock::time_point deadline;
    /// The inode of the client's socket, when the socket table gave it, and its owner.
    std::optional<std::uint64_t> peerSocket;
    uid_t peerUser = 0;
    HTTPRequestReader reader{HookServer::maxBody};
    /// The answer held back while the search for this request's agent looks for its hook tool,
    /// with the number of that search and the timer that bounds the wait.
    std::optional<std::string> heldAnswer;
    std::uint64_t heldFor = 0;
    std::optional<asio::steady_timer> holdTimer;
    /// Stopped once the held answer has gone (sent, or the connection dropped): its search, should it
    /// still be waiting or walking, would look for a hook tool that may already have ended.
    std::optional<std::stop_source> answerGone;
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
    // Every accepted connection's own end: the listener is bound to this one address.
    platform::TCPEndpoint localEnd;

    FailureCallback onFailure;
    Handler handler;
    std::function<void()> onReady;
    TracedHandler tracedHandler;
    AgentSearch agentSearch;
    SearchHandler onAgentFound;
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
    void admit(int fd, const platform::TCPEndpoint &peer);
    bool enterReactor(Connection &c);
    void readAvailable(const std::shared_ptr<Connection> &c);
    void waitForData(const std::shared_ptr<Connection> &c);
    void respond(const std::shared_ptr<Connection> &c, HTTPRequest request);
    // What to do for a request of `agent` with `body` that needs its agent found.
    SandboxedAgentSearch::Plan plan(AgentKind agent, std::string_view body);
    void send(const std::shared_ptr<Connection> &c, std::string_view answer);
    void hold(const std::shared_ptr<Connection> &c, std::string_view answer, std::uint64_t search);
    void release(std::uint64_t search);
    void armDeadline();
    void drop(Connection &c);

    // The searches for agent processes and the sessions they found. What a search found is handed
    // back to the listener's thread, where the event's own handler call came first; what was found
    // goes on before the held answer: once the hook tool has its answer, its agent is on its way too.
    SandboxedAgentSearch searches{[this](std::uint64_t number, std::optional<ProcessIdentity> found) {
        asio::post(io, [this, number, found] {
            invokeQuietly(onAgentFound, number, found);
            release(number);
        });
    }};
    // The connections whose answer waits for their search, by the search's number. Listener's
    // thread only.
    std::map<std::uint64_t, std::shared_ptr<Connection>> held;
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
    // Opened closed-on-exec, which asio does not ask for: a program Pelimor starts (a file manager
    // through xdg-open, a display command) would otherwise inherit the listening socket and keep
    // the hook port bound after Pelimor has quit.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        ec = std::error_code(errno, asio::error::get_system_category());
    } else {
        acceptor.assign(tcp::v4(), listening, ec);
        if (ec) {
            ::close(listening);
        }
    }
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
    // Connections are accepted until none is left, which must not block.
    if (!ec) {
        acceptor.non_blocking(true, ec);
    }
    std::uint16_t bound = 0;
    if (!ec) {
        bound = acceptor.local_endpoint(ec).port();
    }
    if (ec) {
        std::error_code ignored;
        acceptor.close(ignored);
        // Only a holder that is seen to be Pelimor is called another copy: the port lies in the
        // kernel's range for outgoing connections, so any program may be sitting on it.
        const bool inUse = isAddressInUse(ec);
        invokeQuietly(onFailure, inUse ? HookServer::describePortInUse(
                                             port, platform::loopbackPortHeldByThisProgram(port, owners))
                                       : HookServer::describe(ec));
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
    localEnd = platform::TCPEndpoint::ipv4({127, 0, 0, 1}, bound);
    invokeQuietly(onReady);
    accept();
}

void HookServer::State::closeListener() {
    std::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
}

void HookServer::State::accept() {
    // Takes one connection, then waits for the next: asio's wait asks the kernel afresh whether the
    // listener is readable, so one already waiting is taken at once, and no extra accept has to
    // find the queue empty. accept4 gives the peer's address and a non-blocking descriptor in the
    // one call.
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr *>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            std::array<std::uint8_t, 4> address{};
            std::memcpy(address.data(), &peer.sin_addr, address.size());
            admit(fd, platform::TCPEndpoint::ipv4(address, ntohs(peer.sin_port)));
        } else if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
            continue; // that connection went before it was taken; others may wait
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of resources: accepting again at once would only spin; let connections finish.
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](std::error_code waited) {
                if (!waited && acceptor.is_open()) {
                    accept();
                }
            });
            return;
        }
        // Served, nothing waiting, or an error that the next connection may not meet again.
        acceptor.async_wait(tcp::acceptor::wait_read, [this](std::error_code ec) {
            if (!acceptor.is_open() || ec == asio::error::operation_aborted) {
                return;
            }
            accept();
        });
        return;
    }
}

void HookServer::State::admit(int fd, const platform::TCPEndpoint &peer) {
    // Another user's client is closed before anything is read from it, so it can neither talk to
    // the listener nor take one of the connection slots from the user's own hook tool.
    const auto peerSocket = owners.peerSocket(localEnd, peer);
    if (!peerSocket || peerSocket->uid != ownUser || live.size() >= maxConnections) {
        ::close(fd);
        return;
    }
    auto c = std::make_shared<Connection>(fd, Clock::now() + deadline);
    if (peerSocket->inode != 0) {
        c->peerSocket = peerSocket->inode;
    }
    c->peerUser = peerSocket->uid;
    c->position = live.insert(live.end(), c);
    if (!deadlineArmed) {
        armDeadline();
    }
    readAvailable(c);
}

bool HookServer::State::enterReactor(Connection &c) {
    if (c.socket) {
        return true;
    }
    std::error_code ec;
    tcp::socket socket(io);
    socket.assign(tcp::v4(), c.fd, ec);
    if (ec) {
        drop(c);
        return false;
    }
    c.socket.emplace(std::move(socket));
    return true;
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
    if (!enterReactor(*c)) {
        return;
    }
    c->socket->async_wait(tcp::socket::wait_read, [this, c](std::error_code ec) {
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
        // A large body is read straight into its own buffer; the last of it, and anything else,
        // through the shared buffer (which also takes whatever a client sends after the body).
        const std::span<char> room = c->reader.bodyRoom();
        if (room.size() > readBuffer.size()) {
            const ssize_t got = ::recv(c->fd, room.data(), room.size(), 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                waitForData(c);
                return;
            }
            if (got <= 0) {
                drop(*c); // a read error, or the peer finished sending without a complete request
                return;
            }
            if (std::optional<HTTPRequest> request = c->reader.bodyWritten(static_cast<std::size_t>(got))) {
                respond(c, std::move(*request));
                return;
            }
            continue;
        }
        const ssize_t got = ::recv(c->fd, readBuffer.data(), readBuffer.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitForData(c);
            return;
        }
        const bool failed = got < 0;
        const auto n = static_cast<std::size_t>(std::max<ssize_t>(got, 0));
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
        if (failed || n == 0) {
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
    Judgement judgement = judge(request, token);
    std::optional<ProcessIdentity> agentProcess;
    std::optional<std::uint64_t> search;
    if (judgement.accepted) {
        if (const auto named = request.headers.find("x-pelimor-agent-process");
            named != request.headers.end()) {
            agentProcess = ProcessIdentity::fromHeaderValue(named->second);
        }
        bool needed = agentSearch.find && c->peerSocket;
        if (needed && agentSearch.needed) {
            try {
                needed = agentSearch.needed(agentProcess);
            } catch (...) {
                needed = false;
            }
        }
        std::optional<std::pair<std::string, std::uint64_t>> keep;
        if (needed) {
            SandboxedAgentSearch::Plan planned = plan(*judgement.accepted, request.body);
            if (planned.known) {
                agentProcess = planned.known;
            }
            needed = planned.search;
            keep = std::move(planned.keep);
        }
        if (needed) {
            c->answerGone.emplace();
            search = searches.start(agentSearch.find, agentProcess, *c->peerSocket, c->peerUser,
                                    std::move(keep), c->answerGone->get_token());
        }
    }
    // The hook tool ends as soon as it has its answer, and with it goes the only process that
    // holds its end of the connection, the one way to its agent. So the answer to a request whose
    // agent is searched for waits until the search has found the tool (or gave up, or the bound
    // passed); nothing else waits, and the event itself is handed on at once.
    if (search) {
        hold(c, judgement.text(), *search);
    } else {
        send(c, judgement.text());
    }
    if (judgement.accepted) {
        if (tracedHandler) {
            invokeQuietly(tracedHandler, *judgement.accepted, std::move(request.body), agentProcess, search);
        } else {
            invokeQuietly(handler, *judgement.accepted, std::move(request.body), agentProcess);
        }
    }
}

void HookServer::State::send(const std::shared_ptr<Connection> &c, std::string_view answer) {
    // The response is tiny and the socket's buffer empty, so it nearly always goes out at once;
    // otherwise the rest is sent asynchronously and the connection closed when it has gone.
    ssize_t sent;
    do {
        sent = ::send(c->fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(answer.size())) {
        drop(*c);
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        drop(*c);
    } else if (enterReactor(*c)) {
        const auto written = static_cast<std::size_t>(std::max<ssize_t>(sent, 0));
        // The answer may be a local of the caller; the rest to send must outlive it.
        auto rest = std::make_shared<const std::string>(answer.substr(written));
        asio::async_write(*c->socket, asio::buffer(*rest),
                          [this, c, rest](std::error_code, std::size_t) { drop(*c); });
    }
}

void HookServer::State::hold(const std::shared_ptr<Connection> &c, std::string_view answer,
                             std::uint64_t search) {
    c->heldAnswer = std::string(answer);
    c->heldFor = search;
    held[search] = c;
    c->holdTimer.emplace(io);
    c->holdTimer->expires_after(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(HookServer::longestHold)));
    c->holdTimer->async_wait([this, search](std::error_code ec) {
        if (!ec) {
            release(search);
        }
    });
}

void HookServer::State::release(std::uint64_t search) {
    const auto found = held.find(search);
    if (found == held.end()) {
        return;
    }
    const std::shared_ptr<Connection> c = found->second;
    held.erase(found);
    if (c->holdTimer) {
        c->holdTimer->cancel();
    }
    if (c->answerGone) {
        c->answerGone->request_stop();
    }
    if (c->live && c->heldAnswer) {
        const std::string answer = std::move(*c->heldAnswer);
        c->heldAnswer.reset();
        send(c, answer);
    }
}

SandboxedAgentSearch::Plan HookServer::State::plan(AgentKind agent, std::string_view body) {
    if (!agentSearch.session || !agentSearch.stillRuns) {
        return {};
    }
    std::optional<AgentSearch::Session> session;
    try {
        session = agentSearch.session(agent, body);
    } catch (...) {
    }
    return searches.plan(session, agentSearch.stillRuns);
}

void HookServer::State::drop(Connection &c) {
    if (!c.live) {
        return;
    }
    const std::shared_ptr<Connection> keep = *c.position;
    live.erase(c.position);
    c.live = false;
    if (c.holdTimer) {
        c.holdTimer->cancel();
        held.erase(c.heldFor);
    }
    if (c.answerGone) {
        c.answerGone->request_stop();
    }
    if (c.socket) {
        std::error_code ignored;
        c.socket->close(ignored);
    } else {
        ::close(c.fd);
    }
    c.fd = -1;
    c.reader = HTTPRequestReader(maxBody);
}

HookServer::HookServer(std::uint16_t port, FailureCallback onFailure, Handler handler,
                       TimeInterval connectionDeadline)
    : port(port), state(std::make_unique<State>(std::move(onFailure), std::move(handler),
                                                std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(connectionDeadline)))) {}

HookServer::~HookServer() {
    // The listener's thread goes first: it is the one that starts searches, so once it has ended
    // none can start, and the searcher can be stopped and waited for without a race. A search still
    // running is asked to stop; what it would hand back is never run.
    state->io.stop();
    if (state->thread.joinable()) {
        state->thread.join();
    }
    state->searches.close();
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
    // The token and the callbacks are handed over on the listener's thread, ahead of the
    // listener itself, so every request sees the final token.
    asio::post(state->io, [s = state.get(), port = port, token = std::move(token), onReady = onReady,
                           traced = tracedHandler, search = agentSearch, found = onAgentFound]() mutable {
        s->token = std::move(token);
        s->onReady = std::move(onReady);
        s->tracedHandler = std::move(traced);
        s->agentSearch = std::move(search);
        s->onAgentFound = std::move(found);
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
    if (isAddressInUse(error)) {
        return describePortInUse(std::nullopt, false);
    }
    return "Hook listener failed: " + error.message();
}

std::string HookServer::describePortInUse(std::optional<std::uint16_t> port, bool heldByAnotherCopy) {
    if (heldByAnotherCopy) {
        return "Another copy of Pelimor is using the agent connection, so agent events can't reach this one. "
               "Quit the other copy and this one picks up on its own.";
    }
    const std::string which =
        port ? "port " + std::to_string(*port) : std::string("the agent connection's port");
    return "Another program is using " + which +
           ", so agent events can't reach Pelimor. Pelimor picks up on its own once the port is free; "
           "to use another port, set PELIMOR_HOOK_PORT alike for Pelimor and the agents.";
}

std::string HookServer::describe(const std::exception &error) {
    if (const auto *system = dynamic_cast<const std::system_error *>(&error)) {
        return describe(system->code());
    }
    return std::string("Hook listener failed: ") + error.what();
}

} // namespace pelimor
