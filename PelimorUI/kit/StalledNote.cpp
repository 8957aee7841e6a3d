#include "PelimorUI/kit/StalledNote.h"

#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/ThemedText.h"

#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

// Whole minutes cut toward zero. The settings offer nothing else, but a duration that is not finite or
// too large for a whole number still gives a number rather than undefined behaviour.
long long wholeMinutes(double seconds) {
    if (!std::isfinite(seconds)) {
        return 0;
    }
    constexpr double limit = 1e12;
    return static_cast<long long>(std::trunc(std::clamp(seconds / 60, -limit, limit)));
}

} // namespace

StalledNote::StalledNote(AgentKind agent, double stallAfter, double grace, QWidget *parent)
    : Note(Tone::amber, text(agent, stallAfter, grace), parent) {}

QString StalledNote::text(AgentKind agent, double stallAfter, double grace) {
    const QString name = fromCore(displayName(agent));
    return name + " hasn't reported anything for " + QString::number(wholeMinutes(stallAfter)) +
           " minutes, so Pelimor treats it as stalled. It keeps the computer awake for up to " +
           QString::number(wholeMinutes(grace)) + " more minutes, then lets it sleep. If " + name +
           " picks up again, so does Pelimor.";
}

} // namespace pelimor
