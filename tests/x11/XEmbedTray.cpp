/*
 * Acts as a system tray on its own X connection. The constructor creates an override-redirect
 * strip, takes the tray selection, confirms that it holds it and announces it on the root window;
 * the destructor drops all of it by disconnecting. Icons dock only while pump runs: it answers
 * each dock request by reparenting the icon into the strip at its slot, sizing and mapping it, and
 * sending the XEmbed embedded notice. offerAlphaVisual, setColors and setForeground write
 * properties on the strip and then wait for a round trip, so a reader sees the change as soon as
 * they return.
 */
#include "tests/x11/XEmbedTray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <xcb/xcb.h>

namespace pelimor::testing {
namespace {

// Interns `name`, creating the atom when the server has none yet (only_if_exists is 0); a missing
// reply throws.
xcb_atom_t atom(xcb_connection_t *connection, const std::string &name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (reply == nullptr) {
        throw std::runtime_error("cannot intern " + name);
    }
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

// Sends a 32-bit client message of `type` about window `about` to window `to`, for clients
// selecting `mask` there; the five words fill the 20-byte data area.
void clientMessage(xcb_connection_t *connection, xcb_window_t to, xcb_window_t about, xcb_atom_t type,
                   std::uint32_t mask, const std::uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = about;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(connection, 0, to, mask, reinterpret_cast<const char *>(&event));
}

/// The least width `window`'s WM_NORMAL_HINTS ask for; 1 when they ask none.
std::uint32_t askedWidth(xcb_connection_t *connection, xcb_window_t window) {
    // The ICCCM PMinSize flag bit; min_width holds a size only when it is set.
    constexpr std::uint32_t minimumSizeGiven = 1u << 4;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr);
    std::uint32_t width = 1;
    // Seven words reach min_width at index 5, after flags, x, y, width and height; a shorter or
    // non-32-bit reply keeps the width of 1.
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 7 * 4) {
        const auto *hints = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        // Flags 0x10 with min_width 16 give 16; a min_width of 0, or a missing flag, leaves 1.
        if ((hints[0] & minimumSizeGiven) != 0 && hints[5] > 0) {
            width = hints[5];
        }
    }
    // The reply may be null here, which free accepts.
    std::free(reply);
    return width;
}

} // namespace

// Icons take the strip's height as their side, so a 22-pixel strip docks 22×22 squares.
XEmbedTray::XEmbedTray(std::uint32_t background, int x, int y, int width, int height, IconWidth iconWidth)
    : connection_(xcb_connect(nullptr, nullptr)), iconSize_(height), iconWidth_(iconWidth) {
    // A connection in error must still be disconnected to release it, and the destructor does not
    // run when a constructor throws.
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot reach the X server");
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    const xcb_atom_t selection = atom(connection_, "_NET_SYSTEM_TRAY_S0");
    opcode_ = atom(connection_, "_NET_SYSTEM_TRAY_OPCODE");
    xembed_ = atom(connection_, "_XEMBED");
    colors_ = atom(connection_, "_NET_SYSTEM_TRAY_COLORS");
    strip_ = xcb_generate_id(connection_);
    // Values follow the mask's bit order: back pixel, then override-redirect (so no window manager
    // frames or moves the strip), then the event mask.
    const std::uint32_t values[] = {background, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, strip_, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(connection_, strip_);
    // Setting a selection owner has no reply, so the owner is read back; another client may
    // already hold the selection.
    xcb_set_selection_owner(connection_, strip_, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr);
    const bool owned = owner != nullptr && owner->owner == strip_;
    std::free(owner);
    if (!owned) {
        xcb_disconnect(connection_);
        throw std::runtime_error("another tray owns the selection");
    }
    // The ICCCM manager announcement (time, selection, owner window), sent to the root for clients
    // watching StructureNotify there.
    clientMessage(connection_, root_, root_, atom(connection_, "MANAGER"), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                  {XCB_CURRENT_TIME, selection, strip_, 0, 0});
    // A round trip, so that the tray is in place when the constructor returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

XEmbedTray::~XEmbedTray() {
    // Closing the connection takes the strip and the selection with it; the docked icons, in the
    // save-set, go back to the root window for the next tray, as when a real tray quits.
    xcb_disconnect(connection_);
}

// Takes the first TrueColor visual of depth 32 among the screen's allowed depths and publishes its
// id on the strip as a one-item VISUALID property.
bool XEmbedTray::offerAlphaVisual() {
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem > 0;
         xcb_depth_next(&depth)) {
        if (depth.data->depth != 32) {
            continue;
        }
        for (xcb_visualtype_iterator_t type = xcb_depth_visuals_iterator(depth.data); type.rem > 0;
             xcb_visualtype_next(&type)) {
            if (type.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                const std::uint32_t visual = type.data->visual_id;
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, strip_,
                                    atom(connection_, "_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID, 32, 1,
                                    &visual);
                std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
                return true;
            }
        }
    }
    return false;
}

void XEmbedTray::setColors(const std::optional<std::vector<std::uint32_t>> &values) {
    if (values) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, strip_, colors_, XCB_ATOM_CARDINAL, 32,
                            static_cast<std::uint32_t>(values->size()), values->data());
    } else {
        xcb_delete_property(connection_, strip_, colors_);
    }
    // A round trip after the change or deletion, so a reader that looks right after this returns
    // sees the new state.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XEmbedTray::setForeground(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::vector<std::uint32_t> values(12, 0);
    // Multiplying by 257 widens 8 bits to 16 by repeating the byte: 0xee gives 0xeeee and 255
    // gives 65535. values[3] to values[11] stay 0.
    values[0] = red * 257u;
    values[1] = green * 257u;
    values[2] = blue * 257u;
    setColors(values);
}

// When `wanted` is already met, the loop never runs and only the flush happens.
void XEmbedTray::pump(std::chrono::milliseconds timeout, std::size_t wanted) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Flushes first, so that requests queued by earlier calls reach the server before any waiting.
    xcb_flush(connection_);
    while (icons_.size() < wanted) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            // The mask clears the 0x80 bit that events sent by SendEvent carry; opcode 0 in
            // data32[1] is a dock request, and data32[2] is the icon window.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == opcode_ &&
                message->format == 32 && message->data.data32[1] == 0) {
                const xcb_window_t icon = message->data.data32[2];
                // A client may ask again (Qt does when a new tray announces itself): it is embedded
                // afresh in the place it has.
                auto known = std::find(icons_.begin(), icons_.end(), icon);
                // A known icon keeps its index; a new one gets icons_.size(), the next free slot.
                // With a 22-pixel strip, the third new icon lands at x 44.
                const auto slot = static_cast<std::size_t>(known - icons_.begin());
                const auto x = static_cast<std::int16_t>(iconSize_ * slot);
                // In the save-set, the icon outlives this connection and goes back to the root
                // instead of being destroyed.
                xcb_change_save_set(connection_, XCB_SET_MODE_INSERT, icon);
                xcb_reparent_window(connection_, icon, strip_, x, 0);
                // The height is always the strip's; the width is the strip's as well, unless
                // iconWidth_ asks for the icon's own minimum.
                const std::uint32_t size[] = {iconWidth_ == IconWidth::asked
                                                  ? askedWidth(connection_, icon)
                                                  : static_cast<std::uint32_t>(iconSize_),
                                              static_cast<std::uint32_t>(iconSize_)};
                xcb_configure_window(connection_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     size);
                xcb_map_window(connection_, icon);
                // XEMBED_EMBEDDED_NOTIFY, protocol version 0.
                clientMessage(connection_, icon, icon, xembed_, XCB_EVENT_MASK_NO_EVENT,
                              {XCB_CURRENT_TIME, 0, 0, strip_, 0});
                // Flushed at once, so the icon is embedded even if the loop then waits or ends.
                xcb_flush(connection_);
                if (known == icons_.end()) {
                    icons_.push_back(icon);
                }
            }
            // Every event, matched or not, is freed here and so dropped.
            std::free(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Stops once the deadline has passed or enough icons are docked; otherwise it waits on the
        // connection's descriptor for at most the time left, then drains events again.
        if (left.count() <= 0 || icons_.size() >= wanted) {
            break;
        }
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

} // namespace pelimor::testing
