// The application's listener finding a sandboxed agent from its connection, on a /proc and a process
// table of the test's: the hook tool's socket held by a process of the fixture, the agent above it.

#include "PelimorApp/HookServerListener.h"
#include "PelimorCore/HookToken.h"
#include "platform/proc/FakeProcessTable.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace pelimor;
using pelimor::testing::freeLoopbackPort;
using pelimor::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Given to the listener as its own namespace, so the agents it finds carry it.
constexpr std::uint64_t ownNamespace = 4026531836;
constexpr platform::ProcessID agentPid = 5002;
constexpr platform::ProcessID hookToolPid = 5003;

// The agent at `agentPid`, started at `startTicks`, with the hook tool below it.
void placeAgent(platform::FakeProcessTable &table, std::uint64_t startTicks) {
    table.add(agentPid, 1, "/usr/bin/claude");
    table.processes[agentPid].status->startTicks = startTicks;
    table.add(hookToolPid, agentPid, "/usr/bin/pelimor-hook");
    table.processes[hookToolPid].status->startTicks = startTicks + 10;
}

// One hook request of session "A" from a connection that the fixture's hook tool holds; the answer.
std::string postFromHookTool(std::uint16_t port, const fs::path &proc, const std::string &token,
                             const std::string &event) {
    // On any failure along the way the answer stays empty, and the caller's check for 200 OK
    // fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    struct stat socket {};
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::fstat(fd, &socket) == 0) {
        const fs::path descriptors = proc / std::to_string(hookToolPid) / "fd";
        // Emptied first, so the hook tool appears to hold only this connection's socket, as
        // descriptor 3, in the form Linux uses for socket links.
        fs::remove_all(descriptors);
        fs::create_directories(descriptors);
        fs::create_symlink("socket:[" + std::to_string(socket.st_ino) + "]", descriptors / "3");
        const std::string body = R"({"hook_event_name":")" + event + R"(","session_id":"A"})";
        const std::string request =
            "POST /hook/claude HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pelimor-Token: " + token +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL makes a peer that has already closed an error here, not a SIGPIPE.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[512];
            pollfd p{fd, POLLIN, 0};
            // Reads until the listener closes, fails, or stays silent for 5 s.
            while (::poll(&p, 1, 5000) > 0) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return answer;
}

TEST(HookServerListenerSearch, AnAgentWhoseIdentifierWentToAnotherProcessIsSearchedForAgain) {
    TempFolder folder;
    const fs::path proc = folder.path() / "proc";
    fs::create_directories(proc);
    // In the format of the real file, whose last field is the pid created most recently; here that
    // field is the hook tool's pid.
    std::ofstream(proc / "loadavg") << "0.10 0.20 0.30 2/311 " << hookToolPid << "\n";
    // The listener gets two tables, one for searching and one for recalling; both always hold the
    // same fixture, so they agree.
    auto searchTable = std::make_unique<platform::FakeProcessTable>();
    auto recallTable = std::make_unique<platform::FakeProcessTable>();
    platform::FakeProcessTable &searched = *searchTable, &recalled = *recallTable;
    placeAgent(searched, 700);
    placeAgent(recalled, 700);

    const std::uint16_t port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    HookServerListener listener(port, nullptr, [](AgentKind, std::string, std::optional<ProcessIdentity>) {},
                                {std::move(searchTable), std::move(recallTable), proc,
                                 [](platform::ProcessID) { return false; }, ownNamespace});
    std::mutex m;
    std::condition_variable changed;
    bool ready = false;
    struct Event {
        std::optional<ProcessIdentity> handedOn;
        std::optional<std::uint64_t> search;
    };
    std::vector<Event> events;
    std::vector<std::optional<ProcessIdentity>> found;
    listener.onReady = [&] {
        std::lock_guard lock(m);
        ready = true;
        changed.notify_all();
    };
    listener.tracedHandler = [&](AgentKind, std::string, std::optional<ProcessIdentity> process,
                                 std::optional<std::uint64_t> search) {
        std::lock_guard lock(m);
        events.push_back({process, search});
        changed.notify_all();
    };
    listener.onAgentFound = [&](std::uint64_t, std::optional<ProcessIdentity> agent) {
        std::lock_guard lock(m);
        found.push_back(agent);
        changed.notify_all();
    };
    const fs::path tokenFile = folder.path() / "hook-token";
    listener.start(tokenFile);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ready; }));
    }
    const std::string token = HookToken::read(tokenFile).value_or("");
    // Posts one event and waits for the listener's count-th event; on a timeout it returns an
    // empty Event, which fails the checks that follow.
    const auto post = [&](const std::string &event, std::size_t count) {
        EXPECT_NE(postFromHookTool(port, proc, token, event).find("200 OK"), std::string::npos);
        std::unique_lock lock(m);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; }));
        return events.size() >= count ? events[count - 1] : Event{};
    };

    const ProcessIdentity first{agentPid, 700, ownNamespace};
    // The first event names no process itself and starts a search.
    Event event = post("PreToolUse", 1);
    EXPECT_FALSE(event.handedOn);
    EXPECT_TRUE(event.search);
    {
        std::lock_guard lock(m);
        // The answer to the hook tool already waited for the search, so its result is recorded by
        // now.
        ASSERT_EQ(found, (std::vector<std::optional<ProcessIdentity>>{first}));
    }
    event = post("PostToolUse", 2);
    // The second event of the session is handed on with the agent the first one's search found,
    // and starts no search.
    EXPECT_EQ(event.handedOn, first) << "the session's later event goes on with what was found";
    EXPECT_FALSE(event.search);

    // The agent ended and its identifier went to another agent process: the same pid, another start.
    placeAgent(searched, 900);
    placeAgent(recalled, 900);
    event = post("PostToolUse", 3);
    EXPECT_NE(event.handedOn, first) << "served by the process that had the identifier before";
    // The mismatch starts a new search, and that search finds the agent with start 900.
    EXPECT_TRUE(event.search);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return found.size() >= 2; }));
        EXPECT_EQ(found.back(), (ProcessIdentity{agentPid, 900, ownNamespace}));
    }
    listener.stop();
}

} // namespace
