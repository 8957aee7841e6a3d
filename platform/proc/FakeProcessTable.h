#pragma once
// An in-memory process table for tests: each process is whatever the test put there, and a field
// left unset reads as unreadable, the way another user's process does. A process's instance is its
// start time, and its children are the processes that name it as their parent, each listed under
// the thread that started it.

#include "platform/proc/ProcessTable.h"

#include <algorithm>
#include <bit>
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
        /// The environment it was started with, by variable.
        std::map<std::string, std::string, std::less<>> environment;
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
        ++wholeListings;
        return listing(processes.begin(), processes.end());
    }
    std::vector<ListedProcess> listing(ProcessID first, ProcessID last) const override {
        ++partListings;
        return listing(processes.lower_bound(first), processes.upper_bound(last));
    }
    std::optional<ProcessIDCounter> idCounter() const override { return counter; }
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

    std::optional<std::string> environmentVariable(ProcessID pid, std::string_view name) const override {
        const auto it = processes.find(pid);
        if (it == processes.end()) {
            return std::nullopt;
        }
        const auto variable = it->second.environment.find(name);
        return variable == it->second.environment.end() ? std::nullopt
                                                        : std::optional<std::string>(variable->second);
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
    /// What `idCounter` gives; none for a table that cannot list a part.
    std::optional<ProcessIDCounter> counter;
    /// Starts a process the way the kernel hands out identifiers: the next free one after the
    /// counter's last, past the highest back to `wrapTo`. Moves the counter on.
    ProcessID start(Process process, ProcessID wrapTo = 300) {
        ProcessID pid = counter->last;
        do {
            pid = pid + 1 >= counter->maximum ? wrapTo : pid + 1;
        } while (processes.contains(pid));
        counter->last = pid;
        ++counter->forks;
        add(pid, std::move(process));
        return pid;
    }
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
    mutable int wholeListings = 0;
    mutable int partListings = 0;
    void resetReads() {
        executableReads = argumentReads = statusReads = childrenReads = directoryReads = 0;
        wholeListings = partListings = 0;
    }

private:
    // As the kernel lists: the instance is the start time unless the test set another mark.
    std::vector<ListedProcess> listing(std::map<ProcessID, Process>::const_iterator from,
                                       std::map<ProcessID, Process>::const_iterator to) const {
        std::vector<ListedProcess> listed;
        for (; from != to; ++from) {
            std::uint64_t instance = 0;
            if (const auto read = status(from->first); read && read->startTime) {
                instance = std::bit_cast<std::uint64_t>(*read->startTime);
            }
            if (from->second.instance) {
                instance = *from->second.instance;
            }
            listed.push_back({from->first, instance});
        }
        return listed;
    }
};

} // namespace pelimor::platform
