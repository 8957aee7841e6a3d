#pragma once
// A connected agent whose hooks are written but which still has finishing steps to do.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentSetupGuide.h"
#include "PelimorUI/kit/Note.h"

#include <vector>

namespace pelimor {

class FinishSetupNote : public Note {
    Q_OBJECT
public:
    FinishSetupNote(AgentKind agent, std::vector<AgentSetupGuide::StepStatus> steps,
                    QWidget *parent = nullptr);
};

} // namespace pelimor
