// The XEmbed tray's foreground on a private X server: read from the tray that holds the selection,
// followed when the tray sets or changes its colours, goes away, or another tray takes its place
// (one started again counted as a new one).

#include "platform/desktop/XEmbedTrayColors.h"
#include "tests/x11/XEmbedTray.h"
#include "tests/x11/XServer.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <poll.h>

using namespace pelimor::platform;
using pelimor::testing::XEmbedTray;
using pelimor::testing::XServer;

namespace {

using namespace std::chrono_literals;

/// Waits on the reader's descriptor as the application's event loop does, until `done` holds.
bool follow(XEmbedTrayColors &colours, const std::function<bool()> &done,
            std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{colours.fd(), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
        if (!colours.process()) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(XEmbedTrayColorsTest, TheForegroundIsTheFirstOfTwelveSixteenBitChannels) {
    const struct {
        std::vector<std::uint32_t> values;
        std::optional<RgbColor> foreground;
    } cases[] = {
        {{0xffff, 0xffff, 0xffff, 0, 0, 0, 0, 0, 0, 0, 0, 0}, RgbColor{255, 255, 255}},
        {{0x2323, 0x2626, 0x2929, 1, 2, 3, 4, 5, 6, 7, 8, 9}, RgbColor{0x23, 0x26, 0x29}},
        // 16-bit channels round to the nearest 8-bit value, not down.
        {{0x80ff, 0x00ff, 0x7f7f, 0, 0, 0, 0, 0, 0, 0, 0, 0}, RgbColor{0x80, 0x01, 0x7f}},
        // Values beyond 16 bits are as bright as a channel goes.
        {{0x1ffff, 0xffffffff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, RgbColor{255, 255, 0}},
        // A property shorter than its four colours is not the tray's palette.
        {{0xffff, 0xffff, 0xffff}, std::nullopt},
        {{}, std::nullopt},
        // Extra numbers after the twelve are passed over.
        {{0, 0, 0xffff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, RgbColor{0, 0, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.values.size());
        EXPECT_EQ(trayForegroundFromProperty(c.values), c.foreground);
    }
}

TEST(XEmbedTrayColorsTest, NoDisplayNoReader) {
    EXPECT_EQ(XEmbedTrayColors::connect({}, ""), nullptr);
    EXPECT_EQ(XEmbedTrayColors::connect({}, ":4093"), nullptr);
}

TEST(XEmbedTrayColorsTest, FollowsTheTraysColoursAndTheTrayItself) {
    XServer server;
    int changes = 0;
    auto colours = XEmbedTrayColors::connect([&] { ++changes; });
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->foreground(), std::nullopt) << "no tray yet";

    // A tray starts, names no colours, then sets them.
    auto tray = std::make_unique<XEmbedTray>(0x000000, 0, 0, 200, 22);
    ASSERT_TRUE(follow(*colours, [&] { return changes == 1; })) << "the tray itself is a change";
    EXPECT_EQ(colours->tray(), tray->window());
    EXPECT_EQ(colours->foreground(), std::nullopt);
    tray->setForeground(0xee, 0xf0, 0xe6);
    ASSERT_TRUE(follow(*colours, [&] { return changes == 2; }));
    EXPECT_EQ(colours->foreground(), (RgbColor{0xee, 0xf0, 0xe6}));

    // Its theme changes.
    tray->setForeground(0x1c, 0x20, 0x16);
    ASSERT_TRUE(follow(*colours, [&] { return changes == 3; }));
    EXPECT_EQ(colours->foreground(), (RgbColor{0x1c, 0x20, 0x16}));

    // A value of the wrong shape, then none at all.
    tray->setColors(std::vector<std::uint32_t>{0xffff, 0xffff, 0xffff});
    ASSERT_TRUE(follow(*colours, [&] { return changes == 4; }));
    EXPECT_EQ(colours->foreground(), std::nullopt);
    tray->setForeground(0xff, 0xff, 0xff);
    ASSERT_TRUE(follow(*colours, [&] { return changes == 5; }));
    tray->setColors(std::nullopt);
    ASSERT_TRUE(follow(*colours, [&] { return changes == 6; }));
    EXPECT_EQ(colours->foreground(), std::nullopt);

    // The tray goes away with its colours, and another takes its place.
    tray->setForeground(0xff, 0xff, 0xff);
    ASSERT_TRUE(follow(*colours, [&] { return changes == 7; }));
    tray.reset();
    ASSERT_TRUE(follow(*colours, [&] { return changes == 8; }));
    EXPECT_EQ(colours->foreground(), std::nullopt);
    EXPECT_EQ(colours->tray(), std::nullopt);

    XEmbedTray light(0xd6d6d6, 0, 0, 200, 22);
    light.setForeground(0x23, 0x26, 0x29);
    ASSERT_TRUE(follow(*colours, [&] { return colours->foreground() == RgbColor{0x23, 0x26, 0x29}; }));
    EXPECT_EQ(colours->tray(), light.window());
}

TEST(XEmbedTrayColorsTest, ATrayStartedAgainIsANewArrivalEvenWithTheWindowNumberItHad) {
    XServer server;
    int changes = 0;
    auto colours = XEmbedTrayColors::connect([&] { ++changes; });
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->arrivals(), 0u);
    auto tray = std::make_unique<XEmbedTray>(0x000000, 0, 0, 200, 22);
    ASSERT_TRUE(follow(*colours, [&] { return changes == 1; }));
    EXPECT_EQ(colours->arrivals(), 1u);

    // The tray quits and starts again before the reader looks: the server hands the new one the
    // numbers of the one that left, its window's among them.
    const std::uint32_t window = tray->window();
    tray.reset();
    tray = std::make_unique<XEmbedTray>(0x000000, 0, 0, 200, 22);
    ASSERT_TRUE(follow(*colours, [&] { return colours->arrivals() >= 2; })) << "the new tray went unseen";
    EXPECT_GE(changes, 2) << "told of no change";
    EXPECT_EQ(colours->tray(), tray->window());
    if (tray->window() != window) {
        std::fprintf(stderr, "note: this server gave the new tray another window number\n");
    }
}

TEST(XEmbedTrayColorsTest, ATrayAlreadyRunningIsReadAtOnce) {
    XServer server;
    XEmbedTray tray(0x000000, 0, 0, 200, 22);
    tray.setForeground(0xff, 0xff, 0xff);
    auto colours = XEmbedTrayColors::connect({});
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->foreground(), (RgbColor{255, 255, 255}));
}
