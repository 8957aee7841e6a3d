#pragma once
// Global shortcuts as passive key grabs on the X server's root window.
//
// The X server delivers a grabbed key combination to the grabbing client whatever window has the
// focus. Grabs match the modifier state exactly, so each shortcut is grabbed once for every state
// of Caps Lock and Num Lock, which would otherwise make it fail while one of them is on. Which
// modifier bits Alt, Super and Num Lock stand for is read from the server's modifier map.
//
// Only one client may grab a combination: when another one holds it, the server refuses ours and
// that shortcut is skipped. In a Wayland session the X server is XWayland, which sees keys only
// while an X window has the focus, so the portal is preferred there.

#include "platform/hotkeys/HotKeys.h"

#include <optional>
#include <vector>

struct xcb_connection_t;

namespace pelimor::platform {

class X11HotKeys final : public HotKeys {
public:
    /// Connects to the X server named by `display` ($DISPLAY when null); none when there is none.
    static std::unique_ptr<X11HotKeys> connect(OnAction onAction, Post post, const char *display = nullptr);

    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys &) = delete;
    X11HotKeys &operator=(const X11HotKeys &) = delete;

    void registerKeys() override;
    void unregisterKeys() override;
    std::vector<Action> registered() const override;
    int fd() const override;
    bool process() override;

private:
    struct Grab {
        Action action;
        std::uint8_t keycode;
    };

    X11HotKeys(xcb_connection_t *connection, std::uint32_t root, bool detectableRepeat, OnAction onAction,
               Post post);
    /// The modifier states one shortcut is grabbed with: Alt+Super with each Lock and Num Lock state.
    std::vector<std::uint16_t> grabStates() const;
    void ungrab(std::uint8_t keycode, const std::vector<std::uint16_t> &states);
    void dispatchQueued();
    void dispatch(const void *event);

    xcb_connection_t *connection_;
    std::uint32_t root_;
    OnAction onAction_;
    Post post_;
    std::vector<Grab> grabs_;
    std::uint16_t shortcutMask_ = 0;
    std::uint16_t ignoredMask_ = 0;
    /// Whether the server sends a held key's repeats as presses alone. Then a press of the key
    /// pressed last, with no release between, is a repeat, which must not toggle a mode again.
    bool detectableRepeat_;
    std::optional<std::uint8_t> held_;
    /// Without that, each repeat is a release and a press of the same time. This time is only a
    /// millisecond count, so a release and a fresh press within one millisecond look the same; the
    /// server's own repeat flag is preferred for that reason.
    std::optional<std::pair<std::uint8_t, std::uint32_t>> lastRelease_;
};

} // namespace pelimor::platform
