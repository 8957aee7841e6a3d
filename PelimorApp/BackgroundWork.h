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
/// Destroying it waits for the job that is running, so that the program never ends in the middle of a
/// write; the jobs still waiting are dropped, and no answer is handed back after that.
class WorkerThread final : public BackgroundWork {
public:
    explicit WorkerThread(std::shared_ptr<MainQueue> queue);
    ~WorkerThread() override;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void submit(Job job, Failure failed) override;

    /// Whether the thread has been started (by a first job).
    bool started() const;

private:
    void run();

    std::shared_ptr<MainQueue> queue_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<Job, Failure>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace pelimor
