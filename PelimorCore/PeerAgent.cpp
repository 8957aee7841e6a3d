#include "PelimorCore/PeerAgent.h"

#include "PelimorCore/HookTool.h"

namespace pelimor {

std::optional<ProcessIdentity> PeerAgent::resolve(const std::optional<ProcessIdentity> &named,
                                                  std::optional<std::uint64_t> peerSocket,
                                                  const platform::ProcessTable &processes,
                                                  std::optional<std::uint64_t> ownNamespace) {
    // A process named in this namespace is already the one to follow, and finding a socket's
    // holder reads every process's descriptors: only a sandboxed hook tool is worth that.
    if (!named || !ownNamespace || named->pidNamespace == *ownNamespace || !peerSocket || *peerSocket == 0) {
        return named;
    }
    const std::optional<platform::ProcessID> hookTool = processes.socketHolder(*peerSocket);
    if (!hookTool) {
        return named;
    }
    const std::optional<platform::ProcessID> parent = processes.parent(*hookTool);
    if (!parent) {
        return named;
    }
    // The same walk the hook tool made in its own namespace: the hook runner's shell, the agent.
    const std::optional<HookTool::Ancestor> agent = HookTool::nearestAgent(processes, *parent);
    if (!agent) {
        return named;
    }
    if (std::optional<ProcessIdentity> seen = ProcessIdentity::read(processes, agent->pid, *ownNamespace)) {
        return seen;
    }
    return named;
}

} // namespace pelimor
