/*
 * Drives a real HookServer on a loopback port picked by the system and talks to it over plain
 * sockets, checking each answer, what reaches the handler and in what order. The fixture writes a
 * token file into a fresh temporary folder and starts the server with a handler that records each
 * agent, body and named process under a mutex and wakes a condition variable. When a test gives an
 * AgentSearch, it also records which search each call started and what each search found. Tests
 * send whole or cut requests through Client, read until the server closes, and wait on the
 * records; TearDown destroys the server before reading its reported failures.
 */
#include "PelimorCore/HookServer.h"

#include "PelimorCore/HTTPRequest.h"
#include "PelimorCore/HookSignal.h"
#include "PelimorCore/HookToken.h"
#include "platform/fs/AtomicFile.h"
#include "platform/net/SocketHolders.h"
#include "platform/proc/ProcessTable.h"
#include "tests/support/FreePort.h"
#include "tests/support/OtherUserProgram.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so the python child runs with this process's environment.
extern char **environ;

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

// The token the fixture writes; the cases vary its case, its length and what follows it to show
// that only this exact value passes.
const std::string token(64, 'a');
// The four fixed answers; each has Content-Length 2, a body of {} and asks to close, so a test
// compares the whole byte stream it receives with one of them.
const std::string good = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                         "Connection: close\r\n\r\n{}";
const std::string forbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
    "Connection: close\r\n\r\n{}";
const std::string notFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
    "Connection: close\r\n\r\n{}";
const std::string notAllowed = "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\n"
                               "Content-Length: 2\r\nConnection: close\r\n\r\n{}";

std::string hookRequest(const std::string &path, const std::string &headers, const std::string &body,
                        const std::string &method = "POST") {
    // Content-Length always matches the body, so a test varies only method, path and extra
    // headers; each extra header must end in CR LF because the length line follows directly.
    return method + " " + path + " HTTP/1.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A plain blocking client socket, closed when it goes out of scope.
class Client {
public:
    explicit Client(std::uint16_t port) {
        // SOCK_CLOEXEC keeps the client socket from being counted among inheritable descriptors
        // when the descriptor test looks while a connection is open.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The outcome of connect is kept rather than asserted, so tests holding many connections
        // can check each one.
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd); }
    Client(const Client &) = delete;

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // send may write only part of the bytes, so the loop resends the rest; MSG_NOSIGNAL
            // makes writing to a closed connection fail with an error instead of raising SIGPIPE
            // in the test process.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return; // the server may close first; what it answered is what counts
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Half-closes: the server sees the end of input while this side can still read, which tests
    // use to show an incomplete request is closed with no answer.
    void finishSending() { ::shutdown(fd, SHUT_WR); }

    /// Everything received until the server closes (or resets) the connection; none when it is
    /// still open after `timeoutMs`.
    std::optional<std::string> receiveAll(int timeoutMs = 5000) {
        std::string out;
        // One deadline for the whole read; each pass polls only for the time left, so a trickle of
        // bytes cannot stretch the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            // A poll timeout or error means the connection was still open, reported as nullopt
            // rather than as the bytes so far.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // recv gives 0 at an orderly close and -1 at a reset; either way what has arrived is
            // the answer, possibly empty.
            if (n <= 0) {
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    /// True when nothing has arrived and the connection is still open after `ms`.
    bool quietFor(int ms) {
        pollfd p{fd, POLLIN, 0};
        // A close or reset makes the socket readable, so poll returns 1 and the connection does
        // not count as quiet.
        return ::poll(&p, 1, ms) == 0;
    }

    int fd = -1;
    bool connected = false;
};

class HookServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so the pattern must be a writable array; folder keeps
        // a copy of the name.
        char pattern[] = "/tmp/pelimor-hooks-XXXXXX";
        folder = mkdtemp(pattern);
        tokenFile = folder / "hook-token";
        // Written owner-only, mode 0600, before any server starts.
        platform::writeFileAtomically(tokenFile, token, 0600);
    }
    void TearDown() override {
        server.reset(); // joins the listener's thread, so what it recorded is settled
        // The server's failure callback pushes each reported failure here; any one fails the test.
        EXPECT_TRUE(failures.empty());
        fs::remove_all(folder);
    }

    // Port 0 lets the system pick a free port; deadline is how long, in seconds, a connection may
    // stay open; search hooks are installed only when the search has a find function.
    std::uint16_t startServer(TimeInterval deadline = 10.0, HookServer::AgentSearch search = {}) {
        server = std::make_unique<HookServer>(
            0, [this](const std::string &message) { failures.push_back(message); },
            [this](AgentKind agent, std::string body, std::optional<ProcessIdentity> agentProcess) {
                // Recorded under mutex because the server calls this on its own thread while the
                // test waits on changed.
                std::lock_guard lock(mutex);
                calls.emplace_back(agent, std::move(body));
                agentProcesses.push_back(agentProcess);
                changed.notify_all();
            },
            deadline);
        // With a search, tracedHandler records into the same vectors plus the number of the search
        // the call started, and the tests read all three by one index.
        if (search.find) {
            server->agentSearch = std::move(search);
            server->tracedHandler = [this](AgentKind agent, std::string body,
                                           std::optional<ProcessIdentity> agentProcess,
                                           std::optional<std::uint64_t> number) {
                std::lock_guard lock(mutex);
                calls.emplace_back(agent, std::move(body));
                agentProcesses.push_back(agentProcess);
                searchNumbers.push_back(number);
                changed.notify_all();
            };
            // Each finished search reports its number and what it found, an empty value when
            // nothing.
            server->onAgentFound = [this](std::uint64_t number, std::optional<ProcessIdentity> agent) {
                std::lock_guard lock(mutex);
                found.emplace_back(number, agent);
                changed.notify_all();
            };
        }
        server->start(tokenFile);
        // The port the server bound; 0 when it did not listen within 5 s, after EXPECT_TRUE has
        // already failed the test.
        const std::optional<std::uint16_t> port = server->waitUntilListening(5);
        EXPECT_TRUE(port);
        return port.value_or(0);
    }

    std::optional<std::string> exchange(std::uint16_t port, const std::string &request) {
        // A fresh connection per request, since every answer closes it; nullopt if the server
        // keeps it open past receiveAll's 5 s.
        Client client(port);
        client.send(request);
        return client.receiveAll();
    }

    std::vector<std::pair<AgentKind, std::string>> waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex);
        // The wait may end after 5 s with fewer calls, so callers assert on the size; a copy is
        // returned because calls keeps growing once the lock is released.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() >= count; });
        return calls;
    }

    fs::path folder;
    fs::path tokenFile;
    std::unique_ptr<HookServer> server;
    std::vector<std::string> failures;
    std::mutex mutex;
    std::condition_variable changed;
    // Every delivered agent and body, in the order the server handed them on.
    std::vector<std::pair<AgentKind, std::string>> calls;
    /// The agent process each call named, in the order of `calls`.
    std::vector<std::optional<ProcessIdentity>> agentProcesses;
    /// With a search: the number of the search each call started, and what the searches found.
    std::vector<std::optional<std::uint64_t>> searchNumbers;
    // Written from the server's threads and guarded by mutex like the vectors above.
    std::vector<std::pair<std::uint64_t, std::optional<ProcessIdentity>>> found;
};

TEST_F(HookServerTest, JudgesOriginHostMethodTokenAndPathInOrder) {
    const std::uint16_t port = startServer();
    const std::string withToken = "X-Pelimor-Token: " + token + "\r\n";
    const std::string upperToken = "X-Pelimor-Token: " + std::string(64, 'A') + "\r\n";
    const std::string body = R"({"hook_event_name":"Stop","session_id":"s"})";
    struct Case {
        const char *name;
        std::string request;
        // A reference to one of the fixed answers above, which outlive the table.
        const std::string &response;
        std::optional<AgentKind> agent;
    };
    // The rows show the order of checks: any Origin header, even empty, gives 403 before the
    // method is looked at; a Host that is not loopback, or Host given twice even when both are
    // loopback, gives 403 before the method; a method other than exactly "POST" gives 405 whatever
    // the token; then only the exact token passes, else 403; last, the path chooses between 404
    // and a call.
    const Case cases[] = {
        {"good hook request", hookRequest("/hook/claude", "Host: 127.0.0.1:47823\r\n" + withToken, body),
         good, AgentKind::claude},
        {"origin with the right token",
         hookRequest("/hook/claude", "oRiGiN: http://localhost\r\n" + withToken, body), forbidden,
         std::nullopt},
        {"empty origin", hookRequest("/hook/claude", "Origin:   \r\n" + withToken, body), forbidden,
         std::nullopt},
        {"origin before a bad method", hookRequest("/x", "Origin: null\r\n", "", "GET"), forbidden,
         std::nullopt},
        {"host localhost with port",
         hookRequest("/hook/codex", "Host: localhost:47823\r\n" + withToken, body), good, AgentKind::codex},
        {"host [::1] with port", hookRequest("/hook/gemini", "Host: [::1]:47823\r\n" + withToken, body), good,
         AgentKind::gemini},
        {"host 127.0.0.1", hookRequest("/hook/qwen", "Host: 127.0.0.1\r\n" + withToken, body), good,
         AgentKind::qwen},
        {"no host", hookRequest("/hook/droid", withToken, body), good, AgentKind::droid},
        {"foreign host", hookRequest("/hook/claude", "Host: example.test\r\n" + withToken, body), forbidden,
         std::nullopt},
        {"bare ::1", hookRequest("/hook/claude", "Host: ::1\r\n" + withToken, body), forbidden, std::nullopt},
        {"loopback name with more after it",
         hookRequest("/hook/claude", "Host: [::1]evil.test\r\n" + withToken, body), forbidden, std::nullopt},
        {"two host headers, the last loopback",
         hookRequest("/hook/claude", "Host: example.test\r\nHost: 127.0.0.1\r\n" + withToken, body),
         forbidden, std::nullopt},
        {"two loopback host headers",
         hookRequest("/hook/claude", "Host: 127.0.0.1\r\nhost: 127.0.0.1\r\n" + withToken, body), forbidden,
         std::nullopt},
        {"foreign host before a bad method", hookRequest("/hook/claude", "Host: example.test\r\n", "", "GET"),
         forbidden, std::nullopt},
        {"GET with the right token", hookRequest("/hook/claude", withToken, "", "GET"), notAllowed,
         std::nullopt},
        {"GET with a wrong token", hookRequest("/hook/claude", upperToken, "", "GET"), notAllowed,
         std::nullopt},
        {"lower-case post", hookRequest("/hook/claude", withToken, body, "post"), notAllowed, std::nullopt},
        {"wrong token", hookRequest("/hook/claude", "X-Pelimor-Token: nope\r\n", body), forbidden,
         std::nullopt},
        {"token differing in case", hookRequest("/hook/claude", upperToken, body), forbidden, std::nullopt},
        {"token followed by a lone line feed",
         hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\n\r\n", body), forbidden, std::nullopt},
        {"token one character short",
         hookRequest("/hook/claude", "X-Pelimor-Token: " + token.substr(1) + "\r\n", body), forbidden,
         std::nullopt},
        {"missing token", hookRequest("/hook/claude", "", body), forbidden, std::nullopt},
        {"wrong token to another path", hookRequest("/check", "X-Pelimor-Token: nope\r\n", ""), forbidden,
         std::nullopt},
        {"right token to /check", hookRequest("/check", withToken, ""), notFound, std::nullopt},
        {"right token to a deeper path", hookRequest("/hook/claude/x", withToken, ""), notFound,
         std::nullopt},
        {"unknown agent", hookRequest("/hook/somethingelse", withToken, body), good, AgentKind::other},
        {"token header name in capitals",
         hookRequest("/hook/cursor?x=1", "X-PELIMOR-TOKEN: " + token + "\r\n", body), good,
         AgentKind::cursor},
    };
    std::vector<std::pair<AgentKind, std::string>> expectedCalls;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One connection per row; an accepted row's agent and body are expected as the next call.
        EXPECT_EQ(exchange(port, c.request), c.response);
        if (c.agent) {
            expectedCalls.emplace_back(*c.agent, body);
        }
    }
    // Every call of a request is made before the next request is read, so this last one shows that
    // no refused request reached the handler.
    EXPECT_EQ(exchange(port, hookRequest("/hook/amp", withToken, "last")), good);
    expectedCalls.emplace_back(AgentKind::amp, "last");
    // Compared whole and in order, so an extra call from a refused row would shift the list.
    EXPECT_EQ(waitForCalls(expectedCalls.size()), expectedCalls);
}

TEST_F(HookServerTest, HandsOnTheAgentProcessNamedBesideThePayload) {
    const std::uint16_t port = startServer();
    const std::string withToken = "X-Pelimor-Token: " + token + "\r\n";
    struct Case {
        const char *name;
        std::string header;
        std::optional<ProcessIdentity> agentProcess;
    };
    // A value that does not parse, and one naming pid 1, are handed on as nullopt; the request is
    // served the same either way.
    const Case cases[] = {
        {"none, as an older hook tool sends", "", std::nullopt},
        {"named", "X-Pelimor-Agent-Process: 4242/987654/4026531836\r\n",
         ProcessIdentity{4242, 987654, 4026531836}},
        {"name in lower case", "x-pelimor-agent-process: 77/1/2\r\n", ProcessIdentity{77, 1, 2}},
        {"damaged", "X-Pelimor-Agent-Process: 4242/9x/1\r\n", std::nullopt},
        {"init", "X-Pelimor-Agent-Process: 1/5/1\r\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Served exactly as without it: the same answer, the same agent and body.
        EXPECT_EQ(exchange(port, hookRequest("/hook/gemini", withToken + c.header, "{}")), good);
    }
    const auto delivered = waitForCalls(std::size(cases));
    ASSERT_EQ(delivered.size(), std::size(cases));
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(delivered[i], std::make_pair(AgentKind::gemini, std::string("{}")));
        // Calls arrive in row order, so the i-th recorded process belongs to the i-th row.
        EXPECT_EQ(agentProcesses[i], cases[i].agentProcess);
    }
}

// A /proc of many processes, none holding the socket looked for but the oldest, which sorts last.
void fixtureProc(const fs::path &root, std::uint64_t heldSocket) {
    // Pids 900 to 999 each hold an unrelated socket, inode 1, as descriptor 3, so the walk must
    // pass them all to reach pid 5, the one holder of the wanted inode.
    for (int pid = 900; pid < 1000; ++pid) {
        fs::create_directories(root / std::to_string(pid) / "fd");
        fs::create_symlink("socket:[1]", root / std::to_string(pid) / "fd" / "3");
    }
    fs::create_directories(root / "5" / "fd");
    fs::create_symlink("socket:[" + std::to_string(heldSocket) + "]", root / "5" / "fd" / "3");
}

TEST_F(HookServerTest, SearchesForTheAgentOffTheListenersThreadAndNoEventWaitsBehindIt) {
    constexpr std::uint64_t sandbox = 77;
    const fs::path proc = folder / "proc";
    std::uint64_t sandboxSocket = 0;
    // The walk over the fixture /proc is held at its first process until the test lets it go.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false, walking = false;
    struct Asked {
        std::optional<ProcessIdentity> named;
        std::uint64_t peerSocket;
        uid_t owner;
    };
    std::vector<Asked> asked; // written on the searching thread, read after the server is gone
    HookServer::AgentSearch search;
    // A search is needed only when no process is named or the named one is in namespace 77; the
    // second event below names 99 and so starts none.
    search.needed = [](const std::optional<ProcessIdentity> &named) {
        return !named || named->pidNamespace == sandbox;
    };
    search.find = [&](const std::optional<ProcessIdentity> &named, std::uint64_t peerSocket, uid_t owner,
                      std::stop_token stop) -> std::optional<ProcessIdentity> {
        // Pushed from the server's searching thread without a lock; read only after server.reset
        // has joined that thread.
        asked.push_back({named, peerSocket, owner});
        const std::vector<pid_t> holders = platform::SocketHolders(proc).find(
            {.inodes = {peerSocket}, .owner = owner, .most = 1, .cancelled = [&] {
                 std::unique_lock lock(gate);
                 walking = true;
                 opened.notify_all();
                 opened.wait(lock, [&] { return open || stop.stop_requested(); });
                 return stop.stop_requested();
             }});
        if (holders.empty()) {
            return std::nullopt;
        }
        // Only the pid comes from the walk; the other two fields are fixed, which the check of
        // found below expects.
        return ProcessIdentity{holders.front(), 1, 4026531836};
    };
    const std::uint16_t port = startServer(10.0, std::move(search));
    const std::string withToken = "X-Pelimor-Token: " + token + "\r\n";

    Client sandboxed(port);
    struct stat socketStatus {};
    // fstat on the client socket gives its inode, the value the server should ask the search to
    // find among processes.
    ASSERT_EQ(::fstat(sandboxed.fd, &socketStatus), 0);
    sandboxSocket = socketStatus.st_ino;
    // Built before the request is sent, so it is in place when the walk starts.
    fixtureProc(proc, sandboxSocket);
    sandboxed.send(hookRequest("/hook/claude", withToken + "X-Pelimor-Agent-Process: 2/9/77\r\n", "{}"));
    {
        std::unique_lock lock(gate);
        // Waits until the walk is parked, so all below happens while the search still runs.
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(5), [&] { return walking; }));
    }
    // While the walk is held, other agents' events are answered and handed on without a search of
    // their own, and the sandboxed event itself has been handed on already.
    EXPECT_EQ(
        exchange(port, hookRequest("/hook/codex", withToken + "X-Pelimor-Agent-Process: 40/3/99\r\n", "{}")),
        good);
    EXPECT_EQ(exchange(port, hookRequest("/hook/gemini", "X-Pelimor-Token: wrong\r\n", "{}")), forbidden);
    // Two calls: the sandboxed event and the second named one; the wrong-token request made none.
    ASSERT_EQ(waitForCalls(2).size(), 2u);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(agentProcesses, (std::vector<std::optional<ProcessIdentity>>{ProcessIdentity{2, 9, 77},
                                                                               ProcessIdentity{40, 3, 99}}));
        // Search 1 belongs to the sandboxed event; the second event needed none.
        EXPECT_EQ(searchNumbers, (std::vector<std::optional<std::uint64_t>>{1, std::nullopt}));
        EXPECT_TRUE(found.empty()) << "nothing found while the walk is held";
    }

    // The sandboxed hook tool's own answer waits for its search (the tool must still hold its
    // socket to be found), then comes.
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    // Let go, the walk finds pid 5, and only then does the held answer reach the sandboxed client.
    EXPECT_EQ(sandboxed.receiveAll(), good);
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return !found.empty(); });
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].first, 1u);
        EXPECT_EQ(found[0].second, (ProcessIdentity{5, 1, 4026531836})) << "the holder sorting last";
    }
    // Joins the searching thread, so asked can be read without a lock.
    server.reset();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].named, (ProcessIdentity{2, 9, 77}));
    EXPECT_EQ(asked[0].peerSocket, sandboxSocket);
    // The owner asked for is the effective user of this process, which made the connection.
    EXPECT_EQ(asked[0].owner, ::geteuid());
}

TEST_F(HookServerTest, ASearchStillRunningDoesNotHoldTheServerBackFromGoing) {
    HookServer::AgentSearch search;
    // Waits on a condition that is never true, so the search ends only when its stop token is
    // requested.
    search.find = [](const std::optional<ProcessIdentity> &, std::uint64_t, uid_t,
                     std::stop_token stop) -> std::optional<ProcessIdentity> {
        std::mutex m;
        std::condition_variable_any never;
        std::unique_lock lock(m);
        never.wait(lock, stop, [] { return false; });
        return std::nullopt;
    };
    const std::uint16_t port = startServer(10.0, std::move(search));
    // The answer still comes within receiveAll's 5 s although the search never finishes.
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", "{}")), good);
    ASSERT_EQ(waitForCalls(1).size(), 1u);
    server.reset(); // asks the search to stop and waits for it
}

// The session of a hook body as the application reads it, for the searches' memory.
std::optional<HookServer::AgentSearch::Session> sessionOf(AgentKind agent, std::string_view body) {
    // Date{} because only the session ID and the kind are used.
    const std::optional<HookSignal> signal = HookSignal::parse(agent, body, Date{});
    if (!signal) {
        return std::nullopt;
    }
    // The key joins the agent's raw value and the session ID with ":", so one ID under two agents
    // makes two sessions; the flag is set for an event that ends the session.
    return HookServer::AgentSearch::Session{std::string(rawValue(agent)) + ":" + signal->sessionID,
                                            signal->kind == HookSignal::Kind::sessionEnded};
}

std::string claudeEvent(const std::string &event, const std::string &session) {
    // The values are inserted as they are, so they must hold no quote or backslash.
    return R"({"hook_event_name":")" + event + R"(","session_id":")" + session + R"("})";
}

TEST_F(HookServerTest, SearchesOncePerSandboxedSessionAndAnswersItsLaterEventsAtOnce) {
    // Every search finds a new process; the test says which of them still run.
    std::atomic<int> walks{0};
    std::mutex goneMutex;
    std::set<platform::ProcessID> gone;
    HookServer::AgentSearch search;
    search.needed = [](const std::optional<ProcessIdentity> &named) { return !named; };
    search.find = [&](const std::optional<ProcessIdentity> &, std::uint64_t, uid_t,
                      std::stop_token) -> std::optional<ProcessIdentity> {
        // Walk n finds pid 1000 + n, so the steps below know which process each search found.
        return ProcessIdentity{1000 + ++walks, 7, 1};
    };
    search.session = sessionOf;
    // A process counts as running until its pid is put in gone.
    search.stillRuns = [&](const ProcessIdentity &process) {
        std::lock_guard lock(goneMutex);
        return !gone.contains(process.pid);
    };
    const std::uint16_t port = startServer(10.0, std::move(search));
    const std::string withToken = "X-Pelimor-Token: " + token + "\r\n";

    struct Step {
        const char *name;
        std::string body;
        /// The process handed on with the event, and whether a search was started for it.
        std::optional<ProcessIdentity> handedOn;
        bool searched;
        /// Processes that have ended before this event.
        std::optional<platform::ProcessID> endsBefore = std::nullopt;
    };
    const auto walkFound = [](int walk) { return ProcessIdentity{1000 + walk, 7, 1}; };
    // Traced: walk 1 finds 1001 for A, walk 2 serves B, walk 3 serves A under the second agent;
    // with 1001 gone, walk 4 finds 1004, which serves A until SessionEnd hands it on and drops it;
    // SessionStart then needs walk 5, and each body without a session needs its own, walks 6 and
    // 7. An event that starts a search is handed on without a process.
    const Step steps[] = {
        {"a session's first event is searched for", claudeEvent("PreToolUse", "A"), std::nullopt, true},
        {"its next event is not", claudeEvent("PostToolUse", "A"), walkFound(1), false},
        {"another session's first is", claudeEvent("PreToolUse", "B"), std::nullopt, true},
        {"the first session's again is not", claudeEvent("Stop", "A"), walkFound(1), false},
        {"the same session of another agent is", R"({"hook_event_name":"BeforeTool","session_id":"A"})",
         std::nullopt, true},
        {"a process that has ended is searched for again", claudeEvent("PreToolUse", "A"), std::nullopt, true,
         1001},
        {"and what was found then serves", claudeEvent("PostToolUse", "A"), walkFound(4), false},
        {"the session's end takes it", claudeEvent("SessionEnd", "A"), walkFound(4), false},
        {"and forgets it", claudeEvent("SessionStart", "A"), std::nullopt, true},
        {"a body naming no session is searched for", "{}", std::nullopt, true},
        {"every time", "{}", std::nullopt, true},
    };
    const std::string paths[] = {"/hook/claude", "/hook/gemini"};
    int searchesStarted = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE(step.name);
        if (step.endsBefore) {
            std::lock_guard lock(goneMutex);
            gone.insert(*step.endsBefore);
        }
        // Only the BeforeTool body goes to the second agent's path; all others share the first.
        const std::string &path = step.body.find("BeforeTool") != std::string::npos ? paths[1] : paths[0];
        // A held answer comes once its search has answered, and what it found has been handed on.
        EXPECT_EQ(exchange(port, hookRequest(path, withToken, step.body)), good);
        ASSERT_EQ(waitForCalls(i + 1).size(), i + 1);
        std::lock_guard lock(mutex);
        EXPECT_EQ(agentProcesses[i], step.handedOn);
        // walks matching the searches started so far shows each search walked once, and had walked
        // by the time its answer came.
        EXPECT_EQ(searchNumbers[i].has_value(), step.searched);
        searchesStarted += step.searched ? 1 : 0;
        EXPECT_EQ(walks.load(), searchesStarted);
    }
}

// Searches of sessions whose walk is held at its start until the test lets it go; walk n finds
// process `firstPid` + n.
struct HeldWalks {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    int walks = 0;

    HookServer::AgentSearch search(platform::ProcessID firstPid) {
        HookServer::AgentSearch search;
        search.needed = [](const std::optional<ProcessIdentity> &named) { return !named; };
        // Every walk counts itself under gate, then waits until the gate is open or the server
        // asks it to stop; its pid uses walks as read after that wait.
        search.find = [this, firstPid](const std::optional<ProcessIdentity> &, std::uint64_t, uid_t,
                                       std::stop_token stop) -> std::optional<ProcessIdentity> {
            std::unique_lock lock(gate);
            ++walks;
            opened.notify_all();
            opened.wait(lock, [&] { return open || stop.stop_requested(); });
            return ProcessIdentity{firstPid + walks, 7, 1};
        };
        search.session = sessionOf;
        // Every found process counts as running, so nothing is searched again for having ended.
        search.stillRuns = [](const ProcessIdentity &) { return true; };
        return search;
    }
    bool reach(int count) {
        std::unique_lock lock(gate);
        // True once count walks have begun, false if 5 s pass first.
        return opened.wait_for(lock, std::chrono::seconds(5), [&] { return walks >= count; });
    }
    void letGo(bool go) {
        std::lock_guard lock(gate);
        open = go;
        opened.notify_all();
    }
};

TEST_F(HookServerTest, AQueuedSearchFindsWhatTheOneBeforeItFoundOrIsSkippedOnceItsAnswerHasGone) {
    HeldWalks held;
    const std::uint16_t port = startServer(10.0, held.search(2000));
    const std::string withToken = "X-Pelimor-Token: " + token + "\r\n";
    using Found = std::optional<std::optional<ProcessIdentity>>;
    // Waits for the report of the given search number; Found is empty when none came, and holds an
    // empty inner value when the search reported nothing found.
    const auto foundFor = [&](std::uint64_t number) -> Found {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::any_of(found.begin(), found.end(), [&](const auto &f) { return f.first == number; });
        });
        const auto f =
            std::find_if(found.begin(), found.end(), [&](const auto &f) { return f.first == number; });
        return f == found.end() ? Found() : Found(f->second);
    };

    // A second event of a session whose first is still being searched for waits behind that search
    // and takes what it found, without a walk of its own.
    Client first(port);
    first.send(hookRequest("/hook/claude", withToken, claudeEvent("PreToolUse", "A")));
    ASSERT_TRUE(held.reach(1));
    Client second(port);
    second.send(hookRequest("/hook/claude", withToken, claudeEvent("PostToolUse", "A")));
    // Both events are handed on while the first walk is still parked.
    ASSERT_EQ(waitForCalls(2).size(), 2u);
    held.letGo(true);
    EXPECT_EQ(first.receiveAll(), good);
    EXPECT_EQ(second.receiveAll(), good);
    EXPECT_EQ(foundFor(1), Found(ProcessIdentity{2001, 7, 1}));
    // Search 2 reports what search 1 found, pid 2001, without a walk of its own.
    EXPECT_EQ(foundFor(2), Found(ProcessIdentity{2001, 7, 1}));

    // A search still queued when its event's answer went (the wait for it is bounded) would look for
    // a hook tool that has ended: it is skipped, and says it found nothing.
    held.letGo(false);
    Client third(port);
    third.send(hookRequest("/hook/claude", withToken, claudeEvent("PreToolUse", "B")));
    // Walk 2 is B's; C's search, number 4, queues behind it.
    ASSERT_TRUE(held.reach(2));
    Client fourth(port);
    fourth.send(hookRequest("/hook/claude", withToken, claudeEvent("PreToolUse", "C")));
    EXPECT_EQ(fourth.receiveAll(), good) << "answered once its wait is over";
    held.letGo(true);
    EXPECT_EQ(third.receiveAll(), good);
    // B's walk was the second, so it finds 2000 + 2.
    EXPECT_EQ(foundFor(3), Found(ProcessIdentity{2002, 7, 1}));
    EXPECT_EQ(foundFor(4), Found(std::optional<ProcessIdentity>())) << "skipped, and said";
    server.reset();
    // Two walks in all: neither the queued A search nor C's skipped one walked.
    EXPECT_EQ(held.walks, 2);
}

TEST_F(HookServerTest, SessionsInUseStayRememberedAndOneNotFoundIsNotSearchedAtEachEvent) {
    // Every search finds a new process, but those of the sessions named "lost…", which it never finds.
    std::atomic<int> walks{0};
    HookServer::AgentSearch search;
    search.needed = [](const std::optional<ProcessIdentity> &named) { return !named; };
    search.find = [&](const std::optional<ProcessIdentity> &, std::uint64_t, uid_t,
                      std::stop_token) -> std::optional<ProcessIdentity> {
        return ProcessIdentity{1000 + ++walks, 7, 1};
    };
    search.session = [](AgentKind agent, std::string_view body) {
        std::optional<HookServer::AgentSearch::Session> session = sessionOf(agent, body);
        return session;
    };
    search.stillRuns = [](const ProcessIdentity &) { return true; };
    // While finding is false, each walk is counted and finds nothing, which the "lost" session
    // below relies on.
    std::atomic<bool> finding{true};
    // The first find is copied out before search.find is replaced, and the wrapper calls that
    // copy.
    const auto find = search.find;
    search.find = [&, find](const std::optional<ProcessIdentity> &named, std::uint64_t socket, uid_t owner,
                            std::stop_token stop) -> std::optional<ProcessIdentity> {
        if (!finding) {
            ++walks;
            return std::nullopt;
        }
        return find(named, socket, owner, stop);
    };
    const std::uint16_t port = startServer(10.0, std::move(search));
    const std::string withToken = "X-Pelimor-Token: " + token + "\r\n";

    // An agent cycling through 100 sessions, twice: each is searched for once.
    constexpr int sessions = 100;
    std::size_t events = 0;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < sessions; ++i) {
            ASSERT_EQ(exchange(port, hookRequest("/hook/claude", withToken,
                                                 claudeEvent("PostToolUse", "S" + std::to_string(i)))),
                      good);
            ++events;
        }
    }
    ASSERT_EQ(waitForCalls(events).size(), events);
    // 200 events over 100 sessions with one walk each: every session was still remembered in the
    // second round.
    EXPECT_EQ(walks.load(), sessions) << "a session in use was forgotten";

    // A session whose search found nothing is not searched for again at each of its events.
    finding = false;
    const int before = walks.load();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(exchange(port, hookRequest("/hook/claude", withToken, claudeEvent("PreToolUse", "lost"))),
                  good);
        ++events;
    }
    ASSERT_EQ(waitForCalls(events).size(), events);
    // Five events of "lost" made one walk between them.
    EXPECT_EQ(walks.load() - before, 1);
    std::lock_guard lock(mutex);
    // Of the last five calls, only one started a search.
    EXPECT_EQ(std::count_if(searchNumbers.end() - 5, searchNumbers.end(),
                            [](const auto &number) { return number.has_value(); }),
              1);
}

TEST_F(HookServerTest, AnEndArrivingWhileItsSessionsFirstSearchRunsIsNotUndoneByThatSearch) {
    HeldWalks held;
    const std::uint16_t port = startServer(10.0, held.search(3000));
    const std::string withToken = "X-Pelimor-Token: " + token + "\r\n";

    Client first(port);
    first.send(hookRequest("/hook/claude", withToken, claudeEvent("PreToolUse", "A")));
    ASSERT_TRUE(held.reach(1));
    Client end(port);
    // The end of session A arrives while A's first walk is still parked.
    end.send(hookRequest("/hook/claude", withToken, claudeEvent("SessionEnd", "A")));
    ASSERT_EQ(waitForCalls(2).size(), 2u);
    // The walk finishes only now, after the end has been handed on.
    held.letGo(true);
    EXPECT_EQ(first.receiveAll(), good);
    EXPECT_EQ(end.receiveAll(), good);

    // The session that ended is not served by what its search found after the end: a session opened
    // again under its identifier is searched for afresh.
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", withToken, claudeEvent("SessionStart", "A"))), good);
    ASSERT_EQ(waitForCalls(3).size(), 3u);
    std::lock_guard lock(mutex);
    // The reopened session is handed on with no process and starts a new search: walk 1's late
    // result was not kept for A.
    EXPECT_EQ(agentProcesses[2], std::nullopt);
    EXPECT_TRUE(searchNumbers[2].has_value());
}

TEST_F(HookServerTest, AWalkStopsOnceTheAnswerItWasHeldForHasGone) {
    // The walk never finds the hook tool; it ends only when asked to.
    std::mutex m;
    std::condition_variable_any stopped;
    bool walkEnded = false;
    HookServer::AgentSearch search;
    search.find = [&](const std::optional<ProcessIdentity> &, std::uint64_t, uid_t,
                      std::stop_token stop) -> std::optional<ProcessIdentity> {
        std::unique_lock lock(m);
        // Waits on a condition that is never true until the stop token is requested, so the walk
        // ends only when the server asks.
        stopped.wait(lock, stop, [] { return false; });
        walkEnded = true;
        stopped.notify_all();
        return std::nullopt;
    };
    const std::uint16_t port = startServer(10.0, std::move(search));
    // The answer goes once the hold is over, and with it the hook tool the walk looks for.
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", "{}")), good);
    std::unique_lock lock(m);
    // The stop must come once the answer has gone, well before server.reset in TearDown.
    EXPECT_TRUE(stopped.wait_for(lock, std::chrono::seconds(5), [&] { return walkEnded; }))
        << "the walk went on for a hook tool that had its answer";
    lock.unlock(); // a walk still going ends when the server goes, and needs the lock for that
}

// The descriptors this process has open now.
std::set<int> openDescriptors() {
    std::set<int> open;
    // Every descriptor number below 4096 for which F_GETFD succeeds counts as open; any above that
    // is not seen.
    for (int fd = 0; fd < 4096; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            open.insert(fd);
        }
    }
    return open;
}

TEST_F(HookServerTest, NoDescriptorReachesAChildProcessAndNoneOutlivesTheServer) {
    // Taken before the server starts, so any descriptor the server or its walk opens is new
    // against it.
    const std::set<int> before = openDescriptors();
    std::vector<int> inheritable; // seen on the searching thread while the walk runs
    HookServer::AgentSearch search;
    search.find = [&](const std::optional<ProcessIdentity> &, std::uint64_t peerSocket, uid_t owner,
                      std::stop_token) -> std::optional<ProcessIdentity> {
        // The real walk of /proc, which finds this process holding the client's socket.
        bool looked = false;
        // SocketHolders with no root walks the system's /proc; the test's client holds the peer
        // socket, so the walk should find this process.
        const std::vector<pid_t> holders = platform::SocketHolders().find(
            {.inodes = {peerSocket}, .owner = owner, .most = 1, .cancelled = [&] {
                 // Looked at once, on the walk's first cancelled call, while the server's sockets
                 // and the walk's descriptors are open; a new descriptor without FD_CLOEXEC would
                 // pass into a program started then.
                 if (!looked) {
                     looked = true;
                     for (const int fd : openDescriptors()) {
                         if (!before.contains(fd) && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
                             inheritable.push_back(fd);
                         }
                     }
                 }
                 // Never cancels, so the walk runs to its end.
                 return false;
             }});
        if (holders.empty()) {
            return std::nullopt;
        }
        return ProcessIdentity{holders.front(), 1, 1};
    };
    const std::uint16_t port = startServer(10.0, std::move(search));
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", "{}")), good);
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return !found.empty(); });
        ASSERT_EQ(found.size(), 1u);
        ASSERT_TRUE(found[0].second);
        // The pid found is this process, holder of the client end.
        EXPECT_EQ(found[0].second->pid, ::getpid());
    }
    // The listening socket, the reactor's own descriptors, the socket table's and the walk's: every
    // one is closed when a program is started, which would otherwise hold the port bound after
    // Pelimor quits.
    for (const int fd : openDescriptors()) {
        if (!before.contains(fd) && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
            inheritable.push_back(fd);
        }
    }
    server.reset();
    // No inheritable descriptor was seen at either check.
    EXPECT_EQ(inheritable, std::vector<int>{});
    // After reset every descriptor the server opened is closed again.
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(HookServerTest, QuitsWhileSandboxedEventsAndTheirSearchesKeepComing) {
    const std::string request =
        hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", claudeEvent("PreToolUse", "S"));
    // Twenty rounds, each with a new server, to give shutdown many chances to meet an event
    // midway.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        HookServer::AgentSearch search;
        // Every event needs a search, and none is remembered: the searcher is started, fed and
        // stopped while the listener takes new events.
        search.find = [](const std::optional<ProcessIdentity> &, std::uint64_t, uid_t,
                         std::stop_token) -> std::optional<ProcessIdentity> { return std::nullopt; };
        const std::uint16_t port = startServer(10.0, std::move(search));
        std::atomic<bool> streaming{true};
        std::vector<std::thread> senders;
        for (int s = 0; s < 8; ++s) {
            // Eight senders loop on fresh connections; receiveAll(1000) bounds each wait for an
            // answer, so a sender soon sees streaming turn false.
            senders.emplace_back([&] {
                while (streaming) {
                    Client client(port);
                    client.send(request);
                    client.receiveAll(1000);
                }
            });
        }
        const std::size_t before = waitForCalls(0).size();
        // Waits for up to four more calls so the server is busy, and asks only that at least one
        // came.
        EXPECT_GT(waitForCalls(before + 4).size(), before);
        server.reset(); // the listener's thread and the searcher end, with events still arriving
        // Set only after reset, so connections keep arriving while the server shuts down.
        streaming = false;
        for (std::thread &sender : senders) {
            sender.join();
        }
    }
}

TEST_F(HookServerTest, ProvesToTheSelfTestThatItHoldsTheTokenWithoutSendingIt) {
    const std::uint16_t port = startServer();
    // A nonce of 64 characters; one more character makes a nonce of another form, answered without
    // proof.
    const std::string nonce(64, 'e');
    // The proof is HookToken::checkProof of the token and the nonce, sent in its own header on the
    // 404 for /check.
    const std::string proven =
        "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
        "Connection: close\r\nX-Pelimor-Proof: " +
        HookToken::checkProof(token, nonce) + "\r\n\r\n{}";
    struct Case {
        const char *name;
        std::string headers;
        std::string response;
    };
    const Case cases[] = {
        {"the token and a nonce", "X-Pelimor-Token: " + token + "\r\nX-Pelimor-Check: " + nonce + "\r\n",
         proven},
        {"no nonce", "X-Pelimor-Token: " + token + "\r\n", notFound},
        {"a nonce of another form", "X-Pelimor-Token: " + token + "\r\nX-Pelimor-Check: " + nonce + "0\r\n",
         notFound},
        {"a wrong token", "X-Pelimor-Token: nope\r\nX-Pelimor-Check: " + nonce + "\r\n", forbidden},
        {"no token", "X-Pelimor-Check: " + nonce + "\r\n", forbidden},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> answer = exchange(port, hookRequest("/check", c.headers, ""));
        EXPECT_EQ(answer, c.response);
        // value_or("") lets a missing answer pass this check; the equality above has already
        // failed it.
        EXPECT_EQ(answer.value_or("").find(token), std::string::npos);
    }
}

TEST_F(HookServerTest, AnswersOnceWhenTheLastBodyByteArrives) {
    const std::uint16_t port = startServer();
    std::string body = "{\"a\":\"";
    // The body holds a NUL, a 0xff byte and a blank line, so its end must be found by
    // Content-Length alone; the count in the string constructor keeps the NUL.
    body += std::string(200000, 'x') + std::string("\0\xff\r\n\r\n", 7) + "\"}";
    const std::string request = hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", body);
    // Everything before the body: request line, token header, length line and blank line.
    const std::size_t headLength = request.size() - body.size();

    // Cut inside the blank line that ends the head, then just before the last body byte.
    Client client(port);
    // The head short of its last two bytes, so the blank line that ends it is cut in half.
    client.send(request.substr(0, headLength - 2));
    EXPECT_TRUE(client.quietFor(50));
    // The head's last two bytes and all but the last body byte: body.size() + 1 bytes from
    // headLength - 2.
    client.send(request.substr(headLength - 2, body.size() + 1));
    EXPECT_TRUE(client.quietFor(50));
    // The last body byte with extra bytes after it, which must neither enter the body nor hold
    // back the answer.
    client.send(request.substr(request.size() - 1) + "trailing bytes, ignored");
    EXPECT_EQ(client.receiveAll(), good);
    const auto received = waitForCalls(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, AgentKind::claude);
    EXPECT_EQ(received[0].second, body);
}

TEST_F(HookServerTest, TakesABodySentByteByByteAfterALargeHead) {
    const std::uint16_t port = startServer();
    std::string headers = "X-Pelimor-Token: " + token + "\r\n";
    // The token line, maxHeaderLines - 2 fillers of 5000 bytes each and the Content-Length line
    // make a head of exactly maxHeaderLines lines.
    for (std::size_t i = 2; i < HTTPRequest::maxHeaderLines; ++i) {
        headers += "X-Filler-" + std::to_string(i) + ": " + std::string(5000, 'f') + "\r\n";
    }
    const std::string body = R"({"hook_event_name":"PostToolUse","session_id":"s","cwd":"/tmp"})";
    const std::string request = hookRequest("/hook/claude", headers, body);
    const std::size_t headLength = request.size() - body.size();

    Client client(port);
    const int noDelay = 1;
    ::setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    client.send(request.substr(0, headLength));
    for (std::size_t i = headLength; i < request.size(); ++i) {
        client.send(request.substr(i, 1));
    }
    EXPECT_EQ(client.receiveAll(), good);
    const auto received = waitForCalls(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].second, body);
}

TEST_F(HookServerTest, AnswersAHeadOfAHundredLinesButNotOfMore) {
    const std::uint16_t port = startServer();
    // The token and Content-Length lines count as two of them.
    const auto withLines = [](std::size_t count, const std::string &body) {
        // Token line, count - 2 fillers and the length line: count lines in all.
        std::string headers = "X-Pelimor-Token: " + token + "\r\n";
        for (std::size_t i = 2; i < count; ++i) {
            headers += "X-Filler-" + std::to_string(i) + ": f\r\n";
        }
        return hookRequest("/hook/claude", headers, body);
    };
    Client refused(port);
    refused.send(withLines(HTTPRequest::maxHeaderLines + 1, "refused"));
    // Half-closed so the server sees the end; the refused head is closed with nothing sent back.
    refused.finishSending();
    EXPECT_EQ(refused.receiveAll(), "");
    EXPECT_EQ(exchange(port, withLines(HTTPRequest::maxHeaderLines, "accepted")), good);
    const std::vector<std::pair<AgentKind, std::string>> expected = {{AgentKind::claude, "accepted"}};
    EXPECT_EQ(waitForCalls(1), expected);
}

TEST_F(HookServerTest, TakesABodyOfExactlyTheLimit) {
    const std::uint16_t port = startServer();
    // Exactly maxBody bytes, the largest body accepted.
    const std::string body(HookServer::maxBody, 'b');
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", body)), good);
    const auto received = waitForCalls(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].second.size(), HookServer::maxBody);
}

TEST_F(HookServerTest, NeverAnswersAnInvalidOrIncompleteRequest) {
    const std::uint16_t port = startServer();
    const std::string head = "POST /hook/claude HTTP/1.1\r\nX-Pelimor-Token: " + token + "\r\n";
    struct Case {
        const char *name;
        std::string request;
    };
    const Case cases[] = {
        {"length not a number", head + "Content-Length: ten\r\n\r\n0123456789"},
        {"negative length", head + "Content-Length: -1\r\n\r\n"},
        {"length above the limit", head + "Content-Length: 1048577\r\n\r\nx"},
        {"length overflowing", head + "Content-Length: 99999999999999999999999\r\n\r\n"},
        {"length with trailing text", head + "Content-Length: 2x\r\n\r\n{}"},
        {"body shorter than announced", head + "Content-Length: 10\r\n\r\n{}"},
        {"no blank line", head + "Content-Length: 2\r\n{}"},
        {"no path", "POST\r\nX-Pelimor-Token: " + token + "\r\n\r\n"},
        {"head not UTF-8", "POST /hook/claude HTTP/1.1\r\nX-Pelimor-Token: \xc3\x28\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port);
        client.send(c.request);
        // Each request is invalid or lacks bytes that will never come; after the half-close, an
        // empty answer means the server closed without replying.
        client.finishSending();
        EXPECT_EQ(client.receiveAll(), "");
    }
    // More than the limit without a complete request: closed without waiting for the client.
    Client flood(port);
    // The head never ends and runs past maxBody; with no half-close here, the close comes from the
    // size alone.
    flood.send("POST /hook/claude HTTP/1.1\r\nX-Junk: " + std::string(HookServer::maxBody, 'j'));
    EXPECT_EQ(flood.receiveAll(), "");
    // waitForCalls(0) returns at once; it shows no row reached the handler.
    EXPECT_TRUE(waitForCalls(0).empty());
}

TEST_F(HookServerTest, DropsTheConnectionBeyondThirtyTwoAndServesAgainWhenOneFinishes) {
    const std::uint16_t port = startServer();
    std::vector<std::unique_ptr<Client>> open;
    // Fills every connection slot with a connection that sends nothing.
    for (std::size_t i = 0; i < HookServer::maxConnections; ++i) {
        open.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(open.back()->connected);
    }
    Client extra(port);
    extra.send(hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", "{}"));
    // One over the slots: closed with no answer though its request is valid.
    EXPECT_EQ(extra.receiveAll(), "");

    // A held connection, once given a request, is served; its close frees a slot.
    open.front()->send(hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", "{}"));
    EXPECT_EQ(open.front()->receiveAll(), good);
    // A new connection is served in the freed slot.
    EXPECT_EQ(exchange(port, hookRequest("/hook/codex", "X-Pelimor-Token: " + token + "\r\n", "{}")), good);
}

// Run as another user: opens `count` connections to `port` at once and holds them all, sends the
// request on each, and tells how each ended within 5 s (well inside the listener's 10 s deadline).
constexpr const char *otherUsersClients = R"(
import socket, sys
port, request, count = int(sys.argv[1]), sys.argv[2].encode(), int(sys.argv[3])
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
ended = {"closed": 0, "answered": 0, "open": 0}
for connection in held:
    connection.settimeout(5)
    try:
        connection.sendall(request)
        ended["answered" if connection.recv(65536) else "closed"] += 1
    except TimeoutError:
        ended["open"] += 1
    except OSError:
        ended["closed"] += 1
print(f"{ended['closed']} closed, {ended['answered']} answered, {ended['open']} open", flush=True)
sys.stdin.read()
)";

TEST_F(HookServerTest, ClosesAnotherUsersClientsAtOnceAndServesTheOwnersMeanwhile) {
    // Skipped where no program can be run as another user.
    if (const auto reason = pelimor::testing::OtherUserProgram::unavailable()) {
        GTEST_SKIP() << *reason;
    }
    const std::uint16_t port = startServer();
    const std::string withToken = "X-Pelimor-Token: " + token + "\r\n";
    // More than the listener's slots, each with a request that would pass had the owner sent it.
    const std::size_t count = HookServer::maxConnections + 8;
    pelimor::testing::OtherUserProgram other(otherUsersClients,
                                             {std::to_string(port),
                                              hookRequest("/hook/claude", withToken, R"({"from":"nobody"})"),
                                              std::to_string(count)});
    // Every one is closed, none answered and none left open within 5 s, though each carried the
    // right token.
    EXPECT_EQ(other.readLine(), std::to_string(count) + " closed, 0 answered, 0 open");

    // The other user still holds every one of its connections.
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", withToken, R"({"from":"owner"})")), good);
    // The owner is served while the other user still holds its connections, and only the owner's
    // body reaches the handler.
    EXPECT_EQ(waitForCalls(1),
              (std::vector<std::pair<AgentKind, std::string>>{{AgentKind::claude, R"({"from":"owner"})"}}));
}

TEST_F(HookServerTest, ClosesAConnectionAtItsDeadline) {
    // A deadline of 0.2 s, far inside receiveAll's 5 s.
    const std::uint16_t port = startServer(0.2);
    Client idle(port);
    Client partial(port);
    partial.send("POST /hook/claude HTTP/1.1\r\nContent-Length: 5\r\n\r\n{");
    // Both the idle connection and the one with an incomplete body are closed with nothing sent.
    EXPECT_EQ(idle.receiveAll(), "");
    EXPECT_EQ(partial.receiveAll(), "");
}

TEST_F(HookServerTest, AnEventIsServedBehindBodiesNestedAsDeepAsTheyFit) {
    // As the application does: every body is read into a signal on the listener's thread, so what
    // one body costs there, every later event waits for.
    std::vector<std::string> sessions;
    // Built here instead of through startServer, so the handler can parse each body into a signal
    // on the listener's thread.
    server = std::make_unique<HookServer>(
        0, [this](const std::string &message) { failures.push_back(message); },
        [&](AgentKind agent, std::string body, std::optional<ProcessIdentity>) {
            const std::optional<HookSignal> signal = HookSignal::parse(agent, body, Date{});
            std::lock_guard lock(mutex);
            sessions.push_back(signal ? signal->sessionID : "none");
            changed.notify_all();
        });
    server->start(tokenFile);
    const std::uint16_t port = server->waitUntilListening(5).value_or(0);
    ASSERT_NE(port, 0);

    // Half the room left after 512 bytes kept for the rest of the object; with a maxBody of
    // 1048576 that is 524032 levels, 1048064 bytes of brackets.
    const std::size_t levels = (HookServer::maxBody - 512) / 2;
    const std::string deep = R"({"hook_event_name":"PreToolUse","session_id":"deep","x":)" +
                             std::string(levels, '[') + std::string(levels, ']') + "}";
    ASSERT_LE(deep.size(), HookServer::maxBody);
    const std::string tokenHeader = "X-Pelimor-Token: " + token + "\r\n";
    // Each hostile request is held back by its last byte, then all are completed at once, so that
    // every one of them is read into a signal before the agent's event is reached.
    const std::string request = hookRequest("/hook/claude", tokenHeader, deep);
    std::vector<std::unique_ptr<Client>> hostile;
    for (int i = 0; i < 16; ++i) {
        hostile.push_back(std::make_unique<Client>(port));
        // All but the last byte, so no deep body is complete yet.
        hostile.back()->send(std::string_view(request).substr(0, request.size() - 1));
    }
    for (const auto &client : hostile) {
        // The last bytes go out back to back, so all sixteen bodies complete together ahead of the
        // agent's event.
        client->send(std::string_view(request).substr(request.size() - 1));
    }
    // The agent's event is answered, and it reaches the handler.
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", tokenHeader,
                                         R"({"hook_event_name":"PreToolUse","session_id":"agent"})")),
              good);
    for (const auto &client : hostile) {
        // Each deep body is still answered with 200.
        EXPECT_EQ(client->receiveAll(), good);
    }
    std::unique_lock lock(mutex);
    // 17 handled bodies: the sixteen deep ones and the agent's.
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return sessions.size() >= 17; });
    // Sorted because the order between connections is not fixed; "agent" sorts before "none".
    std::sort(sessions.begin(), sessions.end());
    // The hostile bodies were refused unread.
    std::vector<std::string> expected(17, "none");
    expected.front() = "agent";
    EXPECT_EQ(sessions, expected);
}

// The failure a listener on `port` reports.
std::optional<std::string> failureOnTakenPort(std::uint16_t port, const fs::path &tokenFile) {
    std::mutex m;
    std::condition_variable reported;
    std::optional<std::string> failure;
    // A second server on the given port, with a handler never reached; its failure callback stores
    // the message and wakes the wait below.
    HookServer taken(
        port,
        [&](const std::string &message) {
            std::lock_guard lock(m);
            failure = message;
            reported.notify_all();
        },
        [](AgentKind, std::string, auto) {});
    taken.start(tokenFile);
    std::unique_lock lock(m);
    // Waits up to 5 s; nullopt is returned if nothing was reported.
    reported.wait_for(lock, std::chrono::seconds(5), [&] { return failure.has_value(); });
    // A server that failed to bind reports no listening port.
    EXPECT_EQ(taken.listeningPort(), std::nullopt);
    return failure;
}

TEST_F(HookServerTest, CallsThePortsHolderAnotherCopyOnlyWhenItRunsThisProgram) {
    // Held by this very program: a socket of the test process, listening or connected.
    std::uint16_t ownPort = 0;
    // A listening socket of this process, on a port the helper picks and writes into ownPort.
    const int holder = pelimor::testing::listenOnLoopback(ownPort);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(failureOnTakenPort(ownPort, tokenFile),
              "Another copy of Pelimor is using the agent connection, so agent events can't reach this one. "
              "Quit the other copy and this one picks up on its own.");
    ::close(holder);

    // Held by another program: the port of an outgoing connection that python has open.
    std::uint16_t listened = 0;
    const int listener = pelimor::testing::listenOnLoopback(listened);
    ASSERT_GE(listener, 0);
    // python connects to the listener, prints the local port of its outgoing connection, then
    // reads stdin so the port stays held.
    const std::string script = "import socket, sys\n"
                               "c = socket.create_connection(('127.0.0.1', " +
                               std::to_string(listened) +
                               "))\n"
                               "print(c.getsockname()[1], flush=True)\n"
                               "sys.stdin.read()\n";
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps both pipes out of the child except where dup2 places them; the copies made
    // on 0 and 1 do not close on exec.
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const char *argv[] = {"/usr/bin/python3", "-c", script.c_str(), nullptr};
    pid_t python = -1;
    ASSERT_EQ(posix_spawn(&python, argv[0], &actions, nullptr, const_cast<char **>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    std::string line;
    char c = 0;
    // Reads one byte at a time up to the newline: the port python printed.
    while (::read(fromChild[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ASSERT_FALSE(line.empty()) << "python did not connect";
    const int heldPort = std::stoi(line);
    // The message names the port as python printed it.
    EXPECT_EQ(failureOnTakenPort(static_cast<std::uint16_t>(heldPort), tokenFile),
              "Another program is using port " + line +
                  ", so agent events can't reach Pelimor. Pelimor picks up on its own once the port is free; "
                  "to use another port, set PELIMOR_HOOK_PORT alike for Pelimor and the agents.");
    ::close(toChild[1]); // python reads its input to the end and leaves
    ::close(fromChild[0]);
    ::waitpid(python, nullptr, 0);
    ::close(listener);
}

TEST_F(HookServerTest, CreatesAMissingTokenFileAndListensWithIt) {
    // A folder that does not exist yet, so start must create it and a fresh token in it.
    tokenFile = folder / "Pelimor" / "hook-token";
    const std::uint16_t port = startServer();
    const std::optional<std::string> created = HookToken::read(tokenFile);
    ASSERT_TRUE(created);
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", "X-Pelimor-Token: " + *created + "\r\n", "{}")),
              good);
    // The fixture's own token, written elsewhere, does not pass.
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", "{}")),
              forbidden);
}

TEST_F(HookServerTest, ThrowsTheTokenFilesErrorAndDoesNotListen) {
    fs::remove(tokenFile);
    // A regular file where the token file's folder would be, so creating the token file fails.
    std::ofstream(folder / "file") << "x";
    // No failure callback; this failure comes as an exception from start.
    HookServer server(0, nullptr, [](AgentKind, std::string, auto) {});
    try {
        server.start(folder / "file" / "hook-token");
        FAIL() << "start did not throw";
    } catch (const std::exception &error) {
        EXPECT_TRUE(HookServer::describe(error).starts_with("Hook listener failed: "))
            << HookServer::describe(error);
    }
    // A server whose start threw never listens.
    EXPECT_EQ(server.waitUntilListening(0.1), std::nullopt);
}

TEST_F(HookServerTest, StopClosesTheListenerButFinishesAcceptedConnections) {
    std::atomic<bool> ready{false};
    server = std::make_unique<HookServer>(0, nullptr, [](AgentKind, std::string, auto) {});
    // Set before start, so no ready signal can be missed.
    server->onReady = [&] { ready = true; };
    server->start(tokenFile);
    const std::uint16_t port = server->waitUntilListening(5).value_or(0);
    Client accepted(port);
    ASSERT_TRUE(accepted.connected);
    // Connections are accepted in the order they arrive, so once a later one has been answered this
    // one has been accepted too.
    EXPECT_EQ(exchange(port, hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", "{}")), good);
    EXPECT_TRUE(ready); // called before the first connection was accepted
    // stop closes the listening socket; the connection already accepted stays open.
    server->stop();
    EXPECT_EQ(server->listeningPort(), std::nullopt);
    accepted.send(hookRequest("/hook/claude", "X-Pelimor-Token: " + token + "\r\n", "{}"));
    // The accepted connection is still read and answered after stop.
    EXPECT_EQ(accepted.receiveAll(), good);
}

TEST(HookServerDescribe, NamesAnotherCopyOnlyWhenItIsOne) {
    // Without the holder known, a port in use is not blamed on another copy.
    EXPECT_EQ(HookServer::describe(std::make_error_code(std::errc::address_in_use)),
              "Another program is using the agent connection's port, so agent events can't reach Pelimor. "
              "Pelimor picks up on its own once the port is free; to use another port, set PELIMOR_HOOK_PORT "
              "alike for Pelimor and the agents.");
    // With the holder known to be this program, the message names another copy.
    EXPECT_TRUE(HookServer::describePortInUse(47823, true).starts_with("Another copy of Pelimor"));
    EXPECT_EQ(HookServer::describe(std::make_error_code(std::errc::permission_denied)),
              "Hook listener failed: Permission denied");
    // Any other exception's text follows the same prefix.
    EXPECT_EQ(HookServer::describe(std::runtime_error("disk full")), "Hook listener failed: disk full");
}

} // namespace
