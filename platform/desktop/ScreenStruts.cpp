/*
 * Finds the strips of an X screen that panels and docks keep for themselves, opening the screen
 * and closing it again within one call, so nothing lasts between calls. reservedStrips lists the
 * windows the window manager names in _NET_CLIENT_LIST, or the root window's children when that
 * list is empty or cannot be read. For each window it reads the 12-number partial strut, and the
 * 4-number old strut when the partial one is not there. strutStrips turns one such value into at
 * most four rectangles, each clipped to the root window's size. reservedStrips gathers them in the
 * order the windows are listed.
 */
#include "platform/desktop/ScreenStruts.h"

#include "platform/display/X11Screen.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <xcb/xcb.h>

namespace pelimor::platform {
namespace {

template <typename T> using Reply = XcbReply<T>;

/// The 32-bit values of `property` on `window` as `type`; empty when it has none.
std::vector<std::uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type, std::uint32_t longest) {
    // An atom that is none names no property, so no request is sent for it.
    if (property == XCB_ATOM_NONE) {
        return {};
    }
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, longest), nullptr));
    // A property in another format or type is taken as absent; format 32 is what makes the values
    // 4-byte words.
    if (!reply || reply->format != 32 || reply->type != type) {
        return {};
    }
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 48 bytes give the 12 words of a partial strut.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return {values, values + std::max(count, 0)};
}

} // namespace

std::vector<ScreenRect> strutStrips(std::span<const std::uint32_t> values, int width, int height) {
    if (values.size() != 12 && values.size() != 4) {
        return {};
    }
    // The old form reserves each edge over its whole length.
    const bool partial = values.size() == 12;
    // Start and end along the edge. The old form covers the whole edge. The partial form clamps
    // the start to the length and the end to length - 1, so a top strut running from 100 to 5000
    // on a screen 1920 wide covers 100 to 1919.
    const auto along = [&](std::size_t start, int length) -> std::pair<int, int> {
        if (!partial) {
            return {0, length - 1};
        }
        const int first =
            static_cast<int>(std::min<std::uint32_t>(values[start], static_cast<std::uint32_t>(length)));
        const int last = static_cast<int>(
            std::min<std::uint32_t>(values[start + 1], static_cast<std::uint32_t>(length - 1)));
        return {first, last};
    };
    // A thickness is clamped to the screen's extent across that edge.
    const auto depth = [](std::uint32_t value, int extent) {
        return static_cast<int>(std::min<std::uint32_t>(value, static_cast<std::uint32_t>(extent)));
    };
    std::vector<ScreenRect> strips;
    // Rectangles that would be empty are dropped, so a thickness of 0, or an end before its start,
    // reserves nothing.
    const auto add = [&strips](int x, int y, int w, int h) {
        if (w > 0 && h > 0) {
            strips.push_back({x, y, w, h});
        }
    };
    const auto [leftFrom, leftTo] = along(4, height);
    const auto [rightFrom, rightTo] = along(6, height);
    const auto [topFrom, topTo] = along(8, width);
    const auto [bottomFrom, bottomTo] = along(10, width);
    // Words 0 to 3 are the left, right, top and bottom thicknesses; left and right are measured
    // against the width, top and bottom against the height.
    const int left = depth(values[0], width), right = depth(values[1], width);
    const int top = depth(values[2], height), bottom = depth(values[3], height);
    add(0, leftFrom, left, leftTo - leftFrom + 1);
    // The right strip ends at the screen's edge: a width of 1920 with a right strut of 40 starts
    // at x 1880.
    add(width - right, rightFrom, right, rightTo - rightFrom + 1);
    add(topFrom, 0, topTo - topFrom + 1, top);
    add(bottomFrom, height - bottom, bottomTo - bottomFrom + 1, bottom);
    return strips;
}

std::optional<std::vector<ScreenRect>> reservedStrips(const char *display) {
    const std::optional<X11Screen> screen = openX11Screen(display);
    if (!screen) {
        return std::nullopt;
    }
    xcb_connection_t *connection = screen->connection;
    std::vector<ScreenRect> strips;
    // Struts are measured against the root window's size; when that cannot be read, the result is
    // an empty list, not none.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, screen->root), nullptr));
    if (geometry) {
        const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST", true);
        const xcb_atom_t partial = internAtom(connection, "_NET_WM_STRUT_PARTIAL", true);
        const xcb_atom_t whole = internAtom(connection, "_NET_WM_STRUT", true);
        // At most 4096 client windows are read.
        std::vector<std::uint32_t> windows =
            cardinals(connection, screen->root, clientList, XCB_ATOM_WINDOW, 4096);
        if (windows.empty()) {
            // No window manager lists its clients: the panels are the root's own children.
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
            if (tree) {
                const xcb_window_t *children = xcb_query_tree_children(tree.get());
                windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
            }
        }
        for (const std::uint32_t window : windows) {
            // The partial form comes first; anything but 12 numbers falls back to the old form.
            std::vector<std::uint32_t> values = cardinals(connection, window, partial, XCB_ATOM_CARDINAL, 12);
            if (values.size() != 12) {
                values = cardinals(connection, window, whole, XCB_ATOM_CARDINAL, 4);
            }
            for (const ScreenRect &strip : strutStrips(values, geometry->width, geometry->height)) {
                strips.push_back(strip);
            }
        }
    }
    xcb_disconnect(connection);
    return strips;
}

} // namespace pelimor::platform
