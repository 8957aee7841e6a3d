// Lid and screen handling, at the end of every pass. When the lid closes the controller starts a
// lid-closed period, chimes and logs whether the computer stays awake; while it stays awake with
// the lid closed the built-in screen goes off at once and, when the user asked for it, the external
// displays a little later, for as long as nobody uses them; when the lid opens the displays come
// back and the period's summary is built. The display commands belong to the display sleeper and
// the lid display controller; this decides when to call them and logs what they report.

#include "PelimorApp/AppModel.h"
#include "PelimorCore/DisplayPolicy.h"

#include <filesystem>

namespace pelimor {

namespace {

/// The external displays go off this long after the lid closed, so that a lid closed by mistake
/// and opened again at once turns nothing off.
constexpr TimeInterval externalOffDelay = 3.0;

/// The program a display command runs, as a gave-up line names it.
std::string toolName(const DisplaySleeper::Command &command) {
    if (command.path.empty()) {
        return "the display command";
    }
    return std::filesystem::path(command.path).filename().string();
}

} // namespace

void AppModel::handleLidAndScreen(const PolicyDecision &current, const std::vector<AgentSession> &,
                                  Date now) {
    const bool closed = power_.lidClosed;
    const bool wasClosed = lidWasClosed_;
    const bool closing = closed && !wasClosed;

    if (closing) {
        externalOffLogged_ = false;
        if (edition_ == Edition::direct) {
            lidTracker_.emplace(now, power_.batteryPercent, power_.thermal);
        }
        // A chime that could not start (no sound server) is not claimed in the log.
        const bool chimed = current.disableLidSleep && lidClosedChime_ && services_.chime->play();
        std::string text = current.disableLidSleep
                               ? "Lid closed, staying awake"
                               : "Lid closed with nothing keeping the computer awake, sleeping as normal";
        if (chimed) {
            text += " (played the sound)";
        }
        appendLidEntry(ActivityEntry::Kind::lidClosed, std::move(text), now);
    }
    if (edition_ == Edition::appStore) {
        lidWasClosed_ = closed;
        return;
    }

    if (closed) {
        // Asked only when the lid has just closed: later passes neither turn the screen off again nor
        // start another external-display run.
        const bool external = closing && services_.displayAndInput->externalDisplayConnected();
        if (DisplayPolicy::screenOffOnLidClose(wasClosed, closed, current.disableLidSleep,
                                               screenOffOnLidClose_, external)) {
            displaySleeper_.requestSleep();
        }
        if (closing) {
            const bool enabled = external && externalOffOnLidClose_;
            if (enabled) {
                // The screen assertion would keep the external displays lit.
                displayAssertion_.release();
            }
            lidDisplays().lidClosed(enabled, [weak = QPointer<AppModel>(this), now] {
                return weak && weak->externalOffStillWanted(now);
            });
        }
        if (lidTracker_) {
            lidTracker_->tick(now, current.keepAwake, power_.thermal);
        }
        lidWasClosed_ = true;
        return;
    }

    if (wasClosed) {
        lidDisplays().lidOpened();
        if (lidTracker_) {
            const std::optional<LidSummary> summary =
                LidSummary::build(*lidTracker_, now, power_.batteryPercent, tracker_.history(),
                                  tracker_.orderedSessions(), log_.entries());
            if (summary) {
                setLidSummary(summary);
                appendLidEntry(ActivityEntry::Kind::lidSummary, summary->logLine(), now);
            }
            lidTracker_.reset();
        }
    }
    lidWasClosed_ = false;
}

LidDisplayController &AppModel::lidDisplays() {
    if (!lidDisplays_) {
        lidDisplays_ = std::make_unique<LidDisplayController>(
            displaySleeper_, externalOffDelay,
            [weak = QPointer<AppModel>(this)](LidDisplayController::Event event) {
                if (weak) {
                    weak->recordLidDisplay(event);
                }
            });
    }
    return *lidDisplays_;
}

bool AppModel::externalOffStillWanted(Date closedAt) {
    platform::DisplayAndInputState &controls = *services_.displayAndInput;
    const std::optional<bool> asleep = controls.externalDisplaysAsleep();
    return DisplayPolicy::externalOffAfterLidClose(externalOffOnLidClose_, decision_.keepAwake,
                                                   powerMonitor_.snapshot().lidClosed, asleep.has_value(),
                                                   now() - closedAt, controls.secondsSinceInput());
}

void AppModel::recordLidDisplay(const LidDisplayController::Event &event) {
    using Kind = DisplaySleeper::Outcome::Kind;
    const DisplaySleeper::Outcome &outcome = event.outcome;
    const bool slept = event.kind == LidDisplayController::Event::Kind::slept;
    std::string text;
    if (slept && outcome.kind == Kind::asleep) {
        if (externalOffLogged_) {
            return;
        }
        externalOffLogged_ = true;
        text = "Turned the external display off, the computer stays awake";
    } else if (slept && outcome.kind == Kind::gaveUp) {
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
    appendLidEntry(ActivityEntry::Kind::lidClosed, std::move(text), now());
}

std::string AppModel::toolDetail(const std::string &tool, std::optional<std::int32_t> status) {
    if (!status) {
        return " (" + tool + " would not start)";
    }
    if (*status == 0) {
        return "";
    }
    return " (" + tool + " exit status " + std::to_string(*status) + ")";
}

void AppModel::appendLidEntry(ActivityEntry::Kind kind, std::string text, Date now) {
    appendLog(ActivityEntry(now, kind, std::move(text), power_));
}

} // namespace pelimor
