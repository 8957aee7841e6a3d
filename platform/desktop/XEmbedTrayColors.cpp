/*
 * Follows the screen's system tray on a connection of its own and keeps the tray's owner window
 * and foreground colour current. The constructor names the three atoms, listens on the root window
 * and calls `refresh`, which finds the selection owner, subscribes to its events and reads its
 * colours. `process` drains the waiting events, refreshes on this selection's MANAGER message, a
 * colours change on the owner or the owner's destruction, then runs `onChange_` once if anything
 * it reports moved.
 */
#include "platform/desktop/XEmbedTrayColors.h"

#include "platform/display/X11Screen.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <xcb/xcb.h>

namespace pelimor::platform {
namespace {

template <typename T> using Reply = XcbReply<T>;

constexpr std::size_t colourCount = 12;

std::uint8_t eightBits(std::uint32_t channel) {
    const std::uint32_t c = std::min<std::uint32_t>(channel, 65535);
    // Scales a 16-bit channel to 8 bits, rounding to the nearest. For example, 65535 gives
    // 16744192 / 65535 = 255, and 32768 gives 8388607 / 65535 = 128. The clamp keeps the product
    // within 32 bits.
    return static_cast<std::uint8_t>((c * 255 + 32767) / 65535);
}

} // namespace

std::optional<RgbColor> trayForegroundFromProperty(std::span<const std::uint32_t> values) {
    // Only the first three numbers are read, but a value with fewer than twelve is taken as
    // malformed.
    if (values.size() < colourCount) {
        return std::nullopt;
    }
    return RgbColor{eightBits(values[0]), eightBits(values[1]), eightBits(values[2])};
}

std::unique_ptr<XEmbedTrayColors> XEmbedTrayColors::connect(OnChange onChange, const char *display) {
    const std::optional<X11Screen> screen = openX11Screen(display);
    if (!screen) {
        return nullptr;
    }
    return std::unique_ptr<XEmbedTrayColors>(
        new XEmbedTrayColors(screen->connection, screen->root, screen->number, std::move(onChange)));
}

XEmbedTrayColors::XEmbedTrayColors(xcb_connection_t *connection, std::uint32_t root, int screen,
                                   OnChange onChange)
    : connection_(connection), root_(root), onChange_(std::move(onChange)) {
    selection_ = internAtom(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    colorsAtom_ = internAtom(connection_, "_NET_SYSTEM_TRAY_COLORS");
    managerAtom_ = internAtom(connection_, "MANAGER");
    // A new tray announces itself to the root window's structure listeners.
    const std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootMask);
    // Run with `announced` false: a tray already there still counts as the first arrival, since
    // its window differs from the zero that `owner_` starts with.
    refresh(false);
}

XEmbedTrayColors::~XEmbedTrayColors() {
    xcb_disconnect(connection_);
}

std::optional<std::uint32_t> XEmbedTrayColors::tray() const {
    return owner_ != XCB_WINDOW_NONE ? std::optional<std::uint32_t>(owner_) : std::nullopt;
}

int XEmbedTrayColors::fd() const {
    return xcb_get_file_descriptor(connection_);
}

void XEmbedTrayColors::refresh(bool announced) {
    const std::uint32_t before = owner_;
    // Cleared first, so that a failed lookup or read leaves no colour from a tray that is gone.
    foreground_.reset();
    owner_ = XCB_WINDOW_NONE;
    if (selection_ != XCB_ATOM_NONE) {
        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
        owner_ = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
    }
    // An announcement or a destroyed owner counts an arrival even when the window number is
    // unchanged. A colours change with the same owner counts none.
    if (owner_ != XCB_WINDOW_NONE && (announced || owner_ != before)) {
        ++arrivals_;
    }
    if (owner_ != XCB_WINDOW_NONE) {
        // Watched before it is read, so that a change between the two is not missed. A window that
        // is already gone makes the request fail (the error comes as an event, passed over), and
        // the read below finds nothing.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, owner_, XCB_CW_EVENT_MASK, &mask);
        Reply<xcb_get_property_reply_t> colours(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, owner_, colorsAtom_, XCB_ATOM_CARDINAL, 0, colourCount),
            nullptr));
        // A property of another type comes back with that type and no value. One in another format
        // cannot be read as 32-bit numbers. Either case gives no colour.
        if (colours && colours->type == XCB_ATOM_CARDINAL && colours->format == 32) {
            const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(colours.get()));
            const auto count = static_cast<std::size_t>(xcb_get_property_value_length(colours.get())) / 4;
            foreground_ = trayForegroundFromProperty(std::span<const std::uint32_t>(values, count));
        }
    }
    xcb_flush(connection_);
}

bool XEmbedTrayColors::process() {
    const std::optional<RgbColor> before = foreground_;
    const std::uint32_t ownerBefore = owner_;
    const std::uint64_t arrivalsBefore = arrivals_;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        // The top bit only marks an event that another client sent, as a MANAGER message is, so it
        // is masked off.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            // In a MANAGER message the second number is the selection taken, so announcements for
            // other selections, another screen's tray among them, are passed over.
            if (message->type == managerAtom_ && message->format == 32 &&
                message->data.data32[1] == selection_) {
                refresh(true);
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (property->window == owner_ && property->atom == colorsAtom_) {
                refresh(false);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            // The tray went away; another may have taken the selection already.
            if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == owner_) {
                refresh(true);
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    // For example, a tray replaced by one with the same window number and colours changes only
    // `arrivals_`, and that still runs the callback.
    if ((foreground_ != before || owner_ != ownerBefore || arrivals_ != arrivalsBefore) && onChange_) {
        onChange_();
    }
    return xcb_connection_has_error(connection_) == 0;
}

} // namespace pelimor::platform
