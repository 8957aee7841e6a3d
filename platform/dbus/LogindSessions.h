#pragma once
// Whether a user is at the machine, in logind's words.
//
// polkit grants "allow_active" rights (suspending, inhibiting sleep) to a process whose session is
// active and local (on a seat); a user counts as at the machine here when one of their sessions is
// both, and a process when its own session is.
// Services that act on the machine for a user can apply the same rule, so that they give nobody
// more than logind already grants them.

#include "platform/dbus/BusConnection.h"

#include <cstdint>
#include <optional>

namespace pelimor::platform {

/// Whether user `uid` has a logind session that is active and not remote; none when logind cannot
/// be asked. A session that ends while it is being looked at does not count.
std::optional<bool> logindHasActiveLocalSession(BusConnection &bus, std::uint32_t uid);

/// Whether polkit would take process `pid` of user `uid` as someone at the computer's own screen,
/// the only user its "allow_active" rights admit: the process's logind session, or for a process in
/// none the user's display session (as polkit picks it), is active, not remote and on a seat. False
/// when there is no such session; none when logind cannot be asked or does not say.
std::optional<bool> logindSessionAtScreen(BusConnection &bus, std::uint32_t pid, std::uint32_t uid);

} // namespace pelimor::platform
