#pragma once
// The outcome of one evaluation and the steps that carry a change of decision out.

#include "PelimorCore/PowerSnapshot.h"
#include "PelimorCore/util/Date.h"

#include <string_view>

namespace pelimor {

struct PolicyDecision {
    /// Why the decision is what it is. A reason with a payload compares its payload too; the payload
    /// fields of other kinds stay at their zero values so that equality is plain field equality.
    struct Reason {
        enum class Kind {
            manual,
            batteryFloor,
            thermal,
            off,
            agentWorking,
            waitingOnUser,
            stalledGrace,
            justFinished,
            waitingForReset,
            noAgentsWorking,
            unplugged,
            lowPowerMode,
        };

        Kind kind = Kind::off;
        Date until{};                             ///< manual: the end of Manual mode
        int batteryPercent = 0;                   ///< batteryFloor: the percent read
        ThermalLevel level = ThermalLevel::nominal; ///< thermal: the level read

        static Reason manual(Date until) { return Reason{Kind::manual, until, 0, ThermalLevel::nominal}; }
        static Reason batteryFloor(int percent) { return Reason{Kind::batteryFloor, {}, percent, ThermalLevel::nominal}; }
        static Reason thermal(ThermalLevel level) { return Reason{Kind::thermal, {}, 0, level}; }
        static Reason of(Kind kind) { return Reason{kind, {}, 0, ThermalLevel::nominal}; }

        bool operator==(const Reason &) const = default;
    };

    bool keepAwake = false;
    bool disableLidSleep = false;
    Reason reason;

    static PolicyDecision off() { return PolicyDecision{false, false, Reason::of(Reason::Kind::off)}; }
    /// Only the battery floor and the temperature cut-off are safety stops.
    bool isSafetyStop() const {
        return reason.kind == Reason::Kind::batteryFloor || reason.kind == Reason::Kind::thermal;
    }

    bool operator==(const PolicyDecision &) const = default;
};

std::string_view rawValue(PolicyDecision::Reason::Kind kind);

/// Carried out in the order a list gives them.
enum class PolicyAction { acquireAssertion, releaseAssertion, enableLidMode, disableLidMode, forceSleep };

std::string_view rawValue(PolicyAction action);

} // namespace pelimor
