#include "PelimorApp/BackgroundWork.h"

#include "platform/log/SystemLog.h"

#include <exception>
#include <string>

namespace pelimor {

WorkerThread::WorkerThread(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}

WorkerThread::~WorkerThread() {
    std::deque<Job> dropped;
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

void WorkerThread::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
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
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::function<void()> answer;
        try {
            answer = job();
        } catch (const std::exception &error) {
            // A job reports its own failures through its answer; one that escapes is a fault, and
            // the thread goes on with the next job rather than ending the program.
            platform::systemLog(std::string("Pelimor: background job failed: ") + error.what());
        } catch (...) {
            platform::systemLog("Pelimor: background job failed");
        }
        // Not handed back once the owner is going: the main thread no longer takes answers then.
        std::lock_guard lock(mutex_);
        if (answer && !stopping_) {
            queue_->post(std::move(answer));
        }
    }
}

} // namespace pelimor
