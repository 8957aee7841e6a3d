// The tray icon: its tooltip says the state once, and its ink follows the desktop's panel rather
// than the appearance chosen for the application's windows.

#include "PelimorUI/shell/PelimorScene.h"

#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "PelimorUI/shell/XEmbedTrayIcon.h"
#include "tests/app/support/AppHarness.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace pelimor {
namespace {

using testing::AppHarness;

// The coordinator's environment for these tests: the tray always reports itself available and its
// icon geometry is an empty QRect. The queue and the defaults come from the harness, and
// `defaults` points into it, so the harness must outlive the coordinator.
WindowCoordinator::Environment environment(AppHarness &h) {
    return {.queue = h.services().queue,
            .defaults = &h.settings(),
            .trayAvailable = [] { return true; },
            .version = "1.1 (2)",
            .trayIconGeometry = [] { return QRect(); }};
}

/// The opaque colours of the icon's picture, with how many pixels each covers.
std::map<QRgb, int> opaqueColours(const QIcon &icon) {
    // The picture is rendered at 44x22 and converted to ARGB32 so that qAlpha and the pixel values
    // read the same way whatever format the pixmap had. Only fully opaque pixels count, so
    // antialiased pixels with partial alpha add no colours of their own.
    const QImage image = icon.pixmap(QSize(44, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    std::map<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) {
                // The key is the whole ARGB value with alpha 255, which equals QColor::rgb() of
                // the same colour, as the tests compare.
                ++colours[image.pixel(x, y)];
            }
        }
    }
    return colours;
}

/// The colour covering most of the picture: the glyph's ink.
QRgb inkOf(const QIcon &icon) {
    // On a tie, max_element keeps the earliest maximum, so the lowest QRgb key among the equally
    // common colours is the one returned.
    const auto colours = opaqueColours(icon);
    return std::max_element(colours.begin(), colours.end(),
                            [](const auto &a, const auto &b) { return a.second < b.second; })
        ->first;
}

TEST(PelimorScene, TheTooltipNamesPelimorOnce) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, environment(h));
    const TrayColors tray(DesktopFamily::other);
    PelimorScene scene(model, windows, tray);
    // The tooltip is read with no tray present and without show(); the scene draws its state on
    // construction.
    EXPECT_EQ(scene.toolTip(), "Pelimor off");
    model.startManual(3600);
    EXPECT_EQ(scene.toolTip(), "Pelimor on (M)");
}

TEST(PelimorScene, TheGlyphIsInkedForTheDesktopsPanelNotTheApplicationsAppearance) {
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(3600);
    WindowCoordinator windows(model, environment(h));
    // Each case gives the desktop string for desktopFamily, the desktop's scheme, an optional
    // foreground the tray names, the expected ink covering most pixels, and the expected edge
    // colour or none. For example, KDE with a light scheme gives black ink edged white, while
    // "ubuntu:GNOME" gives white ink edged black even when light.
    const struct {
        const char *desktop;
        ColorScheme scheme;
        std::optional<QColor> trayForeground;
        QColor ink;
        std::optional<QColor> edge;
    } cases[] = {
        {"ubuntu:GNOME", ColorScheme::light, std::nullopt, Qt::white, Qt::black},
        {"KDE", ColorScheme::light, std::nullopt, Qt::black, Qt::white},
        {"KDE", ColorScheme::dark, std::nullopt, Qt::white, Qt::black},
        {"XFCE", ColorScheme::dark, std::nullopt, Qt::white, Qt::black},
        // The tray's own word decides, with no edge.
        {"XFCE", ColorScheme::light, QColor(0xee, 0xf0, 0xe6), QColor(0xee, 0xf0, 0xe6), std::nullopt},
        {"KDE", ColorScheme::dark, QColor(0x23, 0x26, 0x29), QColor(0x23, 0x26, 0x29), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        TrayColors tray(desktopFamily(c.desktop));
        tray.setDesktopScheme(c.scheme);
        if (c.trayForeground) {
            tray.setWord(TrayWord{*c.trayForeground});
        }
        // The windows are drawn in the other scheme: the glyph does not follow them.
        setApplicationColorScheme(c.scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark);
        PelimorScene scene(model, windows, tray);
        const QIcon icon = scene.icon();
        // The ink is the colour covering the most opaque pixels, so the thin edge never wins
        // against the glyph's body.
        EXPECT_EQ(inkOf(icon), c.ink.rgb());
        const auto colours = opaqueColours(icon);
        if (c.edge) {
            EXPECT_TRUE(colours.contains(c.edge->rgb())) << "edged";
        } else {
            // When the tray names its ink there is exactly one opaque colour, the ink itself, and
            // no edge at all.
            EXPECT_EQ(colours.size(), 1u) << "the ink alone";
        }
        // The icon is a mask exactly when it has no edge, that is, only when the tray names its
        // ink.
        EXPECT_EQ(icon.isMask(), !c.edge);
    }
    // The application scheme set inside the loop outlives this test, so it is put back to light.
    setApplicationColorScheme(ColorScheme::light);
}

TEST(PelimorScene, WhatTheTraySaysIsDrawnWhenTheSceneIsToldOfIt) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, environment(h));
    TrayColors tray(DesktopFamily::other);
    PelimorScene scene(model, windows, tray);
    tray.setWord(TrayWord{QColor(0x12, 0x34, 0x56)});
    // The scene is told of the new word explicitly; the ink is checked only after updateIcon.
    scene.updateIcon();
    EXPECT_EQ(inkOf(scene.icon()), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(opaqueColours(scene.icon()).size(), 1u);
    tray.setWord(std::nullopt);
    scene.updateIcon();
    // With the word cleared the glyph is edged again, so more than one opaque colour appears.
    EXPECT_GT(opaqueColours(scene.icon()).size(), 1u) << "edged again";
}

/// Trays that come and go as the test says.
class FakeTrayPresence final : public TrayPresence {
public:
    std::optional<XEmbedTrayId> xembedTray() const override { return xembed; }
    bool statusNotifierHost() const override { return host; }
    // Both fields are stored before `changed` is emitted, so a listener reading xembedTray() and
    // statusNotifierHost() in its slot sees the new pair together.
    void set(std::optional<XEmbedTrayId> xembedTray, bool statusNotifierHost) {
        xembed = xembedTray;
        host = statusNotifierHost;
        emit changed();
    }
    std::optional<XEmbedTrayId> xembed;
    bool host = false;
};

/// The application's own icon for an XEmbed tray, if one is made.
XEmbedTrayIcon *xembedIcon() {
    XEmbedTrayIcon *icon = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The first XEmbedTrayIcon among the top-level widgets is kept, and nullptr is returned
        // when there is none.
        icon = icon != nullptr ? icon : qobject_cast<XEmbedTrayIcon *>(widget);
    }
    return icon;
}

TEST(PelimorScene, TheIconIsShownOnceATrayIsThereAndToEachTrayThatComesOfEitherKind) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, environment(h));
    const TrayColors colours(DesktopFamily::other);
    auto tray = std::make_shared<FakeTrayPresence>();
    PelimorScene scene(model, windows, colours, {}, tray);
    scene.show();
    EXPECT_FALSE(scene.iconShown()) << "no tray yet";
    EXPECT_FALSE(windows.trayShown());
    EXPECT_EQ(scene.toolTip(), "Pelimor off") << "drawn before any icon is made";

    using Shown = PelimorScene::Shown;
    // xembedAgain shares its window with otherXEmbed but differs in the second field. A tray
    // restarted on the same window therefore still counts as a new tray, and its step expects the
    // old icon gone.
    constexpr XEmbedTrayId xembed{0x2a00007, 1};
    constexpr XEmbedTrayId otherXEmbed{0x3c00011, 2};
    // Started again with the window number it had.
    constexpr XEmbedTrayId xembedAgain{0x3c00011, 3};
    const struct Step {
        const char *tray;
        std::optional<XEmbedTrayId> xembed;
        bool host;
        Shown shown;
    } steps[] = {
        {"a StatusNotifierItem host", std::nullopt, true, Shown::statusNotifierItem},
        {"no tray", std::nullopt, false, Shown::none},
        {"the host again", std::nullopt, true, Shown::statusNotifierItem},
        {"an XEmbed tray in the host's place", xembed, false, Shown::xembed},
        {"a panel that is both: its host draws the one icon", xembed, true, Shown::statusNotifierItem},
        {"the host gone, the XEmbed tray left", xembed, false, Shown::xembed},
        {"another XEmbed tray in its place", otherXEmbed, false, Shown::xembed},
        {"that tray started again", xembedAgain, false, Shown::xembed},
        {"no tray again", std::nullopt, false, Shown::none},
    };
    // A QPointer becomes null when its widget is destroyed, so the check at the top of each step
    // shows whether the previous step's icon was deleted when the presence changed.
    QPointer<XEmbedTrayIcon> docked;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.tray);
        tray->set(step.xembed, step.host);
        EXPECT_EQ(scene.shown(), step.shown);
        EXPECT_EQ(windows.trayShown(), step.shown != Shown::none);
        // Each XEmbed tray here is a new one: the icon docked into the one before has gone with it.
        EXPECT_TRUE(docked.isNull()) << "an icon left docked into a tray that went";
        docked = xembedIcon();
        if (step.shown == Shown::xembed) {
            ASSERT_FALSE(docked.isNull());
            // The docked icon must name the window of this step's tray, not that of an earlier
            // one.
            EXPECT_EQ(docked->tray(), step.xembed->window);
        } else {
            EXPECT_TRUE(docked.isNull()) << "an icon of the application's own beside the host's";
        }
    }
}

TEST(PelimorScene, AnXEmbedTrayAloneGetsTheApplicationsOwnIconDrawnAsTheStateIs) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, environment(h));
    const TrayColors colours(DesktopFamily::other);
    auto tray = std::make_shared<FakeTrayPresence>();
    // The XEmbed tray is present before the scene is built, so show() docks into it at once with
    // no `changed` signal.
    tray->xembed = XEmbedTrayId{0x2a00007, 1};
    PelimorScene scene(model, windows, colours, {}, tray);
    scene.show();
    ASSERT_EQ(scene.shown(), PelimorScene::Shown::xembed);
    const XEmbedTrayIcon *icon = xembedIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->tray(), 0x2a00007u);
    EXPECT_EQ(icon->toolTip(), "Pelimor off");
    model.startManual(3600);
    EXPECT_EQ(icon->toolTip(), "Pelimor on (M)");
    // The XEmbed icon draws the same ink as the scene's own icon.
    EXPECT_EQ(inkOf(icon->icon()), inkOf(scene.icon()));
}

} // namespace
} // namespace pelimor
