/*
 * Maps raw integers onto thermal levels, reading any unknown system state as serious.
 */
#include "PelimorCore/PowerSnapshot.h"

namespace pelimor {

std::optional<ThermalLevel> thermalLevelFromRawValue(int raw) {
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<ThermalLevel>(raw);
}

ThermalLevel thermalLevelFromSystemState(int systemState) {
    return thermalLevelFromRawValue(systemState).value_or(ThermalLevel::serious);
}

} // namespace pelimor
