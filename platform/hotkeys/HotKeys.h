#pragma once
// The two global keyboard shortcuts, Alt+Super+M (Manual mode on or off) and Alt+Super+A (Agent
// mode on or off), which work while another application has the keyboard.
//
// Each backend registers the table below its own way (the desktop portal, an X11 key grab). A
// shortcut that the desktop refuses, or that it cannot offer at all, is skipped without a word; the
// other one still works. A pressed shortcut's action is handed to `post`, which queues it on the
// owner's thread; it never runs inside `process()`.
//
// A backend that listens on a connection of its own is driven by the owner's event loop: watch
// `fd()` for readability and call `process()` when it is readable. The descriptor stays the same for
// the object's life.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelimor::platform {

class HotKeys {
public:
    /// The raw value is the shortcut's number.
    enum class Action : std::uint32_t { toggleManual = 1, toggleAgent = 2 };

    struct Binding {
        Action action;
        std::uint32_t keysym;    ///< the X keysym of the letter (lower case)
        const char *id;          ///< the portal's shortcut id
        const char *trigger;     ///< the portal's preferred trigger, in the XDG shortcuts notation
        const char *keys;        ///< the keys as the desktop writes them
        const char *description; ///< what the shortcut does, in the settings' words
    };

    struct Description {
        std::string keys;
        std::string action;
        bool operator==(const Description &) const = default;
    };

    using OnAction = std::function<void(Action)>;
    /// Queues work on the owner's thread.
    using Post = std::function<void(std::function<void()>)>;

    /// The registration table, in order.
    static const std::vector<Binding> &bindings();
    /// The keys and what they do, for the settings' list of shortcuts.
    static const std::vector<Description> &descriptions();

    virtual ~HotKeys() = default;

    /// Registers both shortcuts; does nothing while any is registered.
    virtual void registerKeys() = 0;
    /// Unregisters every registered shortcut; safe when none is.
    virtual void unregisterKeys() = 0;
    /// The shortcuts registered now, in table order.
    virtual std::vector<Action> registered() const = 0;

    /// The descriptor to watch; -1 when the backend has none.
    virtual int fd() const { return -1; }
    /// Reads what arrived and posts the actions of pressed shortcuts. False once the connection is
    /// gone: the owner then stops watching the descriptor, which stays readable for ever.
    virtual bool process() { return true; }
};

/// Where the desktop offers no way to register global shortcuts: registers nothing.
class NoHotKeys final : public HotKeys {
public:
    void registerKeys() override {}
    void unregisterKeys() override {}
    std::vector<Action> registered() const override { return {}; }
};

} // namespace pelimor::platform
