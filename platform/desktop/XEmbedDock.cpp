/*
 * Puts one window into the system tray by XEmbed, over an X connection the dock owns and closes
 * when it is destroyed. tray finds the tray window as the owner of the screen's tray selection.
 * dock sets the window's _XEMBED_INFO and sends the tray a dock request. drawOnParentBackground
 * makes the window show its parent through it. The owner's loop waits on fd() and calls process,
 * which drains the queued events. process calls onEmbedded when the window is reparented away from
 * the root, and onExpose when it needs drawing. background reads the pixels behind the window, and
 * draw puts a picture on it. followed_ and eventMask_ hold the single window whose events are
 * followed.
 */
#include "platform/desktop/XEmbedDock.h"

#include "platform/display/X11Screen.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

namespace pelimor::platform {
namespace {

template <typename T> using Reply = XcbReply<T>;

// The tray message's opcode for docking a window; dock sends it in the second data word, after the
// time.
constexpr std::uint32_t systemTrayRequestDock = 0;
/// "_XEMBED_INFO": the protocol version the window speaks, and its flags.
constexpr std::uint32_t xembedVersion = 0;
// Asks the tray to map the window once it has taken it in.
constexpr std::uint32_t xembedMapped = 1u << 0;

// A visual's description together with the depth it is listed under; a null type and a depth of 0
// mean it was not found.
struct VisualOnScreen {
    const xcb_visualtype_t *type = nullptr;
    int depth = 0;
};

/// `visual` among the connection's screens: its description and its depth; none of either for a
/// visual none of them has.
VisualOnScreen findVisual(xcb_connection_t *connection, xcb_visualid_t visual) {
    // Every screen, every allowed depth and every visual are searched, and the first match is
    // returned.
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem > 0;
         xcb_screen_next(&screen)) {
        for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem > 0;
             xcb_depth_next(&depth)) {
            for (xcb_visualtype_iterator_t type = xcb_depth_visuals_iterator(depth.data); type.rem > 0;
                 xcb_visualtype_next(&type)) {
                if (type.data->visual_id == visual) {
                    return {type.data, depth.data->depth};
                }
            }
        }
    }
    return {};
}

// Bits a pixel takes in images of `depth`, from the server's pixmap formats; 0 when no format has
// that depth. background accepts only 32, so depth 24 passes when it is stored in 32-bit words.
int bitsPerPixel(xcb_connection_t *connection, int depth) {
    const xcb_setup_t *setup = xcb_get_setup(connection);
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0;
         xcb_format_next(&format)) {
        if (format.data->depth == depth) {
            return format.data->bits_per_pixel;
        }
    }
    return 0;
}

} // namespace

// Null when no X display opens.
std::unique_ptr<XEmbedDock> XEmbedDock::connect(const char *display) {
    const std::optional<X11Screen> screen = openX11Screen(display);
    if (!screen) {
        return nullptr;
    }
    return std::unique_ptr<XEmbedDock>(new XEmbedDock(screen->connection, screen->root, screen->number));
}

// Each atom may come back none; tray checks the selection and dock checks the opcode and
// _XEMBED_INFO before using them.
XEmbedDock::XEmbedDock(xcb_connection_t *connection, std::uint32_t root, int screen)
    : connection_(connection), root_(root) {
    selection_ = internAtom(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    opcode_ = internAtom(connection_, "_NET_SYSTEM_TRAY_OPCODE");
    visualAtom_ = internAtom(connection_, "_NET_SYSTEM_TRAY_VISUAL");
    xembedInfo_ = internAtom(connection_, "_XEMBED_INFO");
}

XEmbedDock::~XEmbedDock() {
    xcb_disconnect(connection_);
}

// The owner is asked afresh on each call, so a tray that starts later is found on a later call.
std::optional<std::uint32_t> XEmbedDock::tray() const {
    if (selection_ == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return owner->owner;
}

// The tray names in _NET_SYSTEM_TRAY_VISUAL the visual it wants icons in, and a visual of depth 32
// is taken as one with alpha. A missing property, or a visual that no screen lists (depth 0),
// gives false.
bool XEmbedDock::visualHasAlpha(std::uint32_t tray) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, tray, visualAtom_, XCB_ATOM_VISUALID, 0, 1), nullptr));
    // Fewer than 4 bytes hold no whole visual id.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return false;
    }
    const auto visual = *static_cast<const xcb_visualid_t *>(xcb_get_property_value(reply.get()));
    return findVisual(connection_, visual).depth == 32;
}

// Only one window is followed. A new window starts from an empty mask, while the same window's
// masks add up. drawOnParentBackground's exposure and structure masks therefore survive a later
// dock, which asks only for structure events.
void XEmbedDock::follow(std::uint32_t window, std::uint32_t mask) {
    if (window != followed_) {
        eventMask_ = 0;
    }
    followed_ = window;
    eventMask_ |= mask;
    // The event mask is this connection's own; the toolkit that made the window keeps its own.
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &eventMask_);
}

void XEmbedDock::drawOnParentBackground(std::uint32_t window, OnEvent onExpose) {
    onExpose_ = std::move(onExpose);
    // With a parent-relative background, the server fills exposed parts of the window from its
    // parent's background; background() reads what that fill leaves.
    const std::uint32_t background = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXMAP, &background);
    follow(window, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    xcb_flush(connection_);
}

// False when the tray's atoms are missing or the connection cannot be flushed; true says only that
// the request went out.
bool XEmbedDock::dock(std::uint32_t tray, std::uint32_t window, OnEvent onEmbedded) {
    if (opcode_ == XCB_ATOM_NONE || xembedInfo_ == XCB_ATOM_NONE) {
        return false;
    }
    onEmbedded_ = std::move(onEmbedded);
    // Both before the request: the tray reads the flags when it takes the window in, and the
    // reparenting is the first event it makes.
    follow(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    const std::uint32_t info[] = {xembedVersion, xembedMapped};
    // The property's type is _XEMBED_INFO itself: two 32-bit words, version then flags.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, xembedInfo_, xembedInfo_, 32, 2, info);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = tray;
    request.type = opcode_;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = systemTrayRequestDock;
    request.data.data32[2] = window;
    // With an empty event mask, X delivers the message to the client that created the tray window.
    xcb_send_event(connection_, 0, tray, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&request));
    return xcb_flush(connection_) > 0;
}

// Both requests go out before either reply is awaited, so they share one round trip; the place is
// the window's origin in root coordinates.
std::optional<ScreenRect> XEmbedDock::placeOf(std::uint32_t window) const {
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, window);
    const xcb_translate_coordinates_cookie_t placeCookie =
        xcb_translate_coordinates(connection_, window, root_, 0, 0);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(connection_, placeCookie, nullptr));
    if (!geometry || !place) {
        return std::nullopt;
    }
    return ScreenRect{place->dst_x, place->dst_y, geometry->width, geometry->height};
}

std::optional<TrayPixels> XEmbedDock::background(std::uint32_t window) const {
    const xcb_get_window_attributes_cookie_t attributesCookie =
        xcb_get_window_attributes(connection_, window);
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, window);
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    // A window without attributes, or of zero size, gives none.
    if (!attributes || !geometry || geometry->width == 0 || geometry->height == 0) {
        return std::nullopt;
    }
    // Words of 0x00RRGGBB as this machine reads them: the only layout taken here.
    const xcb_visualtype_t *type = findVisual(connection_, attributes->visual).type;
    // Only 32-bit pixels laid out as 0x00RRGGBB are taken, in the server's byte order when it
    // matches this machine's, so the image bytes can be copied into words unchanged. On a
    // little-endian machine, a server that sends the least significant byte first passes and one
    // that sends the most significant byte first does not.
    const bool littleEndian = std::endian::native == std::endian::little;
    const bool serverOrder =
        (xcb_get_setup(connection_)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) == littleEndian;
    if (type == nullptr || type->red_mask != 0xff0000 || type->green_mask != 0xff00 ||
        type->blue_mask != 0xff || bitsPerPixel(connection_, geometry->depth) != 32 || !serverOrder) {
        return std::nullopt;
    }
    // The server fills the window with its background, its parent's where it lies, and the read
    // that follows on the same connection sees that.
    xcb_clear_area(connection_, 0, window, 0, 0, 0, 0);
    Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          geometry->width, geometry->height, ~0u),
                            nullptr));
    // For example, 24 × 24 gives 576 pixels and needs 2304 bytes of image data.
    const std::size_t count = std::size_t{geometry->width} * geometry->height;
    if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4) {
        return std::nullopt;
    }
    TrayPixels picture{geometry->width, geometry->height, std::vector<std::uint32_t>(count)};
    std::memcpy(picture.pixels.data(), xcb_get_image_data(image.get()), count * 4);
    // The top byte is set, so every pixel comes back opaque whatever the padding byte held.
    for (std::uint32_t &pixel : picture.pixels) {
        pixel |= 0xff000000u;
    }
    return picture;
}

void XEmbedDock::draw(std::uint32_t window, const TrayPixels &picture) const {
    const std::size_t bytes = picture.pixels.size() * 4;
    // A request's length is counted in 4-byte units, with room for the request's own fields.
    const std::size_t room = std::size_t{xcb_get_maximum_request_length(connection_)} * 4 - 64;
    // A picture that is empty, too large, or whose pixel count differs from width × height is not
    // drawn, and nothing is reported.
    if (picture.width <= 0 || picture.height <= 0 || bytes > room ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height)) {
        return;
    }
    // The image is sent at the window's own depth, which is read from its geometry.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) {
        return;
    }
    // A graphics context is made for this one image and freed right after it.
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, window, 0, nullptr);
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
                  static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height), 0, 0,
                  0, geometry->depth, static_cast<std::uint32_t>(bytes),
                  reinterpret_cast<const std::uint8_t *>(picture.pixels.data()));
    xcb_free_gc(connection_, gc);
    xcb_flush(connection_);
}

int XEmbedDock::fd() const {
    return xcb_get_file_descriptor(connection_);
}

// Drains every queued event without waiting. The flags let each callback run at most once per
// call, onEmbedded before onExpose. The result is false once the connection has failed.
bool XEmbedDock::process() {
    bool redraw = false;
    bool embedded = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        // The top bit marks an event sent by another client and is cleared.
        switch (event->response_type & 0x7f) {
        case XCB_EXPOSE: {
            const auto *expose = reinterpret_cast<const xcb_expose_event_t *>(event);
            // A count of 0 marks the last Expose of a series, so a series asks for one redraw.
            redraw = redraw || (expose->window == followed_ && expose->count == 0);
            break;
        }
        case XCB_MAP_NOTIFY:
            redraw = redraw || reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == followed_;
            break;
        case XCB_CONFIGURE_NOTIFY:
            redraw =
                redraw || reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == followed_;
            break;
        case XCB_REPARENT_NOTIFY: {
            const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
            if (reparent->window == followed_) {
                redraw = true;
                // A reparent back to the root asks for a redraw but does not count as being
                // embedded.
                embedded = embedded || reparent->parent != root_;
            }
            break;
        }
        default:
            // Errors about a window that is gone already come here too, and change nothing.
            break;
        }
        // Each event is allocated by xcb and freed here.
        std::free(event);
    }
    if (embedded && onEmbedded_) {
        onEmbedded_();
    }
    if (redraw && onExpose_) {
        onExpose_();
    }
    return xcb_connection_has_error(connection_) == 0;
}

} // namespace pelimor::platform
