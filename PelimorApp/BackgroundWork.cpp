#include "PelimorApp/BackgroundWork.h"

#include "platform/log/SystemLog.h"

#include <exception>
#include <string>
#include <tuple>

namespace pelimor {

WorkerThread::WorkerThread(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}

WorkerThread::~WorkerThread() {
    std::deque<std::pair<Job, Failure>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WorkerThread::submit(Job job, Failure failed) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.emplace_back(std::move(job), std::move(failed));
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

bool WorkerThread::started() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void WorkerThread::run() {
    for (;;) {
        Job job;
        Failure failed;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            std::tie(job, failed) = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::function<void()> answer;
        try {
            answer = job();
        } catch (...) {
            // A job reports its own failures through its answer; one that escapes is a fault. The
            // thread goes on with the next job rather than ending the program, and the failure takes
            // the answer's place, so nobody waits for an answer that never comes.
            const std::exception_ptr error = std::current_exception();
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &escaped) {
                platform::systemLog(std::string("Pelimor: background job failed: ") + escaped.what());
            } catch (...) {
                platform::systemLog("Pelimor: background job failed");
            }
            if (failed) {
                answer = [failed = std::move(failed), error] { failed(error); };
            }
        }
        // Not handed back once the owner is going: the main thread no longer takes answers then.
        std::lock_guard lock(mutex_);
        if (answer && !stopping_) {
            queue_->post(std::move(answer));
        }
    }
}

} // namespace pelimor
