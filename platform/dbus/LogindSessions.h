#pragma once
// Whether a user is at the machine, in logind's words.
//
// polkit grants "allow_active" rights (suspending, inhibiting sleep) to a process whose session is
// active and local; a user counts as at the machine here when one of their sessions is both.
// Services that act on the machine for a user can apply the same rule, so that they give nobody
// more than logind already grants them.

#include "platform/dbus/BusConnection.h"

#include <cstdint>
#include <optional>

namespace pelimor::platform {

/// Whether user `uid` has a logind session that is active and not remote; none when logind cannot
/// be asked. A session that ends while it is being looked at does not count.
std::optional<bool> logindHasActiveLocalSession(BusConnection &bus, std::uint32_t uid);

} // namespace pelimor::platform
