/*
 * Gives each reason kind and each policy action its text name, which rawValueIn looks up in one
 * constant table per enum. Each name spells its enumerator exactly.
 */
#include "PelimorCore/PolicyDecision.h"

#include "PelimorCore/util/RawValue.h"

namespace pelimor {
namespace {

using Kind = PolicyDecision::Reason::Kind;

// One row for each of the twelve reason kinds. A kind added to the enum needs a row here as well
// to get a name.
constexpr std::pair<Kind, std::string_view> reasonNames[] = {
    {Kind::manual, "manual"},           {Kind::batteryFloor, "batteryFloor"},
    {Kind::thermal, "thermal"},         {Kind::off, "off"},
    {Kind::agentWorking, "agentWorking"}, {Kind::waitingOnUser, "waitingOnUser"},
    {Kind::stalledGrace, "stalledGrace"}, {Kind::justFinished, "justFinished"},
    {Kind::waitingForReset, "waitingForReset"}, {Kind::noAgentsWorking, "noAgentsWorking"},
    {Kind::unplugged, "unplugged"},     {Kind::lowPowerMode, "lowPowerMode"},
};

// One row for each of the five actions, in the enum's order.
constexpr std::pair<PolicyAction, std::string_view> actionNames[] = {
    {PolicyAction::acquireAssertion, "acquireAssertion"}, {PolicyAction::releaseAssertion, "releaseAssertion"},
    {PolicyAction::enableLidMode, "enableLidMode"},       {PolicyAction::disableLidMode, "disableLidMode"},
    {PolicyAction::forceSleep, "forceSleep"},
};

} // namespace

std::string_view rawValue(PolicyDecision::Reason::Kind kind) { return rawValueIn(reasonNames, kind); }
std::string_view rawValue(PolicyAction action) { return rawValueIn(actionNames, action); }

} // namespace pelimor
