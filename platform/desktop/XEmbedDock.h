#pragma once
// Docks a window of the application into the screen's XEmbed system tray as its icon, on a
// connection of its own to the X server.
//
// An XEmbed tray owns the screen's "_NET_SYSTEM_TRAY_S<n>" selection. A client asks it to dock a
// window with the "_NET_SYSTEM_TRAY_OPCODE" message SYSTEM_TRAY_REQUEST_DOCK; the tray reparents the
// window into its own, sizes and maps it. XEmbed leaves the mapping to the tray: the window says in
// its "_XEMBED_INFO" that it wants to be mapped, and stays unmapped until it is in the tray. A
// window its client maps earlier is unmapped by the tray to be reparented, and a GTK socket
// (trayer's) takes that unmapping for the client hiding it: it gives the window a single pixel of
// width and, as a window that bypasses the window manager maps without asking its parent, never
// learns otherwise. So the client shows the window once it is in the tray (`dock`'s `onEmbedded`).
//
// A tray whose "_NET_SYSTEM_TRAY_VISUAL" has an alpha channel composes the icon's transparency
// itself. Any other shows the icon's window as it is drawn: the window then takes its parent's
// background ("ParentRelative"), which the server draws into it when it is cleared, and the icon
// is blended over what that gives back (`background`, `draw`).
//
// Main thread only; the owner's event loop waits on `fd()` and calls `process()`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace pelimor::platform {

/// A picture in the window system's pixels, one 0xffRRGGBB number a pixel, row after row.
struct TrayPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

/// A rectangle of the screen in the window system's pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect &) const = default;
};

class XEmbedDock {
public:
    using OnEvent = std::function<void()>;

    /// Connects to the X server named by `display` ($DISPLAY when null); none when there is none.
    static std::unique_ptr<XEmbedDock> connect(const char *display = nullptr);

    ~XEmbedDock();
    XEmbedDock(const XEmbedDock &) = delete;
    XEmbedDock &operator=(const XEmbedDock &) = delete;

    /// The window of the tray that holds the selection now, as the server says; none without one.
    std::optional<std::uint32_t> tray() const;
    /// Whether `tray` asks for icons in a visual with an alpha channel (32 bits deep).
    bool visualHasAlpha(std::uint32_t tray) const;

    /// Makes `window` take its parent's background wherever it is cleared, and runs `onExpose` from
    /// `process()` whenever part of it is to be drawn again: it was mapped, exposed or resized.
    void drawOnParentBackground(std::uint32_t window, OnEvent onExpose);
    /// Asks `tray` to dock `window`, which is not mapped yet, saying in its "_XEMBED_INFO" that the
    /// tray is to map it; `onEmbedded` runs from `process()` once the tray has put it into a window
    /// of its own, from when the window may be mapped. False when the request could not be sent.
    bool dock(std::uint32_t tray, std::uint32_t window, OnEvent onEmbedded);

    /// Where `window` is on the screen; none when it is gone.
    std::optional<ScreenRect> placeOf(std::uint32_t window) const;
    /// What the server draws in `window` when it is cleared (its parent's background, for a window
    /// given `drawOnParentBackground`), read back after clearing it; none for a window that is gone
    /// or whose pixels are not 8 bits a colour in 32-bit words.
    std::optional<TrayPixels> background(std::uint32_t window) const;
    /// Puts `picture` into `window` at its top left corner.
    void draw(std::uint32_t window, const TrayPixels &picture) const;

    /// The connection's descriptor, readable when events wait.
    int fd() const;
    /// Reads the waiting events; false once the connection is gone.
    bool process();

private:
    XEmbedDock(xcb_connection_t *connection, std::uint32_t root, int screen);
    /// Selects, on this connection, the events of `window` that `process()` follows.
    void follow(std::uint32_t window, std::uint32_t mask);

    xcb_connection_t *connection_;
    std::uint32_t root_;
    std::uint32_t selection_ = 0;
    std::uint32_t opcode_ = 0;
    std::uint32_t visualAtom_ = 0;
    std::uint32_t xembedInfo_ = 0;
    std::uint32_t followed_ = 0;
    std::uint32_t eventMask_ = 0;
    OnEvent onExpose_;
    OnEvent onEmbedded_;
};

} // namespace pelimor::platform
