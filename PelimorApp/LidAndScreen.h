#pragma once
// Lid and screen handling. When the lid closes a lid-closed period starts, with a chime and a log
// line saying whether the computer stays awake; while it stays awake with the lid closed the
// built-in screen goes off at once and, when the user asked for it, the external displays a little
// later, for as long as nobody uses them; when the lid opens the displays come back and the period's
// summary is built. Between lid edges it holds the screen lock while the computer is kept awake with
// the lid open and the user wants the screen on.
//
// The display commands belong to the display sleeper and the lid display controller; this decides
// when to call them and says what they report. It runs at the end of every pass, on the main thread.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorApp/AppServices.h"
#include "PelimorApp/Edition.h"
#include "PelimorApp/Observation.h"
#include "PelimorCore/ActivityEntry.h"
#include "PelimorCore/ActivityLog.h"
#include "PelimorCore/DisplaySleeper.h"
#include "PelimorCore/LidDisplayController.h"
#include "PelimorCore/LidSummary.h"
#include "PelimorCore/PolicyDecision.h"
#include "PelimorCore/PowerSnapshot.h"
#include "PelimorCore/SessionTracker.h"
#include "PelimorCore/SleepAssertion.h"
#include "PelimorCore/util/Date.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#endif

#include <QObject>

namespace pelimor {

class LidAndScreen final : public QObject {
    Q_OBJECT

public:
    /// The user's lid and screen choices; the controller loads and saves them with the others.
    struct Preferences {
        /// The built-in screen goes off when the lid closes in lid-closed mode.
        bool screenOffOnLidClose = true;
        /// The external displays go off a little after the lid closes, while nobody uses them.
        bool externalOffOnLidClose = false;
        /// The screen stays on while the computer is kept awake with the lid open.
        bool keepScreenOn = false;
        /// A sound when the lid closes and the computer stays awake.
        bool lidClosedChime = true;
    };

    /// What the handling asks of its owner at the moment it needs it.
    struct Owner {
        /// Appends a line to the activity log, taken at `at`.
        std::function<void(ActivityEntry::Kind kind, std::string text, Date at)> log;
        /// The published decision keeps the computer awake.
        std::function<bool()> keepsAwake;
        /// A fresh reading of the lid, for a display run that outlives the pass that began it.
        std::function<bool()> lidClosedNow;
        /// The lid watcher saw a change: a pass is due.
        std::function<void()> lidChanged;
    };

    /// The external displays go off this long after the lid closed, so that a lid closed by mistake
    /// and opened again at once turns nothing off.
    static constexpr TimeInterval externalOffDelay = 3.0;

    /// `services` needs the clock, the queue, the assertions, the displays and their commands, the
    /// input state and the chime; it outlives the handling, as does `delays`. `lidClosed` is the
    /// lid at start-up, so that a lid already closed is no closing edge.
    LidAndScreen(const AppServices &services, Edition edition, DelayScheduling &delays, bool lidClosed,
                 Owner owner);
    ~LidAndScreen() override;
    LidAndScreen(const LidAndScreen &) = delete;
    LidAndScreen &operator=(const LidAndScreen &) = delete;

    Preferences &preferences() { return preferences_; }
    const Preferences &preferences() const { return preferences_; }

    /// The last lid-closed period's summary, until the user dismisses it; announced by
    /// `summaryChanged`.
    const std::optional<LidSummary> &summary() const { return summary_; }
    void setSummary(std::optional<LidSummary> summary);

    DisplaySleeper &displaySleeper() { return displaySleeper_; }

    /// Starts the lid watcher, when the system offers one; its changes reach `Owner::lidChanged`.
    void watch();

    /// Holds the screen lock while `decision` keeps the computer awake, the lid is open and the user
    /// wants the screen on; lets it go otherwise.
    void holdScreen(const PolicyDecision &decision, const PowerSnapshot &power);
    /// Lets the screen lock go, as on quitting.
    void releaseScreen();

    /// The end of every pass: the lid's edges, the screens around them and the lid-closed summary,
    /// built from `sessions` and `log` when the lid opens.
    void passEnded(const PolicyDecision &decision, const PowerSnapshot &power, const SessionTracker &sessions,
                   const ActivityLog &log, Date now);

signals:
    void summaryChanged();

private:
    /// Made on first use; the same one for the handling's life.
    LidDisplayController &lidDisplays();
    void recordLidDisplay(const LidDisplayController::Event &event);
    /// Whether an external-display-off run begun when the lid closed at `closedAt` may go on.
    bool externalOffStillWanted(Date closedAt);
    /// The end of a gave-up line: why the display command `tool` failed, from its exit status.
    static std::string toolDetail(const std::string &tool, std::optional<std::int32_t> status);
    Date now() const;

    const AppServices &services_;
    const Edition edition_;
    Owner owner_;
    Preferences preferences_;
    std::optional<LidSummary> summary_;
    SleepAssertion screenAssertion_;
    DisplaySleeper displaySleeper_;
    /// Made on first use, after the sleeper it drives.
    std::unique_ptr<LidDisplayController> lidDisplays_;
    std::unique_ptr<Observation> watcher_;
    bool wasClosed_ = false;
    /// The external display's first "turned off" of a lid-closed period is logged, not its repeats.
    bool externalOffLogged_ = false;
    /// Present during a lid-closed period in the direct edition.
    std::optional<LidSummary::Tracker> tracker_;
};

} // namespace pelimor
