// The strips panels reserve: read from each strut value, and from the panels' windows on a private X
// server, with and without a window manager's list of its clients.

#include "platform/desktop/ScreenStruts.h"
#include "tests/x11/XServer.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>
#include <xcb/xcb.h>

using namespace pelimor::platform;
using pelimor::testing::XServer;

namespace {

// Interns `name`, creating the atom if the server lacks it, and gives XCB_ATOM_NONE when no reply
// comes. The reply is freed in both cases.
xcb_atom_t atom(xcb_connection_t *c, std::string_view name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

} // namespace

// The strip lists are x, y, width and height on a 2560×1024 screen. The twelve-value form holds
// left, right, top and bottom widths, then an inclusive start and end per edge. So top 288 over x
// 1280..2559 gives {1280, 0, 1280, 288}, and the left dock's y range 100..899 is 800 high.
TEST(ScreenStruts, StripsFromEachFormOfStrut) {
    const int w = 2560, h = 1024;
    const struct {
        const char *name;
        std::vector<std::uint32_t> values;
        std::vector<ScreenRect> strips;
    } cases[] = {
        // A 32-high panel at the top of a monitor right of the first and 256 lower down.
        {"top of the second monitor", {0, 0, 288, 0, 0, 0, 0, 0, 1280, 2559, 0, 0}, {{1280, 0, 1280, 288}}},
        {"left dock over part of the height", {48, 0, 0, 0, 100, 899, 0, 0, 0, 0, 0, 0}, {{0, 100, 48, 800}}},
        {"right and bottom",
         {0, 30, 0, 40, 0, 0, 0, 1023, 0, 0, 0, 1279},
         {{2530, 0, 30, 1024}, {0, 984, 1280, 40}}},
        {"the old form: whole edges", {0, 0, 32, 0}, {{0, 0, 2560, 32}}},
        {"ends beyond the screen are cut",
         {0, 0, 32, 0, 0, 0, 0, 0, 2000, 99999, 0, 0},
         {{2000, 0, 560, 32}}},
        {"nothing reserved", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"a value of another length", {0, 0, 32}, {}},
    };
    // Right and bottom strips are measured back from the far edge: 2560 − 30 = 2530 and 1024 − 40
    // = 984. An end of 99999 is clipped to 2559, leaving a width of 560.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strutStrips(c.values, w, h), c.strips);
    }
}

TEST(ScreenStruts, ThePanelsOfARealScreenWithAndWithoutAClientList) {
    XServer server("2560x1024x24");
    xcb_connection_t *c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The windows are children of the root and are never mapped. `plain` carries no strut at all.
    const auto window = [&] {
        const xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return id;
    };
    const xcb_window_t panel = window(), dock = window(), plain = window();
    const std::array<std::uint32_t, 12> top{0, 0, 288, 0, 0, 0, 0, 0, 1280, 2559, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom(c, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, top.data());
    const std::array<std::uint32_t, 4> left{40, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        left.data());
    // xcb buffers requests, so the properties are flushed before reservedStrips reads the server
    // through the display name alone.
    xcb_flush(c);
    const std::vector<ScreenRect> both{{1280, 0, 1280, 288}, {0, 0, 40, 1024}};
    EXPECT_EQ(reservedStrips(server.display().c_str()), both) << "no window manager: the root's children";

    // A window manager lists its clients; a panel it does not list is not one it keeps room for.
    const std::array<std::uint32_t, 2> clients{plain, panel};
    // `dock` is left out of the client list, so its strip drops out, and the listed `plain` adds
    // nothing.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 2,
                        clients.data());
    xcb_flush(c);
    EXPECT_EQ(reservedStrips(server.display().c_str()), (std::vector<ScreenRect>{{1280, 0, 1280, 288}}));
    xcb_disconnect(c);

    // An unreachable display gives nullopt, which is distinct from an empty list of strips.
    EXPECT_EQ(reservedStrips(":0.99"), std::nullopt) << "no such screen";
}
