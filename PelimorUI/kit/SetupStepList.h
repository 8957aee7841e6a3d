#pragma once
// An agent's finishing steps as a numbered list: a done step carries a check mark and reads in the
// secondary colour, a step still to do its number and, when there is one, a note on what is missing.

#include "PelimorCore/AgentSetupGuide.h"
#include "PelimorUI/kit/Color.h"

#include <QWidget>
#include <vector>

namespace pelimor {

class SetupStepList : public QWidget {
    Q_OBJECT
public:
    explicit SetupStepList(std::vector<AgentSetupGuide::StepStatus> steps, QWidget *parent = nullptr);

    const std::vector<AgentSetupGuide::StepStatus> &steps() const { return steps_; }

    /// The colour of a note on a step still to do (the needs-you orange).
    static const Color noteColor;

private:
    std::vector<AgentSetupGuide::StepStatus> steps_;
};

} // namespace pelimor
