#pragma once
// An in-memory process table for tests: each process is whatever the test put there, and a field
// left unset reads as unreadable, the way another user's process does.

#include "platform/proc/ProcessTable.h"

#include <map>

namespace pelimor::platform {

class FakeProcessTable final : public ProcessTable {
public:
    struct Process {
        std::optional<std::string> executable;
        std::vector<std::string> arguments;
        std::optional<ProcessStatus> status;
        std::optional<std::string> currentDirectory;
    };

    /// Adds or replaces a process.
    Process &add(ProcessID pid, Process process) { return processes[pid] = std::move(process); }
    /// Shorthand for a readable process with a parent, a start time and CPU seconds.
    Process &add(ProcessID pid, ProcessID parent, std::string executable,
                 std::vector<std::string> arguments = {}, std::optional<std::string> cwd = std::nullopt,
                 double startTime = 0, double cpuSeconds = 0) {
        return add(pid, Process{std::move(executable), std::move(arguments),
                                ProcessStatus{parent, startTime, cpuSeconds}, std::move(cwd)});
    }
    void remove(ProcessID pid) { processes.erase(pid); }

    std::vector<ProcessID> processIDs() const override {
        std::vector<ProcessID> pids;
        for (const auto &entry : processes) {
            pids.push_back(entry.first);
        }
        return pids;
    }
    std::optional<std::string> executable(ProcessID pid) const override {
        ++executableReads;
        const auto it = processes.find(pid);
        return it == processes.end() ? std::nullopt : it->second.executable;
    }
    std::vector<std::string> arguments(ProcessID pid) const override {
        ++argumentReads;
        const auto it = processes.find(pid);
        return it == processes.end() ? std::vector<std::string>{} : it->second.arguments;
    }
    std::optional<ProcessStatus> status(ProcessID pid) const override {
        const auto it = processes.find(pid);
        return it == processes.end() ? std::nullopt : it->second.status;
    }
    std::optional<std::string> currentDirectory(ProcessID pid) const override {
        const auto it = processes.find(pid);
        return it == processes.end() ? std::nullopt : it->second.currentDirectory;
    }

    std::map<ProcessID, Process> processes;
    /// How often each kind of read was asked for, to check that costly reads are avoided.
    mutable int executableReads = 0;
    mutable int argumentReads = 0;
};

} // namespace pelimor::platform
