#pragma once
// Finds the running agent processes: walks the process table, keeps what the agent catalogue
// recognises, and gives each its working folder and the application that hosts it.

#include "PelimorCore/AgentProcess.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/proc/ProcessTable.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelimor {

class ProcessScanner {
public:
    /// `applications` are the installed desktop applications that can host an agent (read once by
    /// the caller; an application installed later is named by its executable until the next start).
    explicit ProcessScanner(const platform::ProcessTable &table,
                            std::vector<platform::DesktopApplication> applications = {});

    /// The recognised agent processes in the table's order, each only when its direct parent is not
    /// itself one (an agent that runs another copy of itself as a tool is one agent).
    ///
    /// A process's verdict is kept while it runs the same executable: reading every process's
    /// arguments on each scan would cost several times the rest of the scan, and a program's
    /// arguments are set when it starts. A new program under the same identifier is judged afresh.
    std::vector<AgentProcess> agentProcesses();

    /// Argument 0 first; empty when unreadable.
    std::vector<std::string> arguments(platform::ProcessID pid) const;
    std::optional<std::string> currentDirectory(platform::ProcessID pid) const;
    /// The host application of a process: its ancestors' executables, nearest first, judged by the
    /// rule below.
    std::optional<std::string> hostApp(platform::ProcessID pid) const;

    /// The host among an agent's ancestors (`ancestorExecutables`, the parent first; none where an
    /// executable could not be read): the nearest desktop application, that is an ancestor whose
    /// executable's name is the program of one of `applications` or a known terminal or editor.
    /// It is named by that application's entry when one matches, else by its executable's name.
    /// Shells, interpreters and launchers never match an entry: their name says nothing of the
    /// application that started them.
    static std::optional<std::string>
    hostApp(const std::vector<std::optional<std::string>> &ancestorExecutables,
            const std::vector<platform::DesktopApplication> &applications);

    /// How many ancestors are looked at, the parent included.
    static constexpr int maximumAncestors = 12;

private:
    struct Verdict {
        std::string executable;
        std::optional<AgentKind> agent;
    };
    const platform::ProcessTable &table_;
    std::vector<platform::DesktopApplication> applications_;
    std::unordered_map<platform::ProcessID, Verdict> verdicts_;
};

} // namespace pelimor
