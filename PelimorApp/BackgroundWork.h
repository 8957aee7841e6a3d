#pragma once
// Work that must not hold up the main thread: writing and removing the agents' hooks, which waits
// while another program has the agent's file open for writing, and reading the agents' files, which
// may be many megabytes. Each job runs away from the main thread, one at a time in the order given,
// so two jobs never touch the same file at once and a read given after a write sees it; what a job
// hands back runs on the main thread afterwards.
//
// The application's worker is one thread of its own, started by the first job. Tests run the jobs
// on their own thread when they choose.

#include "PelimorApp/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace pelimor {

class BackgroundWork {
public:
    /// Runs away from the main thread and touches nothing the main thread owns; what it returns (may
    /// be empty) runs on the main thread once it is done.
    using Job = std::function<std::function<void()>()>;
    /// Runs on the main thread, in place of the answer, when the job throws: whoever waits on the
    /// job's answer is told.
    using Failure = std::function<void(std::exception_ptr error)>;

    virtual ~BackgroundWork() = default;

    /// Queues `job` behind the jobs given before it; `failed` answers for it if it throws. Main
    /// thread.
    virtual void submit(Job job, Failure failed) = 0;
};

/// One thread, started at the first job, whose answers come back through the main queue.
///
/// Destroying it drops the jobs still waiting, and no answer is handed back after that. The job
/// that is running is either waited for (`AtEnd::waitForJob`), so that the program does not end in
/// the middle of a write, or left to finish on its own (`AtEnd::leaveJob`), for jobs that only read.
/// Either way every job owns all it touches, and even a write is waited for at most `patience`: one
/// stuck in a file system whose server went away may never return, and the program must still end.
/// A write ended then leaves the agent's file whole (it replaces the file in one step), at worst with
/// its copy beside it, which the next write of that file removes.
class WorkerThread final : public BackgroundWork {
public:
    enum class AtEnd { waitForJob, leaveJob };

    /// A write waits at most a second and a half for another program saving the same file, so one
    /// running this much longer is stuck.
    static constexpr std::chrono::milliseconds defaultPatience{5000};

    explicit WorkerThread(std::shared_ptr<MainQueue> queue, AtEnd atEnd = AtEnd::waitForJob,
                          std::chrono::milliseconds patience = defaultPatience);
    ~WorkerThread() override;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void submit(Job job, Failure failed) override;

    /// Whether the thread has been started (by a first job).
    bool started() const;

private:
    /// What the thread uses, which outlives this object when the thread is left running.
    struct State {
        std::shared_ptr<MainQueue> queue;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::pair<Job, Failure>> jobs;
        bool stopping = false;
        /// A job is running; `idle` is told when it is done.
        bool busy = false;
        std::condition_variable idle;
    };

    static void run(const std::shared_ptr<State> &state);

    AtEnd atEnd_;
    std::chrono::milliseconds patience_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace pelimor
