#pragma once
// One finished (or abandoned) turn of an agent; the tracker keeps the newest 200 in memory.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentState.h"
#include "PelimorCore/util/Date.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace pelimor {

struct RunRecord {
    AgentKind agent;
    std::optional<std::string> projectName;
    Date startedAt;
    Date endedAt;
    TimeInterval workingSeconds = 0;
    AgentState outcome;

    bool operator==(const RunRecord &) const = default;
};

/// Keyed form: "agent", "projectName" (left out when absent), "startedAt", "endedAt" (seconds since
/// the reference date), "workingSeconds", "outcome". Decoding throws when a field other than
/// "projectName" is missing or of the wrong type.
void to_json(nlohmann::json &json, const RunRecord &record);
void from_json(const nlohmann::json &json, RunRecord &record);

} // namespace pelimor
