/*
 * Turns the lid's edges into a chime, log lines, screen-off requests and external-display runs,
 * and builds the lid-closed summary when the lid opens. Each pass compares its power snapshot with
 * `wasClosed_`, so `passEnded` must update that flag on every call or the next pass sees a false
 * edge. The lid display controller is built on first use around the display sleeper and reports
 * back through `recordLidDisplay`, which only logs. Callbacks handed to the watcher and the
 * controller hold a `QPointer`, so they do nothing once this object is gone.
 */
#include "PelimorApp/LidAndScreen.h"

#include "PelimorCore/DisplayPolicy.h"

#include <QPointer>

#include <filesystem>

namespace pelimor {

namespace {

/// The program a display command runs, as a gave-up line names it.
std::string toolName(const DisplaySleeper::Command &command) {
    // An empty path gives a generic name rather than an empty filename in the log line.
    if (command.path.empty()) {
        return "the display command";
    }
    // Only the last path component is kept: "/opt/tools/dpms" gives "dpms".
    return std::filesystem::path(command.path).filename().string();
}

} // namespace

// The sleeper gets the default verify, retry and timeout settings for both sleeping and waking,
// and the commands from `services`. `wasClosed_` starts from the lid at start-up, so a lid already
// closed is not a closing edge.
LidAndScreen::LidAndScreen(const AppServices &services, Edition edition, DelayScheduling &delays,
                           bool lidClosed, Owner owner)
    : services_(services), edition_(edition), owner_(std::move(owner)),
      screenAssertion_(SleepAssertion::screenType, *services.assertions),
      displaySleeper_(*services.displays.runner, delays, DisplaySleeper::defaultVerifyDelay,
                      DisplaySleeper::defaultRetryInterval, DisplaySleeper::defaultTimeout,
                      DisplaySleeper::defaultWakeVerifyDelay, DisplaySleeper::defaultWakeRetryInterval,
                      DisplaySleeper::defaultWakeTimeout, services.displays.externalAsleep,
                      services.displays.sleepCommand, services.displays.wakeCommand),
      wasClosed_(lidClosed) {}

LidAndScreen::~LidAndScreen() = default;

Date LidAndScreen::now() const {
    return services_.clock->now();
}

void LidAndScreen::setSummary(std::optional<LidSummary> summary) {
    // Equal summaries emit nothing, so listeners hear only real changes, including changes to or
    // from none.
    if (summary_ == summary) {
        return;
    }
    summary_ = std::move(summary);
    emit summaryChanged();
}

void LidAndScreen::watch() {
    if (!services_.observeClamshell) {
        return;
    }
    // The watcher's callback may run off the main thread. It only posts, and the posted work
    // checks the `QPointer` on the main thread before calling `lidChanged`. Assigning `watcher_`
    // drops, and so stops, any earlier watcher.
    watcher_ = services_.observeClamshell([queue = services_.queue, weak = QPointer<LidAndScreen>(this)] {
        queue->post([weak] {
            if (weak) {
                weak->owner_.lidChanged();
            }
        });
    });
}

void LidAndScreen::holdScreen(const PolicyDecision &decision, const PowerSnapshot &power) {
    // With the lid closed no one sees the screen: it may sleep even while the computer stays awake.
    if (preferences_.keepScreenOn && decision.keepAwake && !power.lidClosed) {
        screenAssertion_.acquire(SleepAssertion::screenReason);
    } else {
        screenAssertion_.release();
    }
}

void LidAndScreen::releaseScreen() {
    screenAssertion_.release();
}

void LidAndScreen::passEnded(const PolicyDecision &current, const PowerSnapshot &power,
                             const SessionTracker &sessions, const ActivityLog &log, Date now) {
    const bool closed = power.lidClosed;
    const bool wasClosed = wasClosed_;
    // A closing edge is only open on the last pass and closed on this one. For example,
    // `wasClosed_` false and `lidClosed` true give `closing` true; two closed passes in a row give
    // false.
    const bool closing = closed && !wasClosed;

    if (closing) {
        // Each lid-closed period may log its first external display-off again.
        externalOffLogged_ = false;
        if (edition_ == Edition::direct) {
            tracker_.emplace(now, power.batteryPercent, power.thermal);
        }
        // A chime that could not start (no sound server) is not claimed in the log.
        const bool chimed = current.disableLidSleep && preferences_.lidClosedChime && services_.chime->play();
        std::string text = current.disableLidSleep
                               ? "Lid closed, staying awake"
                               : "Lid closed with nothing keeping the computer awake, sleeping as normal";
        if (chimed) {
            text += " (played the sound)";
        }
        owner_.log(ActivityEntry::Kind::lidClosed, std::move(text), now);
    }
    // The App Store edition stops after the closing log line. It only records the lid, so it gets
    // no screen-off, no external-display runs and no summary.
    if (edition_ == Edition::appStore) {
        wasClosed_ = closed;
        return;
    }

    if (closed) {
        // Asked only when the lid has just closed: later passes neither turn the screen off again nor
        // start another external-display run.
        const bool external = closing && services_.displayAndInput->externalDisplayConnected();
        if (DisplayPolicy::screenOffOnLidClose(wasClosed, closed, current.disableLidSleep,
                                               preferences_.screenOffOnLidClose, external)) {
            // The choice is left to `DisplayPolicy`, given both the previous and the current lid
            // state.
            displaySleeper_.requestSleep();
        }
        if (closing) {
            const bool enabled = external && preferences_.externalOffOnLidClose;
            if (enabled) {
                // The screen lock would keep the external displays lit.
                screenAssertion_.release();
            }
            // The check passed to the controller re-reads the state each time it is asked. It
            // returns false once this object is gone. `now` is captured as the closing time, so
            // the elapsed time counts from the edge.
            lidDisplays().lidClosed(enabled, [weak = QPointer<LidAndScreen>(this), now] {
                return weak && weak->externalOffStillWanted(now);
            });
        }
        if (tracker_) {
            // Ticked on every closed pass, with whether the computer was kept awake then.
            tracker_->tick(now, current.keepAwake, power.thermal);
        }
        // This return skips the trailing assignment, so the flag is set here.
        wasClosed_ = true;
        return;
    }

    // This is the opening edge: the displays come back before the summary is built.
    if (wasClosed) {
        lidDisplays().lidOpened();
        if (tracker_) {
            // The build may yield none. Then nothing is set or logged, but the tracker is still
            // reset, so the next period starts fresh.
            const std::optional<LidSummary> summary =
                LidSummary::build(*tracker_, now, power.batteryPercent, sessions.history(),
                                  sessions.orderedSessions(), log.entries());
            if (summary) {
                setSummary(summary);
                owner_.log(ActivityEntry::Kind::lidSummary, summary->logLine(), now);
            }
            tracker_.reset();
        }
    }
    wasClosed_ = false;
}

LidDisplayController &LidAndScreen::lidDisplays() {
    if (!lidDisplays_) {
        // The controller holds `displaySleeper_` by reference. `lidDisplays_` is declared after
        // the sleeper, so it is destroyed before it.
        lidDisplays_ = std::make_unique<LidDisplayController>(
            displaySleeper_, externalOffDelay,
            [weak = QPointer<LidAndScreen>(this)](LidDisplayController::Event event) {
                if (weak) {
                    weak->recordLidDisplay(event);
                }
            });
    }
    return *lidDisplays_;
}

bool LidAndScreen::externalOffStillWanted(Date closedAt) {
    platform::DisplayAndInputState &controls = *services_.displayAndInput;
    const std::optional<bool> asleep = controls.externalDisplaysAsleep();
    // Only whether a reading of the external displays exists is passed, not its value. The time
    // since closing is `now() - closedAt`.
    return DisplayPolicy::externalOffAfterLidClose(preferences_.externalOffOnLidClose, owner_.keepsAwake(),
                                                   owner_.lidClosedNow(), asleep.has_value(),
                                                   now() - closedAt, controls.secondsSinceInput());
}

void LidAndScreen::recordLidDisplay(const LidDisplayController::Event &event) {
    using Kind = DisplaySleeper::Outcome::Kind;
    const DisplaySleeper::Outcome &outcome = event.outcome;
    const bool slept = event.kind == LidDisplayController::Event::Kind::slept;
    std::string text;
    // Only four combinations are logged; any other outcome is dropped. A repeated asleep outcome
    // in one lid-closed period returns early because of `externalOffLogged_`.
    if (slept && outcome.kind == Kind::asleep) {
        if (externalOffLogged_) {
            return;
        }
        externalOffLogged_ = true;
        text = "Turned the external display off, the computer stays awake";
    } else if (slept && outcome.kind == Kind::gaveUp) {
        // For example, 5 attempts with status 1 from "dpms" give "Could not turn the external
        // display off: still on after 5 tries over a minute (dpms exit status 1)".
        text = "Could not turn the external display off: still on after " + std::to_string(outcome.attempts) +
               " tries over a minute" +
               toolDetail(toolName(services_.displays.sleepCommand), outcome.lastStatus);
    } else if (!slept && outcome.kind == Kind::awake) {
        text = "Lid opened, turned the external display back on";
    } else if (!slept && outcome.kind == Kind::gaveUp) {
        text = "Lid opened, but the external display stayed off after " + std::to_string(outcome.attempts) +
               " tries" + toolDetail(toolName(services_.displays.wakeCommand), outcome.lastStatus);
    } else {
        return;
    }
    owner_.log(ActivityEntry::Kind::lidClosed, std::move(text), now());
}

std::string LidAndScreen::toolDetail(const std::string &tool, std::optional<std::int32_t> status) {
    // No status means the command never started. Status 0 adds nothing. Status 2 from "dpms" gives
    // " (dpms exit status 2)".
    if (!status) {
        return " (" + tool + " would not start)";
    }
    if (*status == 0) {
        return "";
    }
    return " (" + tool + " exit status " + std::to_string(*status) + ")";
}

} // namespace pelimor
