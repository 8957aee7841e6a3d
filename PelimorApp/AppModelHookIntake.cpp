// What the controller does with the hook intake's news: a listener that fails is shown as the
// listener error until it answers again, and an agent's first event verifies its hooks.

#include "PelimorApp/AppModel.h"

namespace pelimor {

HookIntake::Owner AppModel::hookIntakeOwner() {
    // The intake is a member: it never calls back into a controller that is gone.
    return HookIntake::Owner{
        .listenerFailed =
            [this](const std::string &message) {
                setError(AppError{AppError::Source::of(AppError::Source::Kind::listener), message});
            },
        .listenerReady = [this] { clearError(AppError::Source::of(AppError::Source::Kind::listener)); },
        .delivered =
            [this](AgentKind agent) {
                if (verifiedAgents_.contains(agent)) {
                    return;
                }
                std::set<AgentKind> verified = verifiedAgents_;
                verified.insert(agent);
                setVerifiedAgents(std::move(verified));
                saveSetupState();
            },
        .evaluate = [this] { evaluate(); },
    };
}

} // namespace pelimor
