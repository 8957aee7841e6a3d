#pragma once
// The two global shortcuts that switch the modes while another application is active. The
// controller uses the platform's shortcuts as they are; the name is brought in here so that the
// controller and its factories speak of `HotKeys` alone.

#include "platform/hotkeys/HotKeys.h"

namespace pelimor {

using HotKeys = platform::HotKeys;

} // namespace pelimor
