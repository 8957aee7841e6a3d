#pragma once
// Manual mode's period: when it ends, when it began and whether its end is a clock time the user
// picked. The three change only together and only through the operations below, so that no caller
// can leave, say, a clock end on a timed period. Logging, saving and the pass that follows a change
// stay with the controller that owns the period.

#ifndef Q_MOC_RUN
#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/Date.h"

#include <optional>
#endif

#include <QObject>

namespace pelimor {

class ManualMode final : public QObject {
    Q_OBJECT
public:
    explicit ManualMode(QObject *parent = nullptr) : QObject(parent) {}

    /// The end; none while Manual mode is off; `ManualLimit::farFuture` means no time limit.
    const std::optional<Date> &until() const { return until_; }
    const std::optional<Date> &startedAt() const { return startedAt_; }
    /// The end is a clock time, not a length from the start.
    bool isClock() const { return isClock_; }
    bool isOn() const { return until_.has_value(); }
    /// The end has come at `now`.
    bool isDue(Date now) const { return until_ && *until_ <= now; }
    /// The running period is the preset of `seconds` (`ManualLimit::none`: no time limit). A clock
    /// period is no preset, whatever its length happens to be.
    bool isPreset(TimeInterval seconds) const;

    /// From `now` for `seconds`, or without limit for `ManualLimit::none`; a running period restarts.
    void start(TimeInterval seconds, Date now);
    /// From `now` until the next full hour (the one after when the next is under 30 minutes away).
    void startUntilClock(Date now, const Calendar &calendar);
    void stop() { set(std::nullopt, std::nullopt, false); }
    /// Moves a clock period's end to `end`, but to no less than a minute after `now`; returns false,
    /// doing nothing, for any other period.
    bool moveEnd(Date end, Date now);
    /// Lengthens a timed or clock period; returns false, doing nothing, when there is no period or it
    /// has no time limit.
    bool extend(TimeInterval seconds);
    /// Puts back a period as it was kept (at launch) or as a preview shows it.
    void restore(std::optional<Date> until, std::optional<Date> startedAt, bool isClock) {
        set(until, startedAt, isClock);
    }

    /// The next time after `now` that shows `clockTime`'s hour and minute; one day later when
    /// `tomorrow` asks for it and that time falls today.
    static Date clockEnd(Date clockTime, bool tomorrow, Date now, const Calendar &calendar);

signals:
    void untilChanged();
    void startedAtChanged();
    void isClockChanged();

private:
    /// Assigns all three, the end first, each announced only when it changed.
    void set(std::optional<Date> until, std::optional<Date> startedAt, bool isClock);

    std::optional<Date> until_;
    std::optional<Date> startedAt_;
    bool isClock_ = false;
};

} // namespace pelimor
