#pragma once
// Picks the way this desktop session registers global shortcuts. Kept apart from the HotKeys
// interface so that the backends depend on the interface and only this choice knows them all.

#include "platform/hotkeys/HotKeys.h"

#include <memory>

namespace pelimor::platform {

/// The desktop portal's GlobalShortcuts where the session offers it, else an X11 key grab in an X11
/// session, else NoHotKeys.
std::unique_ptr<HotKeys> makeHotKeys(HotKeys::OnAction onAction, HotKeys::Post post);

} // namespace pelimor::platform
