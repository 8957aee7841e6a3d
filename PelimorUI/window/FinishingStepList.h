#pragma once
// An agent's finishing steps as the Agents tab lists them: numbered circles, a check mark on the
// steps done, and under a step not done its note of what is still missing.

#include "PelimorCore/AgentSetupGuide.h"

#include <QWidget>
#include <vector>

namespace pelimor {

class FinishingStepList : public QWidget {
    Q_OBJECT
public:
    explicit FinishingStepList(const std::vector<AgentSetupGuide::StepStatus> &steps,
                               QWidget *parent = nullptr);

    static constexpr int rowSpacing = 8;
    static constexpr int markerSide = 17;
};

} // namespace pelimor
