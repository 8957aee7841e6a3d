#pragma once
// A thread of its own that runs work one item at a time, in the order it was handed in. Everything
// the lid-mode controller owns is touched only there, so callers from several bus connections and
// the watchdog are served one after the other and never interleaved.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace pelimor::helper {

class SerialQueue {
public:
    SerialQueue();
    /// Runs what is already queued, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> work);

    /// Runs `work` on the queue and waits for its result. Called from the queue's own thread it runs
    /// at once, since waiting for itself would never end.
    template <typename Work> auto sync(Work &&work) -> std::invoke_result_t<Work> {
        using Result = std::invoke_result_t<Work>;
        if (std::this_thread::get_id() == thread_.get_id()) {
            return work();
        }
        std::packaged_task<Result()> task(std::forward<Work>(work));
        std::future<Result> result = task.get_future();
        async([&task] { task(); });
        return result.get();
    }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

/// Calls a handler again and again at a fixed period until destroyed.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    /// First call `period` seconds from now, then every `period` seconds. `fire` runs on the
    /// timer's thread and must hand its work on quickly.
    virtual void start(double period, std::function<void()> fire) = 0;
};

/// The production timer: a thread waiting on a clock that never jumps.
class ThreadRepeatingTimer final : public RepeatingTimer {
public:
    ThreadRepeatingTimer() = default;
    ~ThreadRepeatingTimer() override;
    ThreadRepeatingTimer(const ThreadRepeatingTimer &) = delete;
    ThreadRepeatingTimer &operator=(const ThreadRepeatingTimer &) = delete;

    void start(double period, std::function<void()> fire) override;

private:
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace pelimor::helper
