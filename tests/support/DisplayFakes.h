#pragma once
// Test doubles of the display sleeper's two interfaces: a scheduler whose clock moves only when
// the test says so, and a command runner that hands out scripted exit statuses.

#include "PelimorCore/CommandRunning.h"
#include "PelimorCore/DelayScheduling.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelimor::testing {

class ManualScheduler final : public DelayScheduling {
public:
    explicit ManualScheduler(Date start = Date{1'800'000'000}) : now_(start) {}

    Date now() const override { return now_; }

    void after(TimeInterval seconds, std::function<void()> work) override {
        pending_.push_back({now_ + seconds, nextOrder_++, std::move(work)});
    }

    /// Moves the clock forward, running each task at its own due time on the way.
    void advance(TimeInterval seconds) {
        const Date end = now_ + seconds;
        for (;;) {
            auto next = std::min_element(pending_.begin(), pending_.end(), [](const Item &a, const Item &b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == pending_.end() || next->due > end) {
                break;
            }
            now_ = std::max(now_, next->due);
            std::function<void()> work = std::move(next->work);
            pending_.erase(next);
            work();
        }
        now_ = end;
    }

    /// Seconds since the scheduler's start.
    TimeInterval elapsed(Date start = Date{1'800'000'000}) const { return now_ - start; }

    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Item {
        Date due;
        std::uint64_t order;
        std::function<void()> work;
    };
    Date now_;
    std::uint64_t nextOrder_ = 0;
    std::vector<Item> pending_;
};

class ScriptedCommandRunner final : public CommandRunning {
public:
    struct Call {
        std::string path;
        std::vector<std::string> arguments;
        TimeInterval at; ///< seconds since the scheduler's start
    };

    explicit ScriptedCommandRunner(ManualScheduler &scheduler) : scheduler_(scheduler) {}

    /// Statuses handed out one per command, in order; once used up, `status` is given.
    std::deque<std::optional<std::int32_t>> script;
    std::optional<std::int32_t> status = 0;
    /// How long each command takes before its completion arrives.
    TimeInterval duration = 0;
    std::vector<Call> calls;

    void run(const std::string &path, const std::vector<std::string> &arguments,
             Completion completion) override {
        calls.push_back({path, arguments, scheduler_.elapsed()});
        std::optional<std::int32_t> result = status;
        if (!script.empty()) {
            result = script.front();
            script.pop_front();
        }
        scheduler_.after(duration, [completion = std::move(completion), result] { completion(result); });
    }

    std::vector<TimeInterval> callTimes() const {
        std::vector<TimeInterval> times;
        for (const Call &call : calls) {
            times.push_back(call.at);
        }
        return times;
    }

private:
    ManualScheduler &scheduler_;
};

} // namespace pelimor::testing
