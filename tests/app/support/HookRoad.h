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
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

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

} // namespace pelimor::testing
