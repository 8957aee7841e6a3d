#pragma once
// The one kind of notification the application sends: a safety stop (the battery floor or the
// temperature cut-off) let the computer sleep. The controller uses the platform's notifier and its
// permission states as they are.

#include "platform/notify/SafetyNotifying.h"

namespace pelimor {

using AlertPermission = platform::AlertPermission;
using SafetyNotifying = platform::SafetyNotifying;

} // namespace pelimor
