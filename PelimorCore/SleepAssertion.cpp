#include "PelimorCore/SleepAssertion.h"

namespace pelimor {

SleepAssertion::SleepAssertion(std::string_view type, platform::PowerAssertions &assertions)
    : type_(type), assertions_(assertions) {}

bool SleepAssertion::acquire(std::string_view reason) {
    if (!isHeld()) {
        // A dropped one is let go before asking again, so that it never lingers beside the new one.
        held_.reset();
        held_ = assertions_.create(type_, reason);
    }
    return isHeld();
}

void SleepAssertion::release() {
    held_.reset();
}

} // namespace pelimor
