#pragma once
// An in-memory process table for tests: each process is whatever the test put there, and a field
// left unset reads as unreadable, the way another user's process does. A process's instance is its
// start time, and its children are the processes that name it as their parent, each listed under
// the thread that started it.

#include "platform/proc/ProcessTable.h"

#include <algorithm>
#include <map>

namespace pelimor::platform {

class FakeProcessTable final : public ProcessTable {
public:
    struct Process {
        std::optional<std::string> executable;
        std::vector<std::string> arguments;
        std::optional<ProcessStatus> status;
        std::optional<std::string> currentDirectory;
        /// Threads besides the main one (whose identifier is the process's).
        std::vector<ProcessID> otherThreads;
        /// The thread of the parent that started this process; 0 for the parent's main thread.
        ProcessID startedByThread = 0;
        /// The listing's mark of the process when it is not its start time (a /proc folder made
        /// anew for a process that kept running).
        std::optional<std::uint64_t> instance;
    };

    /// Adds or replaces a process.
    Process &add(ProcessID pid, Process process) { return processes[pid] = std::move(process); }
    /// Shorthand for a readable process with a parent, a start time and CPU seconds.
    Process &add(ProcessID pid, ProcessID parent, std::string executable,
                 std::vector<std::string> arguments = {}, std::optional<std::string> cwd = std::nullopt,
                 double startTime = 0, double cpuSeconds = 0) {
        ProcessStatus status{parent, startTime, cpuSeconds};
        // Ticks of a hundredth of a second, as most kernels count them.
        status.startTicks = static_cast<std::uint64_t>(startTime > 0 ? startTime * 100 : 0);
        return add(pid, Process{std::move(executable), std::move(arguments), status, std::move(cwd)});
    }
    void remove(ProcessID pid) { processes.erase(pid); }

    std::vector<ProcessID> processIDs() const override {
        std::vector<ProcessID> pids;
        for (const auto &entry : processes) {
            pids.push_back(entry.first);
        }
        return pids;
    }
    std::vector<ListedProcess> listing() const override {
        std::vector<ListedProcess> listed = ProcessTable::listing();
        for (auto &entry : listed) {
            if (const auto &instance = processes.at(entry.pid).instance) {
                entry.instance = *instance;
            }
        }
        return listed;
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
        ++statusReads;
        const auto it = processes.find(pid);
        if (it == processes.end() || !it->second.status) {
            return std::nullopt;
        }
        auto status = *it->second.status;
        status.threads = 1 + static_cast<int>(it->second.otherThreads.size());
        return status;
    }
    std::optional<std::string> currentDirectory(ProcessID pid) const override {
        ++directoryReads;
        const auto it = processes.find(pid);
        return it == processes.end() ? std::nullopt : it->second.currentDirectory;
    }

    std::vector<ProcessID> threads(ProcessID pid) const override {
        const auto it = processes.find(pid);
        if (it == processes.end()) {
            return {};
        }
        std::vector<ProcessID> tids = it->second.otherThreads;
        tids.push_back(pid);
        std::sort(tids.begin(), tids.end());
        return tids;
    }
    std::optional<std::vector<ProcessID>> children(ProcessID pid, ProcessID tid) const override {
        ++childrenReads;
        const auto tids = threads(pid);
        if (!childrenLists || std::find(tids.begin(), tids.end(), tid) == tids.end()) {
            return std::nullopt;
        }
        std::vector<ProcessID> children;
        for (const auto &[child, process] : processes) {
            const ProcessID thread = process.startedByThread != 0 ? process.startedByThread : pid;
            if (process.status && process.status->parent == pid && thread == tid) {
                children.push_back(child);
            }
        }
        return children;
    }
    bool listsChildren() const override { return childrenLists; }
    std::optional<std::uint64_t> ticksSinceBoot() const override { return nowTicks; }

    std::map<ProcessID, Process> processes;
    /// False stands for a kernel without children lists.
    bool childrenLists = true;
    /// What `ticksSinceBoot` gives; none for a table that cannot tell.
    std::optional<std::uint64_t> nowTicks;
    /// How often each kind of read was asked for, to check that costly reads are avoided.
    mutable int executableReads = 0;
    mutable int argumentReads = 0;
    mutable int statusReads = 0;
    mutable int childrenReads = 0;
    mutable int directoryReads = 0;
    void resetReads() { executableReads = argumentReads = statusReads = childrenReads = directoryReads = 0; }
};

} // namespace pelimor::platform
