#pragma once
// The colours an XEmbed system tray asks its icons to be drawn in, and whether there is such a tray.
//
// A tray owns the screen's "_NET_SYSTEM_TRAY_S<n>" selection; its owner window may carry
// "_NET_SYSTEM_TRAY_COLORS", CARDINAL[12]: the foreground, error, warning and success colours as
// 16-bit red, green, blue triples. The foreground is the ink that reads on the tray, which is what
// an icon drawn in one colour needs; the other three are not used here.
//
// The tray may set the property after it started, change it with its theme, or be replaced by
// another tray (which announces itself with a "MANAGER" message on the root window): the reader
// watches for all three on a connection of its own, whose descriptor the owner's event loop waits
// on. Main thread only.

#include "platform/desktop/RgbColor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

struct xcb_connection_t;

namespace pelimor::platform {

/// The foreground of a "_NET_SYSTEM_TRAY_COLORS" value (its first three numbers, 0 to 65535 each;
/// larger ones count as 65535); none when the value has fewer than the 12 numbers it should.
std::optional<RgbColor> trayForegroundFromProperty(std::span<const std::uint32_t> values);

class XEmbedTrayColors {
public:
    using OnChange = std::function<void()>;

    /// Connects to the X server named by `display` ($DISPLAY when null); none when there is none.
    /// `onChange` runs from `process()` whenever `foreground()`, `tray()` or `arrivals()` changed.
    static std::unique_ptr<XEmbedTrayColors> connect(OnChange onChange, const char *display = nullptr);

    ~XEmbedTrayColors();
    XEmbedTrayColors(const XEmbedTrayColors &) = delete;
    XEmbedTrayColors &operator=(const XEmbedTrayColors &) = delete;

    /// The foreground of the tray that holds the selection now; none when there is no tray or it
    /// names no colours.
    std::optional<RgbColor> foreground() const { return foreground_; }
    /// The window of the tray that holds the selection now; none when there is no tray. A tray
    /// that starts, ends or is replaced changes it.
    std::optional<std::uint32_t> tray() const;
    /// How many trays have come to hold the selection since the connection was made, one already
    /// there included. A tray started again may well have the window number of the one before it
    /// (the server hands a new client the numbers of one that left), so this tells them apart.
    std::uint64_t arrivals() const { return arrivals_; }

    /// The connection's descriptor, readable when events wait.
    int fd() const;
    /// Reads the waiting events and follows the tray; false once the connection is gone.
    bool process();

private:
    XEmbedTrayColors(xcb_connection_t *connection, std::uint32_t root, int screen, OnChange onChange);
    /// Finds the selection's owner, watches it and reads its colours. `announced`: a tray announced
    /// itself or the one there went, so an owner found now is a tray that came.
    void refresh(bool announced);

    xcb_connection_t *connection_;
    std::uint32_t root_;
    std::uint32_t selection_ = 0;
    std::uint32_t colorsAtom_ = 0;
    std::uint32_t managerAtom_ = 0;
    std::uint32_t owner_ = 0;
    std::uint64_t arrivals_ = 0;
    std::optional<RgbColor> foreground_;
    OnChange onChange_;
};

} // namespace pelimor::platform
