#pragma once
// An agent that has reported nothing for a while and counts as stalled: how long it stayed silent and
// how much longer it still keeps the computer awake.

#include "PelimorCore/AgentKind.h"
#include "PelimorUI/kit/Note.h"

namespace pelimor {

class StalledNote : public Note {
    Q_OBJECT
public:
    /// `stallAfter`: seconds of silence before an agent counts as stalled; `grace`: seconds a stalled
    /// agent still keeps the computer awake.
    StalledNote(AgentKind agent, double stallAfter, double grace, QWidget *parent = nullptr);

    /// The note's sentence, with both durations in whole minutes cut toward zero.
    static QString text(AgentKind agent, double stallAfter, double grace);
};

} // namespace pelimor
