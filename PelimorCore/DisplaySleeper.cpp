#include "PelimorCore/DisplaySleeper.h"

#include <utility>

namespace pelimor {

// What the runs need of the sleeper. Each run holds it, so that a run in flight keeps working
// after the sleeper itself is gone.
struct DisplaySleeper::Shared {
    CommandRunning &runner;
    DelayScheduling &scheduler;
    TimeInterval verifyDelay;
    TimeInterval retryInterval;
    TimeInterval timeout;
    TimeInterval wakeVerifyDelay;
    TimeInterval wakeRetryInterval;
    TimeInterval wakeTimeout;
    ExternalAsleep externalAsleep;
    Command sleepCommand;
    Command wakeCommand;
    // Only grows: one step per start and per cancel. Only the run of the current generation goes on.
    std::uint64_t generation = 0;
};

// One verified run. Between its steps it lives only in the pending command completion or delay.
class DisplaySleeper::Run : public std::enable_shared_from_this<Run> {
public:
    Run(std::shared_ptr<Shared> owner, Mode mode, std::uint64_t generation, Date startedAt,
        ShouldContinue shouldContinue, Completion completion)
        : owner_(std::move(owner)), mode_(mode), generation_(generation), startedAt_(startedAt),
          shouldContinue_(std::move(shouldContinue)), completion_(std::move(completion)) {}

    void attempt() {
        if (superseded()) {
            finish(Outcome::stopped());
            return;
        }
        ++attempts_;
        const Command &command = mode_ == Mode::sleep ? owner_->sleepCommand : owner_->wakeCommand;
        awaitingCommand_ = true;
        owner_->runner.run(
            command.path, command.arguments,
            [self = shared_from_this()](std::optional<std::int32_t> status) { self->commandEnded(status); });
    }

    void check() {
        if (superseded()) {
            finish(Outcome::stopped());
            return;
        }
        const std::optional<bool> asleep = owner_->externalAsleep ? owner_->externalAsleep() : std::nullopt;
        if (!asleep) {
            finish(Outcome::noExternalDisplay());
            return;
        }
        const bool reached = mode_ == Mode::sleep ? *asleep : !*asleep;
        if (!reached) {
            confirmations_ = 0;
            // The commands' own time counts, so a hanging command eats into the limit.
            const TimeInterval elapsed = owner_->scheduler.now() - startedAt_;
            if (limit() >= elapsed + retryInterval()) {
                owner_->scheduler.after(retryInterval(), [self = shared_from_this()] { self->attempt(); });
            } else {
                finish(Outcome::gaveUp(attempts_, lastStatus_));
            }
            return;
        }
        ++confirmations_;
        if (mode_ == Mode::wake) {
            finish(Outcome::awake(attempts_));
        } else if (confirmations_ < 2) {
            owner_->scheduler.after(retryInterval(), [self = shared_from_this()] { self->check(); });
        } else {
            finish(Outcome::asleep(attempts_));
        }
    }

private:
    void commandEnded(std::optional<std::int32_t> status) {
        // A runner that reported twice must not fork the run into two chains of checks.
        if (!awaitingCommand_) {
            return;
        }
        awaitingCommand_ = false;
        // A command that failed to start is verified all the same: the displays may be in the
        // wanted state anyway.
        lastStatus_ = status;
        const TimeInterval delay = mode_ == Mode::sleep ? owner_->verifyDelay : owner_->wakeVerifyDelay;
        owner_->scheduler.after(delay, [self = shared_from_this()] { self->check(); });
    }

    bool superseded() const {
        return owner_->generation != generation_ || (shouldContinue_ && !shouldContinue_());
    }

    void finish(const Outcome &outcome) {
        if (finished_) {
            return;
        }
        finished_ = true;
        Completion completion = std::move(completion_);
        completion_ = nullptr;
        if (completion) {
            completion(outcome);
        }
    }

    TimeInterval limit() const { return mode_ == Mode::sleep ? owner_->timeout : owner_->wakeTimeout; }
    TimeInterval retryInterval() const {
        return mode_ == Mode::sleep ? owner_->retryInterval : owner_->wakeRetryInterval;
    }

    std::shared_ptr<Shared> owner_;
    Mode mode_;
    std::uint64_t generation_;
    Date startedAt_;
    ShouldContinue shouldContinue_;
    Completion completion_;
    int attempts_ = 0;
    std::optional<std::int32_t> lastStatus_;
    int confirmations_ = 0;
    bool awaitingCommand_ = false;
    bool finished_ = false;
};

DisplaySleeper::DisplaySleeper(CommandRunning &runner, DelayScheduling &scheduler, TimeInterval verifyDelay,
                               TimeInterval retryInterval, TimeInterval timeout, TimeInterval wakeVerifyDelay,
                               TimeInterval wakeRetryInterval, TimeInterval wakeTimeout,
                               ExternalAsleep externalAsleep, Command sleepCommand, Command wakeCommand)
    : shared_(std::make_shared<Shared>(
          Shared{runner, scheduler, verifyDelay, retryInterval, timeout, wakeVerifyDelay, wakeRetryInterval,
                 wakeTimeout, std::move(externalAsleep), std::move(sleepCommand), std::move(wakeCommand)})) {}

DisplaySleeper::~DisplaySleeper() = default;

void DisplaySleeper::requestSleep() {
    shared_->runner.run(shared_->sleepCommand.path, shared_->sleepCommand.arguments,
                        [](std::optional<std::int32_t>) {});
}

void DisplaySleeper::sleepExternalDisplays(ShouldContinue shouldContinue, Completion completion) {
    start(Mode::sleep, std::move(shouldContinue), std::move(completion));
}

void DisplaySleeper::wakeExternalDisplays(ShouldContinue shouldContinue, Completion completion) {
    start(Mode::wake, std::move(shouldContinue), std::move(completion));
}

void DisplaySleeper::cancel() {
    ++shared_->generation;
}

DelayScheduling &DisplaySleeper::scheduler() const {
    return shared_->scheduler;
}

void DisplaySleeper::start(Mode mode, ShouldContinue shouldContinue, Completion completion) {
    // A start supersedes whatever run was in flight.
    const std::uint64_t generation = ++shared_->generation;
    auto run = std::make_shared<Run>(shared_, mode, generation, shared_->scheduler.now(),
                                     std::move(shouldContinue), std::move(completion));
    run->attempt();
}

} // namespace pelimor
