#pragma once
// What the end-to-end tests of the road from an agent's hook to the controller share: the agents'
// recorded payloads, a look at whether the listener listens, the session a hook made, and the
// process that runs a given program.

#include "PelimorApp/AppModel.h"
#include "platform/proc/ProcessTable.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pelimor::testing {

/// A recorded hook payload from tests/fixtures/hooks.
inline std::string hookFixture(const char *name) {
    std::ifstream in(std::filesystem::path(PELIMOR_FIXTURES) / "hooks" / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Whether something accepts connections on `port` of the loopback address.
inline bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

/// The controller's session with `sessionID`; none when it has no such session.
inline const AgentSession *findSession(AppModel &model, const std::string &sessionID) {
    for (const auto &[key, session] : model.tracker().sessions()) {
        if (session.sessionID == sessionID) {
            return &session;
        }
    }
    return nullptr;
}

/// Whether a child of process `parent` runs the program at `path`.
inline bool hasChildRunning(platform::ProcessID parent, const std::filesystem::path &path) {
    const platform::ProcProcessTable table;
    const std::string program = std::filesystem::canonical(path).string();
    for (const platform::ProcessID pid : table.processIDs()) {
        if (table.parent(pid) == parent && table.executable(pid) == program) {
            return true;
        }
    }
    return false;
}

/// Whether process `pid` has ended: gone, or a zombie. A killed process takes a moment to end, and
/// a scan that came first would still find it running.
inline bool hasEnded(platform::ProcessID pid) {
    const std::optional<platform::ProcessStatus> status = platform::ProcProcessTable().status(pid);
    return !status || status->zombie;
}

/// The process whose executable is `path`, if one runs.
inline std::optional<platform::ProcessID> runningProgram(const std::filesystem::path &path) {
    const platform::ProcProcessTable table;
    for (const platform::ProcessID pid : table.processIDs()) {
        if (table.executable(pid) == path.string()) {
            return pid;
        }
    }
    return std::nullopt;
}

/// A command run in a pid namespace of its own, as bwrap --unshare-pid runs a sandbox, ended with
/// everything in it however the test ends: unshare and all it starts share a process group, and
/// --kill-child takes the namespace's first process down with unshare, which ends every process in
/// the namespace, whatever it waits for.
class Sandbox {
public:
    /// Whether the sandbox mounts a /proc of its own, or sees this system's as some sandboxes do.
    enum class Proc { itsOwn, theSystems };

    Sandbox(const std::string &script, Proc proc) {
        std::vector<std::string> argv = {"unshare", "--pid", "--fork", "--kill-child"};
        if (proc == Proc::itsOwn) {
            argv.emplace_back("--mount-proc");
        }
        argv.insert(argv.end(), {"/bin/sh", "-c", script});
        std::vector<char *> pointers;
        for (std::string &argument : argv) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&pid_, "unshare", nullptr, &attributes, pointers.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
    }
    ~Sandbox() { end(); }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    bool started() const { return pid_ > 0; }
    /// Kills every process of the sandbox and collects unshare.
    void end() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

} // namespace pelimor::testing
