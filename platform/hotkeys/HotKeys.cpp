/*
 * Keeps the single shortcut table as a function-local static, built on first use. From it, once,
 * it derives the settings' list of keys and descriptions, in the same row order.
 */
#include "platform/hotkeys/HotKeys.h"

namespace pelimor::platform {

const std::vector<HotKeys::Binding> &HotKeys::bindings() {
    static const std::vector<Binding> table{
        {Action::toggleManual, 0x006d, "toggle-manual", "ALT+LOGO+m", "Alt+Super+M", "Manual mode on or off"},
        {Action::toggleAgent, 0x0061, "toggle-agent", "ALT+LOGO+a", "Alt+Super+A", "Agent mode on or off"},
    };
    return table;
}

const std::vector<HotKeys::Description> &HotKeys::descriptions() {
    // The list is filled from bindings(), so a row added to the table appears in the list too.
    static const std::vector<Description> list = [] {
        std::vector<Description> result;
        for (const Binding &binding : bindings()) {
            result.push_back({binding.keys, binding.description});
        }
        return result;
    }();
    return list;
}

} // namespace pelimor::platform
