#pragma once
// Puts the external displays to sleep, or wakes them, and makes sure it happened.
//
// One display command is not trusted: a verified run repeats the session's command until the
// external displays are seen in the wanted state (sleep must be seen twice in a row, since a
// display that blinks back on after the first check is common), until the run's time limit, or
// until the run is superseded or told to stop. Every run reports exactly one outcome.
//
// Everything happens on the owner's loop: the runner hands command completions back there and
// every wait is a delay of the scheduler, so no state is shared between threads.

#include "PelimorCore/CommandRunning.h"
#include "PelimorCore/DelayScheduling.h"
#include "PelimorCore/util/Date.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelimor {

class DisplaySleeper {
public:
    /// How a verified run ended.
    struct Outcome {
        enum class Kind {
            asleep,            ///< sleep seen twice in a row after `attempts` commands
            awake,             ///< the external displays are awake after `attempts` commands
            gaveUp,            ///< the time limit came first; `lastStatus` is the last command's
            noExternalDisplay, ///< no external display to check, or the list could not be read
            stopped,           ///< the run was superseded or told to stop
        };

        Kind kind = Kind::stopped;
        int attempts = 0;
        /// The last command's exit status; none when it could not be started. Only for `gaveUp`.
        std::optional<std::int32_t> lastStatus;

        static Outcome asleep(int attempts) { return {Kind::asleep, attempts, std::nullopt}; }
        static Outcome awake(int attempts) { return {Kind::awake, attempts, std::nullopt}; }
        static Outcome gaveUp(int attempts, std::optional<std::int32_t> lastStatus) {
            return {Kind::gaveUp, attempts, lastStatus};
        }
        static Outcome noExternalDisplay() { return {Kind::noExternalDisplay, 0, std::nullopt}; }
        static Outcome stopped() { return {Kind::stopped, 0, std::nullopt}; }

        bool operator==(const Outcome &) const = default;
    };

    /// An executable with its fixed argument list. An empty path never starts, so a session
    /// without a display command still verifies, retries and finally gives up without a status.
    struct Command {
        std::string path;
        std::vector<std::string> arguments;

        bool operator==(const Command &) const = default;
    };

    /// True when every external display is asleep, false when one is not, none when no external
    /// display is connected or the display list cannot be read.
    using ExternalAsleep = std::function<std::optional<bool>()>;
    using ShouldContinue = std::function<bool()>;
    using Completion = std::function<void(Outcome)>;

    // The pacing the application runs with. With these a sleep run whose displays stay off sends
    // one command and reports about 7 s after the start; displays that never sleep get a new
    // command about every 7 s until the run gives up after about 55 s.

    /// A display goes dark a moment after the command; checked sooner, it still reads as on.
    static constexpr TimeInterval defaultVerifyDelay = 2;
    /// Between sleep attempts, and between the two looks that confirm sleep: a display that lights
    /// again on its own right after going dark shows within this, so one dark look is not taken as
    /// sleep.
    static constexpr TimeInterval defaultRetryInterval = 5;
    /// Displays that have not slept within a minute of the lid closing will not by repeating the
    /// command; the run gives up rather than send it forever.
    static constexpr TimeInterval defaultTimeout = 60;
    /// A display lights within about a second of the wake command, quicker than it goes dark; it
    /// is checked once it has had that second.
    static constexpr TimeInterval defaultWakeVerifyDelay = 1;
    /// The user waits at the opened lid, so wake attempts follow each other closely.
    static constexpr TimeInterval defaultWakeRetryInterval = 2;
    /// Displays still dark after ten seconds are left to the user's own input.
    static constexpr TimeInterval defaultWakeTimeout = 10;

    /// `runner` and `scheduler` must outlive every run; the runs themselves keep what else they
    /// need alive, so the sleeper may go before its last run has reported.
    DisplaySleeper(CommandRunning &runner, DelayScheduling &scheduler, TimeInterval verifyDelay,
                   TimeInterval retryInterval, TimeInterval timeout, TimeInterval wakeVerifyDelay,
                   TimeInterval wakeRetryInterval, TimeInterval wakeTimeout, ExternalAsleep externalAsleep,
                   Command sleepCommand, Command wakeCommand);
    ~DisplaySleeper();
    DisplaySleeper(const DisplaySleeper &) = delete;
    DisplaySleeper &operator=(const DisplaySleeper &) = delete;

    /// One display sleep without verification; leaves any verified run alone.
    void requestSleep();

    /// Starts a verified run that puts the external displays to sleep. `shouldContinue` is asked
    /// before every step; `completion` is called exactly once, on the owner's loop.
    void sleepExternalDisplays(ShouldContinue shouldContinue, Completion completion);

    /// Starts a verified run that wakes the external displays.
    void wakeExternalDisplays(ShouldContinue shouldContinue, Completion completion);

    /// Stops the run in flight at its next step (not at once), where it reports `stopped`.
    void cancel();

    DelayScheduling &scheduler() const;

private:
    enum class Mode { sleep, wake };
    struct Shared;
    class Run;

    void start(Mode mode, ShouldContinue shouldContinue, Completion completion);

    std::shared_ptr<Shared> shared_;
};

} // namespace pelimor
