#include "PelimorCore/BackgroundTasks.h"

namespace pelimor {

BackgroundTasks::BackgroundTasks(Readers readers, Clock now)
    : now(std::move(now)), readers_(std::move(readers)) {}

std::set<AgentKind> BackgroundTasks::supportedAgents() const {
    return {};
}

BackgroundTaskReader *BackgroundTasks::reader(AgentKind) const {
    return nullptr;
}

std::vector<BackgroundTask> BackgroundTasks::running(const AgentSession &) {
    return {};
}

void BackgroundTasks::report(const std::vector<BackgroundTask> &, const AgentSession &) {}

void BackgroundTasks::forget(const std::string &) {}

std::string BackgroundTasks::detail(const std::vector<BackgroundTask> &) {
    return {};
}

} // namespace pelimor
