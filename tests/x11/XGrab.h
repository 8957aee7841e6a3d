#pragma once
// The pixels of part of an X window (the root window for what the screen shows), for tests that look
// at what a real program drew.

#include <QImage>
#include <QRect>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace pelimor::testing {

/// `rect` of `window` as it is now; a null image when the server gives less than asked for.
inline QImage grabX(xcb_connection_t *connection, xcb_window_t window, const QRect &rect) {
    auto *image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(rect.x()),
                      static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
                      static_cast<std::uint16_t>(rect.height()), ~0u),
        nullptr);
    if (image == nullptr || xcb_get_image_data_length(image) < rect.width() * rect.height() * 4) {
        std::free(image);
        return {};
    }
    QImage copy =
        QImage(xcb_get_image_data(image), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32)
            .copy();
    std::free(image);
    return copy;
}

} // namespace pelimor::testing
