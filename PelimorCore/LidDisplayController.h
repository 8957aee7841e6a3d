#pragma once
// Turns the external displays off a few seconds after the lid closes while the computer stays
// awake, so a monitor on the desk does not stay lit for nobody, and wakes them when the lid opens,
// but only when this controller was the one that turned them off. Each lid change supersedes
// whatever step was pending or run was in flight.
//
// Owner's loop only. Every callback that outlives a call holds the controller's state weakly and
// does nothing once the controller is gone.

#include "PelimorCore/DisplaySleeper.h"
#include "PelimorCore/util/Date.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pelimor {

class LidDisplayController {
public:
    /// A finished run's outcome.
    struct Event {
        enum class Kind { slept, woke };

        Kind kind = Kind::slept;
        DisplaySleeper::Outcome outcome;

        static Event slept(DisplaySleeper::Outcome outcome) { return {Kind::slept, outcome}; }
        static Event woke(DisplaySleeper::Outcome outcome) { return {Kind::woke, outcome}; }

        bool operator==(const Event &) const = default;
    };

    using OnEvent = std::function<void(Event)>;

    /// `sleeper` must outlive the controller.
    LidDisplayController(DisplaySleeper &sleeper, TimeInterval closeDelay, OnEvent onEvent);
    ~LidDisplayController();
    LidDisplayController(const LidDisplayController &) = delete;
    LidDisplayController &operator=(const LidDisplayController &) = delete;

    /// The lid has closed. `enabled`: whether external displays are to be turned off at all;
    /// `shouldContinue` is asked before each step whether that is still wanted.
    void lidClosed(bool enabled, std::function<bool()> shouldContinue);

    /// The lid has opened.
    void lidOpened();

    /// This controller started a sleep run of the external displays since the lid last opened,
    /// whatever that run's outcome.
    bool sleptByPelimor() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace pelimor
