// tray-host: the smallest system tray an X display can have, so that bench/app-memory.sh measures
// programs showing a real tray icon. It owns the screen's "_NET_SYSTEM_TRAY_S<n>" selection (which
// is how a Qt program on X11 finds a tray), says so to every client, and embeds each icon that asks
// to dock into a strip at the top right of the screen.
//
// It writes one line per event to standard output, for the script to check what each program did:
//   ready                  the selection is ours
//   dock <window>          an icon docked
//   map <window> <w>x<h>   some other top-level window was shown (an icon shown before it docked
//                          is listed too; its number matches a dock line)

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint16_t iconSize = 22;
constexpr uint16_t stripSlots = 8;
constexpr uint32_t requestDock = 0;    // _NET_SYSTEM_TRAY_OPCODE's first operation
constexpr uint32_t embeddedNotify = 0; // the _XEMBED message that tells a client it is embedded
constexpr uint32_t xembedVersion = 0;

xcb_atom_t atom(xcb_connection_t *connection, const std::string &name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (!reply) {
        std::fprintf(stderr, "tray-host: cannot intern %s\n", name.c_str());
        std::exit(1);
    }
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

void sendClientMessage(xcb_connection_t *connection, xcb_window_t to, xcb_window_t about, xcb_atom_t type,
                       uint32_t mask, const uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = about;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(connection, 0, to, mask, reinterpret_cast<const char *>(&event));
}

} // namespace

int main() {
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "tray-host: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t *screen = screens.data;
    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    const xcb_atom_t opcode = atom(connection, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t manager = atom(connection, "MANAGER");
    const xcb_atom_t xembed = atom(connection, "_XEMBED");

    // The strip the icons sit in; override-redirect since there is no window manager to place it.
    const xcb_window_t strip = xcb_generate_id(connection);
    const uint32_t stripValues[] = {screen->black_pixel, 1,
                                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    const uint16_t stripWidth = iconSize * stripSlots;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, strip, screen->root,
                      static_cast<int16_t>(screen->width_in_pixels - stripWidth), 0, stripWidth, iconSize, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, stripValues);
    xcb_map_window(connection, strip);

    // Top-level windows being shown, to tell which programs opened a window.
    const uint32_t rootMask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, rootMask);

    xcb_set_selection_owner(connection, strip, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner == strip;
    std::free(owner);
    if (!owned) {
        std::fprintf(stderr, "tray-host: another tray owns the selection\n");
        return 1;
    }
    // Clients that started before the tray wait for this announcement.
    sendClientMessage(connection, screen->root, screen->root, manager, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                      {XCB_CURRENT_TIME, selection, strip, 0, 0});
    xcb_flush(connection);
    std::printf("ready\n");
    std::fflush(stdout);

    uint16_t docked = 0;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == opcode && message->format == 32 && message->data.data32[1] == requestDock) {
                const xcb_window_t icon = message->data.data32[2];
                const auto x = static_cast<int16_t>(iconSize * (docked++ % stripSlots));
                xcb_reparent_window(connection, icon, strip, x, 0);
                const uint32_t size[] = {iconSize, iconSize};
                xcb_configure_window(connection, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     size);
                xcb_map_window(connection, icon);
                sendClientMessage(connection, icon, icon, xembed, XCB_EVENT_MASK_NO_EVENT,
                                  {XCB_CURRENT_TIME, embeddedNotify, 0, strip, xembedVersion});
                xcb_flush(connection);
                std::printf("dock 0x%x\n", icon);
                std::fflush(stdout);
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (map->event == screen->root && map->window != strip) {
                xcb_get_geometry_reply_t *geometry =
                    xcb_get_geometry_reply(connection, xcb_get_geometry(connection, map->window), nullptr);
                if (geometry) {
                    std::printf("map 0x%x %ux%u\n", map->window, geometry->width, geometry->height);
                    std::fflush(stdout);
                    std::free(geometry);
                }
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
