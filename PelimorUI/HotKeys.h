#pragma once
// The two global shortcuts that switch the modes while another application is active.

#include <cstdint>
#include <functional>

namespace pelimor {

class HotKeys {
public:
    /// The raw value is the shortcut's identifier number.
    enum class Action : std::uint32_t { toggleManual = 1, toggleAgent = 2 };
    using OnAction = std::function<void(Action)>;

    virtual ~HotKeys() = default;
    /// Installs both shortcuts; nothing when they are installed. A shortcut the desktop refuses is
    /// skipped without a word.
    virtual void registerKeys() = 0;
    /// Removes them; safe when nothing is installed.
    virtual void unregisterKeys() = 0;
};

} // namespace pelimor
