#pragma once
// A system tray for tests on a private X server: a strip of one colour that owns the screen's
// "_NET_SYSTEM_TRAY_S<n>" selection, announces itself, docks the icons that ask into a row of
// squares (or of the widths they ask for), and may publish "_NET_SYSTEM_TRAY_COLORS". Failures
// throw std::runtime_error.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace pelimor::testing {

class XEmbedTray {
public:
    /// How wide a docked icon is made.
    enum class IconWidth {
        /// As tall as the strip, as most trays make it.
        square,
        /// The least width the icon's window asks for (its size hints), as GTK's sockets in trayer
        /// make it: a single pixel when it asks for none.
        asked,
    };

    /// A strip of `background` (0xRRGGBB on a 24-bit screen) at `x`, `y`, `width` × `height`.
    XEmbedTray(std::uint32_t background, int x, int y, int width, int height,
               IconWidth iconWidth = IconWidth::square);
    ~XEmbedTray();
    XEmbedTray(const XEmbedTray &) = delete;
    XEmbedTray &operator=(const XEmbedTray &) = delete;

    /// The strip, which owns the selection.
    std::uint32_t window() const { return strip_; }

    /// Asks for icons in the screen's visual with an alpha channel ("_NET_SYSTEM_TRAY_VISUAL"), as a
    /// tray under a compositor does; false when the screen has none.
    bool offerAlphaVisual();

    /// Sets the property to `values` (CARDINAL, 32-bit), or deletes it when none.
    void setColors(const std::optional<std::vector<std::uint32_t>> &values);
    /// The foreground alone, 8 bits a channel, as a tray sets it: 16-bit triples with the other
    /// three colours black.
    void setForeground(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    /// Answers dock requests for up to `timeout`, or until `wanted` icons are docked.
    void pump(std::chrono::milliseconds timeout, std::size_t wanted = SIZE_MAX);
    /// The icons docked so far, in order.
    const std::vector<std::uint32_t> &icons() const { return icons_; }

private:
    xcb_connection_t *connection_;
    std::uint32_t root_ = 0;
    std::uint32_t strip_ = 0;
    std::uint32_t opcode_ = 0;
    std::uint32_t xembed_ = 0;
    std::uint32_t colors_ = 0;
    int iconSize_;
    IconWidth iconWidth_;
    std::vector<std::uint32_t> icons_;
};

} // namespace pelimor::testing
