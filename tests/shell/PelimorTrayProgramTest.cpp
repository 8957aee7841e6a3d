// The application as built, on a private X server with a tray of the test's own: its glyph read
// by its pixels on a dark tray and a light one that say nothing of their colours, drawn in the ink
// a tray names, the desktop's switch between light and dark followed by a shown window and panel,
// and the panel's footer buttons clicked as a hand clicks them, under a window manager.

#include "PelimorApp/IniSettingsStore.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RendersFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrayContrast.h"
#include "tests/x11/XConnection.h"
#include "tests/x11/XEmbedTray.h"
#include "tests/x11/XGrab.h"
#include "tests/x11/XServer.h"

#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pelimor {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using testing::trayReadability;
using testing::XEmbedTray;

constexpr int screenWidth = 1280;
constexpr int trayWidth = 220;
constexpr int trayHeight = 22;

constexpr const char *portalName = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *settingsInterface = "org.freedesktop.portal.Settings";

/// The screen as the user sees it, the pointer, and the windows being mapped.
class Screen : pelimor::testing::XConnection {
public:
    Screen() {
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }

    /// The screen's pixels in `rect`.
    QImage grab(const QRect &rect) { return pelimor::testing::grabX(connection_, root_, rect); }

    /// Where `window` is on the screen now.
    QRect geometryOf(xcb_window_t window) {
        auto *geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        auto *place = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        QRect rect;
        if (geometry != nullptr && place != nullptr) {
            rect = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        }
        std::free(geometry);
        std::free(place);
        return rect;
    }

    /// The next top-level window mapped that `wanted` accepts, within `timeout`.
    std::optional<xcb_window_t> waitForMap(const std::function<bool(const QRect &)> &wanted,
                                           std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window =
                    mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
                std::free(event);
                if (mapped && wanted(geometryOf(window))) {
                    return window;
                }
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return std::nullopt;
    }

    void click(const QPoint &at) {
        moveTo(at);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

    void moveTo(const QPoint &at) {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 0);
        xcb_flush(connection_);
    }

    /// Another application's plain window at `rect`, mapped.
    xcb_window_t openWindow(const QRect &rect) {
        const xcb_window_t window = xcb_generate_id(connection_);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const std::uint32_t background = screen->white_pixel;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_,
                          static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                          static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height()),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          &background);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return window;
    }

    /// Gives the keyboard focus to `window`, as the window manager does when the user goes to it.
    void focus(xcb_window_t window) {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

    /// Whether the keyboard focus is on `window` or inside it.
    bool focusWithin(xcb_window_t window) {
        auto *focus = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        xcb_window_t at = focus != nullptr ? focus->focus : XCB_NONE;
        std::free(focus);
        while (at != XCB_NONE && at != root_ && at != XCB_INPUT_FOCUS_POINTER_ROOT) {
            if (at == window) {
                return true;
            }
            auto *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, at), nullptr);
            at = tree != nullptr ? tree->parent : XCB_NONE;
            std::free(tree);
        }
        return false;
    }

    /// How many bits a pixel of `window` has.
    int depthOf(xcb_window_t window) {
        auto *geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        const int depth = geometry != nullptr ? geometry->depth : 0;
        std::free(geometry);
        return depth;
    }

    /// Whether `window` bypasses the window manager, as a popup does.
    bool overridesRedirect(xcb_window_t window) {
        auto *attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool bypasses = attributes != nullptr && attributes->override_redirect != 0;
        std::free(attributes);
        return bypasses;
    }

    /// The application's window that a tray has taken in, mapped: the first mapped window of the
    /// class "Pelimor" whose parent is not the root window.
    std::optional<xcb_window_t> dockedIcon() { return dockedIconUnder(root_); }

    /// Whether `window` is still mapped.
    bool mapped(xcb_window_t window) {
        auto *attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

private:
    bool ofClass(xcb_window_t window, std::string_view wanted) {
        auto *reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
            nullptr);
        bool matches = false;
        if (reply != nullptr && reply->format == 8) {
            // The instance's name and the class's, each ended by a NUL.
            const std::string_view value(static_cast<const char *>(xcb_get_property_value(reply)),
                                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            const std::size_t end = value.find('\0');
            matches = end != std::string_view::npos && value.substr(end + 1).starts_with(wanted) &&
                      value.size() >= end + 1 + wanted.size() + 1 && value[end + 1 + wanted.size()] == '\0';
        }
        std::free(reply);
        return matches;
    }

    std::optional<xcb_window_t> dockedIconUnder(xcb_window_t parent) {
        auto *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr);
        if (tree == nullptr) {
            return std::nullopt;
        }
        std::vector<xcb_window_t> children(xcb_query_tree_children(tree),
                                           xcb_query_tree_children(tree) +
                                               xcb_query_tree_children_length(tree));
        std::free(tree);
        for (const xcb_window_t child : children) {
            if (parent != root_ && mapped(child) && ofClass(child, "Pelimor")) {
                return child;
            }
            if (const std::optional<xcb_window_t> found = dockedIconUnder(child)) {
                return found;
            }
        }
        return std::nullopt;
    }
};

/// The application started as a user starts it, in a home of its own, on the test's display and bus.
class Program {
public:
    /// The names in `setting` are added to the environment, or replace what it holds.
    Program(const TempFolder &home, const testing::XServer &server, const testing::PrivateBus &session,
            const std::vector<std::pair<QString, QString>> &setting = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An X session unless the test says otherwise, whatever session runs the tests.
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_SESSION_TYPE");
        const QString root = QString::fromStdString(home.path().string());
        env.insert("HOME", root);
        env.insert("XDG_CONFIG_HOME", root + "/.config");
        env.insert("XDG_DATA_HOME", root + "/.local/share");
        env.insert("XDG_STATE_HOME", root + "/.local/state");
        env.insert("XDG_CACHE_HOME", root + "/.cache");
        // No desktop named and no platform theme: nothing but the tray and the portal says what
        // the panel and the windows are drawn in.
        env.remove("XDG_CURRENT_DESKTOP");
        env.remove("QT_QPA_PLATFORMTHEME");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", QString::fromStdString(server.display()));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(session.address()));
        env.insert("PELIMOR_HOOK_PORT", QString::number(20000 + ::getpid() % 30000));
        for (const auto &[name, value] : setting) {
            env.insert(name, value);
        }
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(PELIMOR_APP, {});
        process_.waitForStarted();
    }
    ~Program() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool running() {
        process_.waitForFinished(1);
        return process_.state() == QProcess::Running;
    }
    /// Whether the program ends by itself within `timeout`.
    bool endsWithin(std::chrono::milliseconds timeout) {
        return process_.waitForFinished(static_cast<int>(timeout.count()));
    }

private:
    QProcess process_;
};

/// Keeps asking for the picture of `rect` until `done` accepts it, letting the tray answer meanwhile.
QImage grabUntil(Screen &screen, XEmbedTray *tray, const QRect &rect,
                 const std::function<bool(const QImage &)> &done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QImage shot;
    while (!done(shot = screen.grab(rect)) && std::chrono::steady_clock::now() < deadline) {
        if (tray != nullptr) {
            tray->pump(100ms);
        } else {
            ::poll(nullptr, 0, 100);
        }
    }
    return shot;
}

void keep(const QImage &image, const std::string &name) {
    image.save(QString::fromStdString((testing::rendersFolder() / name).string()));
}

/// The icon docked `index`-th in a tray at the top right.
QRect iconSquare(int index = 0) {
    return QRect(screenWidth - trayWidth + index * trayHeight, 0, trayHeight, trayHeight);
}

double lightness(const QImage &image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += testing::relativeLuminance(QColor(image.pixel(x, y)));
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

bool hasColour(const QImage &image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) {
                return true;
            }
        }
    }
    return false;
}

TEST(PelimorTrayProgramTest, TheGlyphReadsOnADarkTrayAndALightOneThatSayNothing) {
    const struct {
        QRgb tray;
        const char *picture;
    } cases[] = {{0x000000, "tray-glyph-on-black.png"}, {0xd6d6d6, "tray-glyph-on-light-grey.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        testing::XServer server("1280x1024x24");
        testing::PrivateBus session(platform::BusKind::session);
        TempFolder home;
        Screen screen;
        XEmbedTray tray(c.tray, screenWidth - trayWidth, 0, trayWidth, trayHeight);
        Program pelimor(home, server, session);
        tray.pump(60s, 1);
        ASSERT_EQ(tray.icons().size(), 1u) << "the icon did not dock";
        const QColor colour(c.tray);
        const QImage shot = grabUntil(screen, &tray, iconSquare(),
                                      [&](const QImage &s) { return trayReadability(s, colour).readable(); });
        keep(shot, c.picture);
        const auto r = trayReadability(shot, colour);
        EXPECT_TRUE(r.readable()) << r.traced << " of " << r.outline
                                  << " outline pixels traced, best contrast " << r.best;
        EXPECT_TRUE(pelimor.running());
    }
}

TEST(PelimorTrayProgramTest, TheGlyphTakesTheInkTheTrayNamesWhenItNamesIt) {
    testing::XServer server("1280x1024x24");
    testing::PrivateBus session(platform::BusKind::session);
    TempFolder home;
    Screen screen;
    XEmbedTray tray(0xd6d6d6, screenWidth - trayWidth, 0, trayWidth, trayHeight);
    tray.setForeground(0x23, 0x26, 0x29);
    Program pelimor(home, server, session);
    tray.pump(60s, 1);
    ASSERT_EQ(tray.icons().size(), 1u) << "the icon did not dock";
    QImage shot =
        grabUntil(screen, &tray, iconSquare(), [](const QImage &s) { return hasColour(s, 0x232629); });
    EXPECT_TRUE(hasColour(shot, 0x232629)) << "the tray's foreground at start was not used";
    EXPECT_FALSE(hasColour(shot, 0xffffff)) << "no edge where the tray names its ink";

    // The tray's theme changes while the application runs.
    tray.setForeground(0xc0, 0x10, 0x10);
    shot = grabUntil(screen, &tray, iconSquare(), [](const QImage &s) { return hasColour(s, 0xc01010); });
    keep(shot, "tray-glyph-in-the-trays-ink.png");
    EXPECT_TRUE(hasColour(shot, 0xc01010)) << "the tray's new foreground was not used";
    EXPECT_TRUE(pelimor.running());
}

TEST(PelimorTrayProgramTest, ThePortalsSwitchTurnsAShownWindowAndPanel) {
    testing::XServer server("1280x1024x24");
    testing::PrivateBus session(platform::BusKind::session);
    session.startMock(portalName, portalPath, settingsInterface);
    const auto portalReads = [&](int scheme) {
        session.addMethod(portalName, portalPath, settingsInterface, "Read", "ss", "v",
                          "ret = dbus.UInt32(" + std::to_string(scheme) + ")");
    };
    const auto portalSwitches = [&](std::uint32_t scheme) {
        portalReads(static_cast<int>(scheme));
        platform::BusConnection own = session.connect();
        ASSERT_TRUE(own.call(portalName, portalPath, "org.freedesktop.DBus.Mock", "EmitSignal", "sssav",
                             settingsInterface, "SettingChanged", "ssv", 3, "s", "org.freedesktop.appearance",
                             "s", "color-scheme", "v", "u", scheme))
            << own.lastError();
    };
    portalReads(2);
    TempFolder home;
    Screen screen;
    XEmbedTray tray(0x000000, screenWidth - trayWidth, 0, trayWidth, trayHeight);
    Program pelimor(home, server, session);

    // A first start shows the welcome screen in the main window.
    const auto window = screen.waitForMap([](const QRect &r) { return r.width() >= 600; }, 60s);
    ASSERT_TRUE(window) << "no main window";
    tray.pump(30s, 1);
    ASSERT_EQ(tray.icons().size(), 1u);
    const auto isLight = [](const QImage &image) { return !image.isNull() && lightness(image) > 0.6; };
    const auto isDark = [](const QImage &image) { return !image.isNull() && lightness(image) < 0.2; };
    QImage windowShot = grabUntil(screen, &tray, screen.geometryOf(*window), isLight);
    ASSERT_TRUE(isLight(windowShot)) << "the window was not drawn light: " << lightness(windowShot);

    // The panel opens under the icon.
    screen.click(iconSquare().center());
    const auto panel =
        screen.waitForMap([](const QRect &r) { return r.width() > 100 && r.width() < 600; }, 30s);
    ASSERT_TRUE(panel) << "no panel";
    QImage panelShot = grabUntil(screen, &tray, screen.geometryOf(*panel), isLight);
    ASSERT_TRUE(isLight(panelShot)) << "the panel was not drawn light: " << lightness(panelShot);
    keep(panelShot, "portal-panel-light.png");

    portalSwitches(1);
    windowShot = grabUntil(screen, &tray, screen.geometryOf(*window), isDark);
    panelShot = grabUntil(screen, &tray, screen.geometryOf(*panel), isDark);
    keep(windowShot, "portal-window-dark.png");
    keep(panelShot, "portal-panel-dark.png");
    EXPECT_TRUE(isDark(windowShot)) << "the window stayed " << lightness(windowShot);
    EXPECT_TRUE(isDark(panelShot)) << "the panel stayed " << lightness(panelShot);

    portalSwitches(2);
    windowShot = grabUntil(screen, &tray, screen.geometryOf(*window), isLight);
    panelShot = grabUntil(screen, &tray, screen.geometryOf(*panel), isLight);
    EXPECT_TRUE(isLight(windowShot)) << "the window stayed " << lightness(windowShot);
    EXPECT_TRUE(isLight(panelShot)) << "the panel stayed " << lightness(panelShot);
    EXPECT_TRUE(pelimor.running());
}

/// A program of the desktop's (a window manager, a tray) run beside Pelimor on the test's display
/// for as long as this lives.
class DesktopProgram {
public:
    DesktopProgram(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        started_ = process_.waitForStarted();
    }
    ~DesktopProgram() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    DesktopProgram(const DesktopProgram &) = delete;
    DesktopProgram &operator=(const DesktopProgram &) = delete;
    bool started() const { return started_; }

    /// Whether `program` is on the PATH.
    static bool installed(const QString &program) {
        return QProcess::execute("sh", {"-c", "command -v \"$1\" >/dev/null", "sh", program}) == 0;
    }

private:
    QProcess process_;
    bool started_ = false;
};

/// Openbox on the test's display, as the window manager of a light desktop with tint2.
class WindowManager : public DesktopProgram {
public:
    explicit WindowManager(const TempFolder &home)
        : DesktopProgram("openbox", {"--sm-disable"}, environment(home)) {}

private:
    static QProcessEnvironment environment(const TempFolder &home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.path() / ".config").string()));
        return env;
    }
};

bool openboxInstalled() {
    return DesktopProgram::installed("openbox");
}

/// A home whose welcome is done and whose main window stays in the tray at launch.
void settleIntoTheTray(const TempFolder &home) {
    IniSettingsStore preferences(home.path() / ".config" / "studio.marblequiver.pelimor.conf");
    preferences.setBool("onboardingDone", true);
    preferences.setBool("showInDock", false);
}

/// The panel's window as it maps: its fixed width, and taller than any other window of that width.
bool isPanel(const QRect &r) {
    return r.width() == 340 && r.height() > 200;
}

/// Where the footer's buttons are in a panel on the screen at `panel`: the row is 11 above the
/// bottom edge, "Open Pelimor" and "Settings" 16 in from the left, "Quit" 16 in from the right.
QPoint footerButton(const QRect &panel, const std::string &name) {
    const int y = panel.bottom() - 11 - 7;
    if (name == "Open Pelimor") {
        return {panel.left() + 16 + 30, y};
    }
    if (name == "Settings") {
        // After "Open Pelimor" (about 75 wide) and the row's 18 of spacing.
        return {panel.left() + 16 + 75 + 18 + 20, y};
    }
    return {panel.right() - 16 - 10, y};
}

TEST(PelimorTrayProgramTest, EachFooterButtonActsOnTheFirstClickHoweverQuicklyItComes) {
    if (!openboxInstalled()) {
        GTEST_SKIP() << "openbox is not installed";
    }
    struct Case {
        const char *button;
        /// The welcome is done, so the main window is not up when the panel opens.
        bool mainWindowClosed;
        /// How long the pointer rests on the button before the click; 0 clicks on arrival.
        std::chrono::milliseconds rest;
    } const cases[] = {
        {"Quit", false, 0ms},        {"Quit", false, 500ms},  {"Quit", true, 0ms},
        {"Open Pelimor", true, 0ms}, {"Settings", true, 0ms}, {"Settings", true, 500ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) +
                     (c.mainWindowClosed ? ", main window closed" : ", main window up") + ", resting " +
                     std::to_string(c.rest.count()) + " ms");
        testing::XServer server("1280x1024x24");
        testing::PrivateBus session(platform::BusKind::session);
        TempFolder home;
        if (c.mainWindowClosed) {
            settleIntoTheTray(home);
        }
        Screen screen;
        WindowManager openbox(home);
        ASSERT_TRUE(openbox.started());
        XEmbedTray tray(0x000000, screenWidth - trayWidth, 0, trayWidth, trayHeight);
        Program pelimor(home, server, session);
        const auto isMainWindow = [](const QRect &r) { return r.width() >= 600; };
        if (!c.mainWindowClosed) {
            ASSERT_TRUE(screen.waitForMap(isMainWindow, 60s)) << "no main window";
        }
        tray.pump(60s, 1);
        ASSERT_EQ(tray.icons().size(), 1u) << "the icon did not dock";
        // Let the launch settle, so the panel is opened as a user opens it, long after.
        tray.pump(1500ms);

        screen.click(iconSquare().center());
        const auto panel = screen.waitForMap(isPanel, 30s);
        ASSERT_TRUE(panel) << "no panel";
        const QRect at = screen.geometryOf(*panel);
        const QPoint button = footerButton(at, c.button);
        if (c.rest > 0ms) {
            screen.moveTo(button);
            tray.pump(c.rest);
        }
        screen.click(button);

        if (std::string(c.button) == "Quit") {
            // Acting on the first click is the point; ending takes a few seconds of its own on a
            // starved machine (the click waits for the main window being built meanwhile, and a
            // sanitizer build checks for leaks after main returns), seen at up to 10.3 s at load 50.
            EXPECT_TRUE(pelimor.endsWithin(30s)) << "the application is still running";
        } else {
            EXPECT_TRUE(screen.waitForMap(isMainWindow, 20s)) << "the main window did not open";
            tray.pump(300ms);
            EXPECT_FALSE(screen.mapped(*panel)) << "the panel stayed open";
            EXPECT_TRUE(pelimor.running());
        }
    }
}

// In a Wayland session the X server is XWayland: the compositor gives a click on its bar or on a
// native window to that, and only takes the X focus away, so a popup's grab never sees it. The
// panel is then a window the window manager focuses, and losing the focus closes it.
TEST(PelimorTrayProgramTest, ThroughXWaylandThePanelHoldsTheFocusAndClosesWhenItGoesElsewhere) {
    if (!openboxInstalled()) {
        GTEST_SKIP() << "openbox is not installed";
    }
    testing::XServer server("1280x1024x24");
    testing::PrivateBus session(platform::BusKind::session);
    TempFolder home;
    settleIntoTheTray(home);
    Screen screen;
    WindowManager openbox(home);
    ASSERT_TRUE(openbox.started());
    XEmbedTray tray(0x000000, screenWidth - trayWidth, 0, trayWidth, trayHeight);
    // Where the user was working: another application's window.
    const xcb_window_t other = screen.openWindow(QRect(100, 300, 500, 400));
    Program pelimor(home, server, session, {{"WAYLAND_DISPLAY", "wayland-pelimor-test"}});
    tray.pump(60s, 1);
    ASSERT_EQ(tray.icons().size(), 1u) << "the icon did not dock";
    tray.pump(1500ms);

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        screen.focus(other);
        tray.pump(300ms);
        screen.click(iconSquare().center());
        const auto panel = screen.waitForMap(isPanel, 30s);
        ASSERT_TRUE(panel) << "no panel";
        EXPECT_FALSE(screen.overridesRedirect(*panel)) << "a popup, which the window manager never focuses";
        const QRect at = screen.geometryOf(*panel);
        EXPECT_TRUE(at.left() <= iconSquare().center().x() && iconSquare().center().x() <= at.right() &&
                    at.top() >= trayHeight && at.top() <= trayHeight + 16)
            << "not under the icon";
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!screen.focusWithin(*panel) && std::chrono::steady_clock::now() < deadline) {
            tray.pump(50ms);
        }
        ASSERT_TRUE(screen.focusWithin(*panel)) << "the panel did not take the focus";
        // The window manager and the application each give the new window the focus; the user's
        // click elsewhere comes after both.
        tray.pump(500ms);
        ASSERT_TRUE(screen.focusWithin(*panel)) << "the panel lost the focus by itself";

        // The user clicks elsewhere; all the X server learns is that the focus went there.
        screen.focus(other);
        const auto closing = std::chrono::steady_clock::now() + 10s;
        while (screen.mapped(*panel) && std::chrono::steady_clock::now() < closing) {
            tray.pump(50ms);
        }
        EXPECT_FALSE(screen.mapped(*panel)) << "the panel stayed open";
    }
    EXPECT_TRUE(pelimor.running());
}

/// Waits up to `timeout` for `done`, looking every 50 ms; how long it took, none when it never held.
std::optional<std::chrono::milliseconds> within(std::chrono::milliseconds timeout,
                                                const std::function<bool()> &done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start >= timeout) {
            return std::nullopt;
        }
        ::poll(nullptr, 0, 50);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

/// How soon a tray has the icon after it starts; more than a second or two under a test's load
/// still counts, more than this does not.
constexpr auto trayTakesIcon = 8s;

TEST(PelimorTrayProgramTest, AnXEmbedTrayThatStartsLaterOrAgainGetsTheIcon) {
    testing::XServer server("1280x1024x24");
    testing::PrivateBus session(platform::BusKind::session);
    TempFolder home;
    Program pelimor(home, server, session);
    // Long enough for the launch to be over: the application looked for a tray and found none.
    ::poll(nullptr, 0, 3000);
    ASSERT_TRUE(pelimor.running());
    for (const char *tray : {"a tray started after the application", "the tray started again"}) {
        SCOPED_TRACE(tray);
        XEmbedTray strip(0x000000, screenWidth - trayWidth, 0, trayWidth, trayHeight);
        std::optional<std::chrono::milliseconds> took = within(trayTakesIcon, [&] {
            strip.pump(50ms, 1);
            return !strip.icons().empty();
        });
        ASSERT_TRUE(took) << "no icon docked";
        std::cerr << tray << ": docked after " << took->count() << " ms\n";
        ::poll(nullptr, 0, 500);
    }
    EXPECT_TRUE(pelimor.running());
}

/// The calls the watcher on `session` took to register an item.
std::size_t itemRegistrations(const testing::PrivateBus &session) {
    platform::BusConnection own = session.connect();
    const platform::BusMessage calls =
        own.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Mock",
                 "GetMethodCalls", "s", "RegisterStatusNotifierItem");
    std::size_t count = 0;
    if (calls && sd_bus_message_enter_container(calls.get(), 'a', "(tav)") > 0) {
        while (sd_bus_message_skip(calls.get(), "(tav)") > 0) {
            ++count;
        }
    }
    return count;
}

TEST(PelimorTrayProgramTest, AStatusNotifierHostThatStartsLaterOrAgainGetsTheIcon) {
    testing::XServer server("1280x1024x24");
    testing::PrivateBus session(platform::BusKind::session);
    TempFolder home;
    Program pelimor(home, server, session);
    ::poll(nullptr, 0, 3000);
    ASSERT_TRUE(pelimor.running());
    for (const char *tray : {"a tray started after the application", "the tray started again"}) {
        SCOPED_TRACE(tray);
        const pid_t watcher = session.startTemplate(PELIMOR_FIXTURES "/shell/status_notifier_watcher.py",
                                                    "org.kde.StatusNotifierWatcher");
        std::optional<std::chrono::milliseconds> took =
            within(trayTakesIcon, [&] { return itemRegistrations(session) > 0; });
        EXPECT_TRUE(took) << "the icon never registered with the watcher";
        if (took) {
            std::cerr << tray << ": registered after " << took->count() << " ms\n";
        }
        session.stopMock(watcher);
        ::poll(nullptr, 0, 500);
    }
    EXPECT_TRUE(pelimor.running());
}

// Qt settles at its first tray icon which kind of tray the process's icons speak; a panel replaced
// by one of the other kind (Xfce's by tint2, tint2 by a panel that only hosts StatusNotifierItems)
// must get the icon all the same, each time.
TEST(PelimorTrayProgramTest, ATrayReplacedByOneOfTheOtherKindGetsTheIconEachTime) {
    for (const bool xembedFirst : {false, true}) {
        SCOPED_TRACE(xembedFirst ? "an XEmbed tray first" : "a StatusNotifierItem host first");
        testing::XServer server("1280x1024x24");
        testing::PrivateBus session(platform::BusKind::session);
        TempFolder home;
        Screen screen;
        Program pelimor(home, server, session);
        ::poll(nullptr, 0, 1000);
        for (int round = 0; round < 4; ++round) {
            const bool xembed = (round % 2 == 0) == xembedFirst;
            SCOPED_TRACE(std::string(xembed ? "an XEmbed tray" : "a StatusNotifierItem host") + ", round " +
                         std::to_string(round + 1));
            if (xembed) {
                // Three kinds of XEmbed tray: one that shows the icon's window as it is drawn (the
                // first of an XEmbed-first run), one that asks for icons with an alpha channel (the
                // first after a host), and trayer's, which gives the icon the width it asks for.
                XEmbedTray strip(0x000000, screenWidth - trayWidth, 0, trayWidth, trayHeight,
                                 round < 2 ? XEmbedTray::IconWidth::square : XEmbedTray::IconWidth::asked);
                const bool alpha = round == 1 && strip.offerAlphaVisual();
                const std::optional<std::chrono::milliseconds> took = within(trayTakesIcon, [&] {
                    strip.pump(50ms, 1);
                    return !strip.icons().empty();
                });
                EXPECT_TRUE(took) << "no icon docked";
                if (took) {
                    EXPECT_EQ(screen.depthOf(strip.icons().back()), alpha ? 32 : 24)
                        << "not in the visual the tray asks for";
                    // Drawn, not only docked: the glyph's edge or ink shows on the black strip, in
                    // the last window docked.
                    const QRect square = iconSquare(static_cast<int>(strip.icons().size()) - 1);
                    const QImage shot = grabUntil(screen, &strip, square, [](const QImage &s) {
                        return trayReadability(s, QColor(Qt::black)).readable();
                    });
                    EXPECT_TRUE(trayReadability(shot, QColor(Qt::black)).readable())
                        << "the docked icon is not drawn";
                }
                // The tray quits: its strip and selection go with its connection.
            } else {
                const pid_t watcher = session.startTemplate(
                    PELIMOR_FIXTURES "/shell/status_notifier_watcher.py", "org.kde.StatusNotifierWatcher");
                EXPECT_TRUE(within(trayTakesIcon, [&] { return itemRegistrations(session) > 0; }))
                    << "the icon never registered with the watcher";
                session.stopMock(watcher);
            }
            ::poll(nullptr, 0, 500);
            ASSERT_TRUE(pelimor.running());
        }
    }
}

/// trayer, a GTK tray, along the top of the screen, its icons at the right.
class Trayer : public DesktopProgram {
public:
    Trayer()
        : DesktopProgram("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                    QString::number(trayWidth), "--height", "24"}) {}
};

bool trayerInstalled() {
    return DesktopProgram::installed("trayer");
}

// A GTK socket, as trayer's, takes the icon's window in XEmbed's way: it unmaps the window to
// reparent it, maps it itself when the window's "_XEMBED_INFO" says so, and gives it the width its
// size hints ask for. A window its client mapped before counts as hidden there, one pixel wide.
TEST(PelimorTrayProgramTest, TrayerShowsTheIconAtItsSizeWhetherItStartsBeforeOrAfterTheApplication) {
    if (!trayerInstalled()) {
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    }
    for (const bool trayFirst : {true, false}) {
        SCOPED_TRACE(trayFirst ? "trayer started before the application" : "trayer started after it");
        testing::XServer server("1280x1024x24");
        testing::PrivateBus session(platform::BusKind::session);
        TempFolder home;
        settleIntoTheTray(home);
        Screen screen;
        auto trayer = trayFirst ? std::make_unique<Trayer>() : nullptr;
        Program pelimor(home, server, session);
        QRect icon;
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "first start" : "trayer started again");
            if (!trayer || start > 0) {
                // Long enough for the launch to be over, or for the last tray to be gone.
                ::poll(nullptr, 0, start == 0 ? 3000 : 500);
                trayer.reset();
                trayer = std::make_unique<Trayer>();
            }
            ASSERT_TRUE(trayer->started());
            // The tray takes the icon in and lays it out over a few of its own turns.
            std::optional<xcb_window_t> window;
            within(20s, [&] {
                window = screen.dockedIcon();
                icon = window ? screen.geometryOf(*window) : QRect();
                return icon.width() >= 20;
            });
            ASSERT_TRUE(window) << "no icon docked";
            std::cerr << "icon " << icon.width() << " x " << icon.height() << " at " << icon.x() << ", "
                      << icon.y() << "\n";
            EXPECT_EQ(icon.width(), 22) << "not the width the icon asks for";
            EXPECT_EQ(icon.height(), 22) << "not the height of trayer's bar inside its edge";
            // Drawn on the tray's own background, which the pixel left of the icon shows.
            const QColor tray = screen.grab(QRect(icon.left() - 1, icon.top(), 1, 1)).pixelColor(0, 0);
            const QImage shot = grabUntil(
                screen, nullptr, icon, [&](const QImage &s) { return trayReadability(s, tray).readable(); });
            keep(shot, std::string("trayer-icon-") + (trayFirst ? "tray-first" : "app-first") + "-" +
                           std::to_string(start + 1) + ".png");
            EXPECT_TRUE(trayReadability(shot, tray).readable()) << "the icon is not drawn";
        }
        // A click on it opens the panel.
        screen.click(icon.center());
        EXPECT_TRUE(screen.waitForMap(isPanel, 30s)) << "no panel";
        EXPECT_TRUE(pelimor.running());
    }
}

} // namespace
} // namespace pelimor
