#include "PelimorApp/BackgroundWork.h"

#include "platform/log/SystemLog.h"

#include <exception>
#include <string>
#include <tuple>

namespace pelimor {

WorkerThread::WorkerThread(std::shared_ptr<MainQueue> queue, AtEnd atEnd, std::chrono::milliseconds patience)
    : atEnd_(atEnd), patience_(patience), state_(std::make_shared<State>()) {
    state_->queue = std::move(queue);
}

WorkerThread::~WorkerThread() {
    std::deque<std::pair<Job, Failure>> dropped;
    bool done = true;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
        state_->wake.notify_all();
        if (thread_.joinable() && atEnd_ == AtEnd::waitForJob) {
            done = state_->idle.wait_for(lock, patience_, [&] { return !state_->busy; });
        } else {
            done = !state_->busy;
        }
    }
    if (!thread_.joinable()) {
        return;
    }
    if (done) {
        thread_.join(); // it sees `stopping` at once
        return;
    }
    if (atEnd_ == AtEnd::waitForJob) {
        platform::systemLog("Pelimor: ending without waiting longer for a write of an agent's settings "
                            "file that has not returned");
    }
    // The thread holds the state it uses; it ends once its job returns, if ever.
    thread_.detach();
}

void WorkerThread::submit(Job job, Failure failed) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->jobs.emplace_back(std::move(job), std::move(failed));
        if (!thread_.joinable()) {
            thread_ = std::thread([state = state_] { run(state); });
        }
    }
    state_->wake.notify_one();
}

bool WorkerThread::started() const {
    std::lock_guard lock(state_->mutex);
    return thread_.joinable();
}

void WorkerThread::run(const std::shared_ptr<State> &state) {
    for (;;) {
        Job job;
        Failure failed;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->stopping) {
                return;
            }
            std::tie(job, failed) = std::move(state->jobs.front());
            state->jobs.pop_front();
            state->busy = true;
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
        // What the job captured goes with it, here, before the answer is handed back.
        job = nullptr;
        failed = nullptr;
        // Not handed back once the owner is going: the main thread no longer takes answers then.
        std::unique_lock lock(state->mutex);
        state->busy = false;
        state->idle.notify_all();
        if (answer && !state->stopping) {
            state->queue->post(std::move(answer));
        } else {
            lock.unlock();
            answer = nullptr;
        }
    }
}

} // namespace pelimor
