// The built pelimor-hook against a real listener: what an agent's hook runner starts, what arrives.

#include "PelimorCore/HookServer.h"
#include "PelimorCore/HookSignal.h"

#include "platform/fs/AtomicFile.h"
#include "platform/proc/ProcessLiveness.h"
#include "platform/proc/ProcessTable.h"
#include "tests/support/FreePort.h"
#include "tests/support/OtherUserProgram.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace pelimor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Far beyond the tool's own deadlines (2.5 s for standard input, 1.5 s for the request) even on a
// loaded machine with sanitizers: only a tool that hangs takes this long, and it is stopped then.
// How long a run takes is measured by the benchmark, not here.
constexpr auto hangLimit = 30s;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    std::chrono::steady_clock::duration took{};
    /// The process started: the tool, or the launcher.
    pid_t pid = -1;
};

// Starts the tool with `arguments`, `input` on a pipe that is closed after it (so an empty input is
// standard input at its end), and the environment with "PELIMOR_HOOK_PORT" set to `portValue` and
// `dataHome` put in. A tool still running after `hangLimit` is killed. A `launcher` (a program and
// its arguments) is started in its place with the tool's path and arguments after its own.
ToolRun runToolWithPortValue(const std::vector<std::string> &arguments, const std::string &input,
                             const std::string &portValue, const fs::path &dataHome,
                             const std::vector<std::string> &launcher = {}) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with("PELIMOR_HOOK_PORT=") && !text.starts_with("XDG_DATA_HOME=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back("PELIMOR_HOOK_PORT=" + portValue);
    environment.push_back("XDG_DATA_HOME=" + dataHome.string());

    std::vector<std::string> argv = launcher;
    argv.push_back(PELIMOR_HOOK_TOOL);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto pointers = [](std::vector<std::string> &texts) {
        std::vector<char *> list;
        for (auto &text : texts) {
            list.push_back(text.data());
        }
        list.push_back(nullptr);
        return list;
    };
    std::vector<char *> argvPointers = pointers(argv);
    std::vector<char *> environmentPointers = pointers(environment);

    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    ToolRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, argvPointers.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned == 0) {
        EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    ::close(in[1]);

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    for (int open = 2; open > 0;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(start + hangLimit -
                                                                       std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    for (const pollfd &p : fds) {
        if (p.fd >= 0) {
            ::close(p.fd);
        }
    }
    if (spawned == 0 && ::waitpid(pid, &run.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start >= hangLimit) {
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid, &run.status, 0);
    }
    run.took = std::chrono::steady_clock::now() - start;
    run.pid = pid;
    return run;
}

ToolRun runTool(const std::vector<std::string> &arguments, const std::string &input, std::uint16_t port,
                const fs::path &dataHome, const std::vector<std::string> &launcher = {}) {
    return runToolWithPortValue(arguments, input, std::to_string(port), dataHome, launcher);
}

bool exitedWith(const ToolRun &run, int status) {
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == status;
}

class HookToolEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelimor-hook-tool-XXXXXX";
        folder = mkdtemp(pattern);
        dataHome = folder / "data";
        server = std::make_unique<HookServer>(
            0, [](const std::string &) {},
            [this](AgentKind agent, std::string body, std::optional<ProcessIdentity> agentProcess) {
                std::lock_guard lock(mutex);
                received.emplace_back(agent, std::move(body));
                agentProcesses.push_back(agentProcess);
                changed.notify_all();
            });
        server->start(dataHome / "Pelimor" / "hook-token");
        port = server->waitUntilListening(5).value_or(0);
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(folder);
    }

    // A data folder whose token the listener does not know.
    static void writeOtherToken(const fs::path &data) {
        fs::create_directories(data / "Pelimor");
        // The tool trusts a token only in a folder that nobody else may write, whatever the umask.
        fs::permissions(data / "Pelimor", fs::perms::owner_all);
        platform::writeFileAtomically(data / "Pelimor" / "hook-token", std::string(64, '0'), 0600);
    }

    // Runs the tool and checks what every run must do: exit 0 and print nothing.
    void runQuietly(const std::vector<std::string> &arguments, const std::string &input,
                    std::optional<fs::path> data = std::nullopt) {
        runQuietlyOn(port, arguments, input, data);
    }
    void runQuietlyOn(std::uint16_t onPort, const std::vector<std::string> &arguments,
                      const std::string &input, std::optional<fs::path> data = std::nullopt) {
        const ToolRun run = runTool(arguments, input, onPort, data.value_or(dataHome));
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }

    // The events delivered so far, once `count` of them have arrived (or 5 s have passed).
    std::vector<std::pair<AgentKind, std::string>> delivered(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return received.size() >= count; });
        return received;
    }

    // Runs the tool with `arguments`, then a run that surely delivers, and waits for that marker
    // event itself: the listener hands an event on only after answering it, so a tool that has
    // ended says nothing of whether its event has arrived, but it handles one connection after the
    // other, so whatever the first run delivered comes before the marker.
    std::vector<std::pair<AgentKind, std::string>> deliveredBy(const std::vector<std::string> &arguments,
                                                               const std::string &input,
                                                               std::optional<fs::path> data = std::nullopt) {
        const auto marker = std::make_pair(AgentKind::crush, std::string(R"({"marker":true})"));
        const std::size_t before = delivered(0).size();
        runQuietly(arguments, input, data);
        runQuietly({"crush"}, marker.second);
        std::unique_lock lock(mutex);
        const bool arrived = changed.wait_for(lock, 5s, [&] {
            return std::find(received.begin() + static_cast<std::ptrdiff_t>(before), received.end(),
                             marker) != received.end();
        });
        EXPECT_TRUE(arrived) << "the marker event never arrived";
        auto all = received;
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
        if (arrived) {
            EXPECT_EQ(all.back(), marker) << "nothing arrives after the marker";
            all.pop_back();
        }
        return all;
    }

    fs::path folder;
    fs::path dataHome;
    std::uint16_t port = 0;
    std::unique_ptr<HookServer> server;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<AgentKind, std::string>> received;
    /// The agent process each request named, in the order of `received`.
    std::vector<std::optional<ProcessIdentity>> agentProcesses;
};

TEST_F(HookToolEndToEndTest, DeliversTheEventWithItsNameAdded) {
    runQuietly({"gemini", "SessionStart"}, R"({"session_id":"s1"})");
    const auto events = delivered(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, AgentKind::gemini);
    EXPECT_EQ(nlohmann::json::parse(events[0].second),
              nlohmann::json::parse(R"({"session_id":"s1","hook_event_name":"SessionStart"})"));

    const auto signal = HookSignal::parse(events[0].first, events[0].second, Date{1000});
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->kind, HookSignal::Kind::sessionStarted);
    EXPECT_EQ(signal->sessionID, "s1");
    EXPECT_EQ(signal->agent, AgentKind::gemini);
}

TEST_F(HookToolEndToEndTest, NamesTheAgentProcessAboveTheHookRunnersShell) {
    // A stand-in agent: a shell under the name "gemini" that runs the hook through "sh -c", as
    // agents' hook runners do.
    const fs::path agent = folder / "gemini";
    fs::copy_file("/bin/sh", agent);
    fs::permissions(agent, fs::perms::owner_all);
    const std::vector<std::string> launcher = {agent.string(), "-c",
                                               R"(/bin/sh -c '"$0" "$@"; exit 0' "$0" "$@"; exit 0)"};
    const ToolRun run = runTool({"gemini", "BeforeTool"}, R"({"session_id":"s1"})", port, dataHome, launcher);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << run.err;

    const auto events = delivered(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, AgentKind::gemini);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(agentProcesses[0]);
    EXPECT_EQ(agentProcesses[0]->pid, run.pid);
    EXPECT_EQ(agentProcesses[0]->pidNamespace, platform::ownPidNamespace());
    // Started after this test process, in ticks after boot.
    const auto self = platform::ProcProcessTable().status(::getpid());
    ASSERT_TRUE(self && self->startTicks);
    EXPECT_GE(agentProcesses[0]->startTicks, *self->startTicks);
}

TEST_F(HookToolEndToEndTest, TakesThePayloadFromWhereThereIsOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::vector<std::pair<AgentKind, nlohmann::json>> delivered;
    };
    const std::string large = R"({"session_id":"big","padding":")" + std::string(200000, 'x') + "\"}";
    const Case cases[] = {
        {{"copilot", "preToolUse", R"({"sessionId":"c1","toolName":"bash"})"},
         "",
         {{AgentKind::copilot,
           nlohmann::json::parse(R"({"sessionId":"c1","toolName":"bash","hook_event_name":"preToolUse"})")}}},
        {{"aider"}, "", {{AgentKind::aider, nlohmann::json::parse(R"({"hook_event_name":"Notification"})")}}},
        {{"codex"}, "", {}},
        {{"nobody", "Stop"},
         R"({"a":1})",
         {{AgentKind::other, nlohmann::json::parse(R"({"a":1,"hook_event_name":"Stop"})")}}},
        {{}, R"({"a":2})", {{AgentKind::other, nlohmann::json::parse(R"({"a":2})")}}},
        {{"qwen"}, large, {{AgentKind::qwen, nlohmann::json::parse(large)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        const auto events = deliveredBy(c.arguments, c.input);
        ASSERT_EQ(events.size(), c.delivered.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].first, c.delivered[i].first);
            EXPECT_EQ(nlohmann::json::parse(events[i].second), c.delivered[i].second);
        }
    }
}

TEST_F(HookToolEndToEndTest, NamesNoProcessWithoutARecognisedAgentAbove) {
    // This test program is the tool's parent; whatever runs the tests is no Gemini CLI.
    runQuietly({"gemini", "BeforeTool"}, R"({"session_id":"s1"})");
    ASSERT_EQ(delivered(1).size(), 1u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(agentProcesses[0], std::nullopt);
}

TEST_F(HookToolEndToEndTest, AWrongTokenDeliversNothing) {
    const fs::path otherData = folder / "other";
    writeOtherToken(otherData);
    EXPECT_TRUE(deliveredBy({"gemini", "SessionStart"}, R"({"session_id":"s1"})", otherData).empty());
    // No token file at all.
    EXPECT_TRUE(deliveredBy({"gemini", "SessionStart"}, R"({"session_id":"s1"})", folder / "none").empty());
}

TEST_F(HookToolEndToEndTest, SelfTestTellsWhatTheListenerSaysAndSucceedsOnlyWhenTheTokenIsTaken) {
    const std::string onPort = " on port " + std::to_string(port);
    const fs::path tokenFile = dataHome / "Pelimor" / "hook-token";
    ToolRun run = runTool({"--check"}, "", port, dataHome);
    EXPECT_TRUE(exitedWith(run, 0)) << run.status;
    EXPECT_EQ(run.out, "token file: " + tokenFile.string() +
                           " (readable)\nPelimor accepts this bridge's token" + onPort + "\n");
    EXPECT_EQ(run.err, "");

    const fs::path otherData = folder / "other";
    writeOtherToken(otherData);
    run = runTool({"--check"}, "", port, otherData);
    EXPECT_TRUE(exitedWith(run, 1)) << run.status;
    EXPECT_EQ(run.out, "token file: " + (otherData / "Pelimor" / "hook-token").string() +
                           " (readable)\nPelimor is running" + onPort + " but rejects this bridge's token\n");

    server.reset();
    run = runTool({"--check"}, "", port, folder / "none");
    EXPECT_TRUE(exitedWith(run, 1)) << run.status;
    EXPECT_EQ(run.out, "token file: " + (folder / "none" / "Pelimor" / "hook-token").string() +
                           " (missing or unreadable)\nPelimor isn't running, or isn't listening" + onPort +
                           "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(delivered(0).empty());
}

// A plain web server of this user on the hook port: it answers every request with 404, as most
// development servers do for a path they do not know.
class PlainWebServer {
public:
    PlainWebServer() {
        fd = pelimor::testing::listenOnLoopback(port);
        EXPECT_GE(fd, 0);
        thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0) {
                    return;
                }
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        break;
                    }
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                constexpr std::string_view answer = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                                                    "Content-Length: 9\r\nConnection: close\r\n\r\nNot found";
                (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~PlainWebServer() {
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        ::close(fd);
    }
    int fd = -1;
    std::uint16_t port = 0;
    std::thread thread;
};

TEST_F(HookToolEndToEndTest, SelfTestAgainstAPlainWebServerSaysItIsNotPelimorAndFails) {
    PlainWebServer web;
    const std::string notPelimor =
        "something that is not Pelimor is answering on port " + std::to_string(web.port) + "\n";
    struct Case {
        const char *name;
        fs::path data;
        std::string tokenLine;
    };
    const Case cases[] = {
        {"with this user's token", dataHome,
         "token file: " + (dataHome / "Pelimor" / "hook-token").string() + " (readable)\n"},
        {"without a token file", folder / "none",
         "token file: " + (folder / "none" / "Pelimor" / "hook-token").string() +
             " (missing or unreadable)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool({"--check"}, "", web.port, c.data);
        EXPECT_TRUE(exitedWith(run, 1)) << run.status;
        EXPECT_EQ(run.out, c.tokenLine + notPelimor);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(HookToolEndToEndTest, SelfTestWithoutATokenNeverSucceeds) {
    // Pelimor itself, asked by a tool that has no token: refused, never "accepts".
    const ToolRun run = runTool({"--check"}, "", port, folder / "none");
    EXPECT_TRUE(exitedWith(run, 1)) << run.status;
    EXPECT_EQ(run.out.find("accepts"), std::string::npos) << run.out;
}

TEST_F(HookToolEndToEndTest, APortVariableThatNamesNoPortIsReportedAndNothingIsSent) {
    const std::string tokenLine =
        "token file: " + (dataHome / "Pelimor" / "hook-token").string() + " (readable)\n";
    for (const std::string value : {"80", "abc", "70000"}) {
        SCOPED_TRACE(value);
        const ToolRun check = runToolWithPortValue({"--check"}, "", value, dataHome);
        EXPECT_TRUE(exitedWith(check, 1)) << check.status;
        EXPECT_EQ(check.out,
                  tokenLine + "PELIMOR_HOOK_PORT is \"" + value +
                      "\", which is not a port from 1024 to 65535, so this bridge can't reach Pelimor\n");
        EXPECT_EQ(check.err, "");

        // An agent's run stays quiet and sends nothing, not even to the default port.
        const ToolRun hook =
            runToolWithPortValue({"gemini", "SessionStart"}, R"({"session_id":"s1"})", value, dataHome);
        EXPECT_TRUE(exitedWith(hook, 0)) << hook.status;
        EXPECT_EQ(hook.out + hook.err, "");
    }
    EXPECT_TRUE(delivered(0).empty());
}

TEST_F(HookToolEndToEndTest, EndsQuietlyAndInTimeWithoutAListener) {
    server.reset();
    const ToolRun refused = runTool({"gemini", "SessionStart"}, R"({"session_id":"s1"})", port, dataHome);
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out + refused.err, "");
    EXPECT_LT(refused.took, hangLimit);

    // A listener that accepts but never answers: the tool gives up after its request deadline.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), size), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &size);
    const ToolRun unanswered =
        runTool({"gemini", "SessionStart"}, R"({"session_id":"s1"})", ntohs(address.sin_port), dataHome);
    ::close(silent);
    EXPECT_EQ(unanswered.status, 0);
    EXPECT_EQ(unanswered.out + unanswered.err, "");
    EXPECT_LT(unanswered.took, hangLimit);
}

// Run as another user: listens on a free loopback port, writes it, then for each of the given
// number of connections writes how many bytes arrived before the client closed it.
constexpr const char *otherUsersListener = R"(
import socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
listener.settimeout(30)
print(listener.getsockname()[1], flush=True)
for _ in range(int(sys.argv[1])):
    connection, _ = listener.accept()
    connection.settimeout(10)
    received = b""
    try:
        while chunk := connection.recv(65536):
            received += chunk
    except OSError:
        pass
    print(f"{len(received)} bytes", flush=True)
    connection.close()
)";

TEST_F(HookToolEndToEndTest, SendsNothingToAListenerOfAnotherUser) {
    if (const auto reason = pelimor::testing::OtherUserProgram::unavailable()) {
        GTEST_SKIP() << *reason;
    }
    pelimor::testing::OtherUserProgram listener(otherUsersListener, {"2"});
    const std::optional<std::string> portLine = listener.readLine();
    ASSERT_TRUE(portLine);
    const auto otherPort = static_cast<std::uint16_t>(std::stoi(*portLine));

    // The token file is there to be read and sent: the listener's owner alone keeps it back.
    runQuietlyOn(otherPort, {"gemini", "SessionStart"}, R"({"session_id":"s1"})");
    EXPECT_EQ(listener.readLine(), "0 bytes");

    const ToolRun check = runTool({"--check"}, "", otherPort, dataHome);
    EXPECT_TRUE(exitedWith(check, 1)) << check.status;
    EXPECT_EQ(check.out, "token file: " + (dataHome / "Pelimor" / "hook-token").string() +
                             " (readable)\nAnother user (" + pelimor::testing::OtherUserProgram::userName +
                             ") is listening on Pelimor's port " + std::to_string(otherPort) +
                             ", so this bridge sends it nothing\n");
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(listener.readLine(), "0 bytes");
}

} // namespace
