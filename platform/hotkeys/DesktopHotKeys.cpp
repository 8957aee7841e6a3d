/*
 * Asks the desktop portal first, then an X11 grab, returning the first backend whose connect
 * yields one, and falls back to NoHotKeys when neither does, so the result is never null.
 */
#include "platform/hotkeys/DesktopHotKeys.h"

#include "platform/hotkeys/PortalHotKeys.h"
#include "platform/hotkeys/X11HotKeys.h"

namespace pelimor::platform {

std::unique_ptr<HotKeys> makeHotKeys(HotKeys::OnAction onAction, HotKeys::Post post) {
    if (std::unique_ptr<HotKeys> portal = PortalHotKeys::connect(onAction, post)) {
        return portal;
    }
    if (std::unique_ptr<HotKeys> x11 = X11HotKeys::connect(onAction, post)) {
        return x11;
    }
    return std::make_unique<NoHotKeys>();
}

} // namespace pelimor::platform
