#include "PelimorCore/LidDisplayController.h"

#include <utility>

namespace pelimor {

struct LidDisplayController::State {
    DisplaySleeper &sleeper;
    TimeInterval closeDelay;
    OnEvent onEvent;
    // Counts lid changes; a pending step goes on only while the count is the one it was made with.
    std::uint64_t lidChanges = 0;
    bool sleptByPelimor = false;
};

namespace {

bool stillWanted(const std::function<bool()> &shouldContinue) {
    return !shouldContinue || shouldContinue();
}

} // namespace

LidDisplayController::LidDisplayController(DisplaySleeper &sleeper, TimeInterval closeDelay, OnEvent onEvent)
    : state_(std::make_shared<State>(State{sleeper, closeDelay, std::move(onEvent)})) {}

LidDisplayController::~LidDisplayController() = default;

void LidDisplayController::lidClosed(bool enabled, std::function<bool()> shouldContinue) {
    const std::uint64_t token = ++state_->lidChanges;
    // A run in flight (a wake run from a lid that just opened, say) stops at its next step.
    state_->sleeper.cancel();
    if (!enabled) {
        return;
    }
    std::weak_ptr<State> weak = state_;
    state_->sleeper.scheduler().after(state_->closeDelay, [weak, token, shouldContinue] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->lidChanges != token || !stillWanted(shouldContinue)) {
            return;
        }
        state->sleptByPelimor = true;
        state->sleeper.sleepExternalDisplays(
            [weak, token, shouldContinue] {
                const std::shared_ptr<State> state = weak.lock();
                return state && state->lidChanges == token && stillWanted(shouldContinue);
            },
            [weak](DisplaySleeper::Outcome outcome) {
                if (const std::shared_ptr<State> state = weak.lock(); state && state->onEvent) {
                    state->onEvent(Event::slept(outcome));
                }
            });
    });
}

void LidDisplayController::lidOpened() {
    const std::uint64_t token = ++state_->lidChanges;
    state_->sleeper.cancel();
    // Displays that something else turned off are left alone.
    if (!state_->sleptByPelimor) {
        return;
    }
    state_->sleptByPelimor = false;
    std::weak_ptr<State> weak = state_;
    state_->sleeper.wakeExternalDisplays(
        [weak, token] {
            const std::shared_ptr<State> state = weak.lock();
            return state && state->lidChanges == token;
        },
        [weak](DisplaySleeper::Outcome outcome) {
            if (const std::shared_ptr<State> state = weak.lock(); state && state->onEvent) {
                state->onEvent(Event::woke(outcome));
            }
        });
}

bool LidDisplayController::sleptByPelimor() const {
    return state_->sleptByPelimor;
}

} // namespace pelimor
