/*
 * Converts a RunRecord to and from a JSON object for nlohmann's conversions; both dates travel as
 * plain seconds since the reference date, and an absent project name becomes a missing key.
 */
#include "PelimorCore/RunRecord.h"

#include <nlohmann/json.hpp>

namespace pelimor {

void to_json(nlohmann::json &json, const RunRecord &record) {
    json = nlohmann::json::object();
    json["agent"] = record.agent;
    if (record.projectName) {
        json["projectName"] = *record.projectName;
    }
    json["startedAt"] = record.startedAt.sinceReferenceDate();
    json["endedAt"] = record.endedAt.sinceReferenceDate();
    json["workingSeconds"] = record.workingSeconds;
    json["outcome"] = record.outcome;
}

void from_json(const nlohmann::json &json, RunRecord &record) {
    record.agent = json.at("agent").get<AgentKind>();
    // A "projectName" that is null decodes as absent too, and the reset clears any value left in a
    // record that is decoded into again.
    const auto project = json.find("projectName");
    if (project != json.end() && !project->is_null()) {
        record.projectName = project->get<std::string>();
    } else {
        record.projectName.reset();
    }
    record.startedAt = Date::fromReferenceDate(json.at("startedAt").get<double>());
    record.endedAt = Date::fromReferenceDate(json.at("endedAt").get<double>());
    record.workingSeconds = json.at("workingSeconds").get<double>();
    record.outcome = json.at("outcome").get<AgentState>();
}

} // namespace pelimor
