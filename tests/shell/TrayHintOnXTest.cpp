// The first-run hint in real windows on a private X server: the tray icon, the window coordinator and
// the welcome built in this process, as the application wires them.
//
// On a tray that speaks StatusNotifierItem (a watcher on a private session bus that registers the
// icon Qt serves, and lists it or not) the hint says where Pelimor lives, under the panel's strip at
// its tray end, when the watcher lists the icon, and gives its advice only when it does not. Without
// a compositor the bubble is cut to its outline, so what lies around it shows rather than black, and
// the hint is a window that no taskbar or pager lists and that takes no focus. Screenshots land in
// the renders folder.
//
// The shell tests run on Qt's offscreen platform, and one process has one platform, so each test runs
// this program again as a child on the X server it started: the parent test starts Xvfb (and the
// bus) and the child, and the child test (skipped anywhere else) does the work.

#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/onboarding/MenuBarHintView.h"
#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/PelimorScene.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RendersFolder.h"
#include "tests/x11/XConnection.h"
#include "tests/x11/XServer.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace pelimor {
namespace {

using testing::AppHarness;

constexpr const char *childPlatform = "PELIMOR_SHELL_PLATFORM";
constexpr const char *childCase = "PELIMOR_TRAY_HINT_CASE";
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
/// The top panel's strip, as Xfce's default panel keeps it.
constexpr int panelHeight = 28;

bool inChild() {
    return qEnvironmentVariable(childPlatform) == QLatin1String("xcb");
}

/// A connection of the test's own to the X server.
class X : pelimor::testing::XConnection {
public:
    xcb_atom_t atom(const char *name) {
        auto *reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    /// The free area a window manager announces once its panels have taken their strips.
    void setWorkArea(const QRect &area) {
        const std::uint32_t values[] = {
            static_cast<std::uint32_t>(area.x()), static_cast<std::uint32_t>(area.y()),
            static_cast<std::uint32_t>(area.width()), static_cast<std::uint32_t>(area.height())};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_WORKAREA"),
                            XCB_ATOM_CARDINAL, 32, 4, values);
        xcb_flush(connection_);
    }

    /// The atoms or numbers of a window's property.
    std::vector<std::uint32_t> property(xcb_window_t window, const char *name) {
        auto *reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_ATOM_ANY, 0, 64), nullptr);
        std::vector<std::uint32_t> values;
        if (reply != nullptr && reply->format == 32) {
            const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    bool overrideRedirect(xcb_window_t window) {
        auto *reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool redirect = reply != nullptr && reply->override_redirect != 0;
        std::free(reply);
        return redirect;
    }

    int depth(xcb_window_t window) {
        auto *reply = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        const int depth = reply != nullptr ? reply->depth : 0;
        std::free(reply);
        return depth;
    }

    /// Takes the screen's compositing-manager selection, as a compositor does when it starts.
    void claimCompositing() {
        const xcb_window_t owner = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection_, owner, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
};

/// Runs the child half of this program for `name` on `server`, with the environment as it is now.
void runChild(const char *name) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childPlatform, "xcb");
    env.insert(childCase, name);
    // No desktop named and no platform theme: Qt's own tray, which speaks StatusNotifierItem to a
    // watcher on the session bus and XEmbed without one.
    env.remove("XDG_CURRENT_DESKTOP");
    env.remove("QT_QPA_PLATFORMTHEME");
    env.remove("WAYLAND_DISPLAY");
    // The leak checker names the one leak of Qt's that the tray brings only with whole stacks.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
    env.insert("LSAN_OPTIONS", "suppressions=" PELIMOR_FIXTURES "/shell/qt-dbus-tray.supp");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TrayHintOnXTest.InARealWindow"});
    ASSERT_TRUE(child.waitForFinished(170000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

void withAStatusNotifierTray(bool lists, const char *name) {
    testing::XServer server(std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24");
    testing::PrivateBus bus(platform::BusKind::session);
    bus.startTemplate(PELIMOR_FIXTURES "/shell/status_notifier_watcher.py", "org.kde.StatusNotifierWatcher",
                      lists ? R"({"lists": true})" : R"({"lists": false})");
    runChild(name);
}

TEST(TrayHintOnXTest, AStatusNotifierTrayThatListsTheIconGetsTheHintUnderItsPanelsTrayEnd) {
    if (inChild()) {
        GTEST_SKIP() << "the parent's half";
    }
    withAStatusNotifierTray(true, "listed");
}

TEST(TrayHintOnXTest, AStatusNotifierTrayThatDoesNotListTheIconGetsTheAdvice) {
    if (inChild()) {
        GTEST_SKIP() << "the parent's half";
    }
    withAStatusNotifierTray(false, "unlisted");
}

TEST(TrayHintOnXTest, WithoutACompositorTheBubbleIsCutToItsOutlineAndNoTaskbarListsIt) {
    if (inChild()) {
        GTEST_SKIP() << "the parent's half";
    }
    testing::XServer server(std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24");
    // A bus of its own, so that nothing reaches the developer's desktop.
    testing::PrivateBus bus(platform::BusKind::session);
    runChild("surface");
}

/// The screen's pixels where `window` is.
QImage shot(QWidget *window, const char *name) {
    QCoreApplication::processEvents();
    const QRect frame = window->frameGeometry();
    QImage image = QGuiApplication::primaryScreen()
                       ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    image.save(QString::fromStdString((testing::rendersFolder() / "tray-hint-%1.png").string()).arg(name));
    return image;
}

/// Whether the watcher on the session bus has heard from Qt's tray icon.
bool trayRegistered() {
    std::optional<platform::BusConnection> bus = platform::BusConnection::open(platform::BusKind::session);
    if (!bus) {
        return false;
    }
    const platform::BusMessage calls =
        bus->call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Mock",
                  "GetMethodCalls", "s", "RegisterStatusNotifierItem");
    return calls && sd_bus_message_enter_container(calls.get(), 'a', "(tav)") > 0 &&
           sd_bus_message_at_end(calls.get(), 0) == 0;
}

struct Application {
    explicit Application(AppHarness &h) {
        AppModel &model = h.start();
        windows = std::make_unique<WindowCoordinator>(
            model, WindowCoordinator::Environment{
                       .queue = h.services().queue,
                       .defaults = &h.settings(),
                       .trayAvailable = [this] { return scene && scene->trayPresent(); },
                       .version = "1.1 (2)",
                       .trayIconGeometry = [this] { return scene ? scene->iconGeometry() : QRect(); },
                   });
        scene = std::make_unique<PelimorScene>(model, *windows, trayColors);
    }

    TrayColors trayColors{DesktopFamily::other};
    std::unique_ptr<WindowCoordinator> windows;
    std::unique_ptr<PelimorScene> scene;
};

TEST(TrayHintOnXTest, InARealWindow) {
    if (!inChild()) {
        GTEST_SKIP() << "runs as the child of the tests above";
    }
    const QString which = qEnvironmentVariable(childCase);
    AppHarness h;

    if (which == QLatin1String("surface")) {
        // Something to see around the bubble: a window of one colour over the whole screen.
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, QColor(40, 200, 90));
        backdrop.setPalette(palette);
        backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

        Application app(h);
        X x;
        app.windows->showMenuBarHint();
        QWidget *hint = app.windows->hintWindow();
        ASSERT_NE(hint, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
        QImage image;
        const QPoint inside(10, hint->height() / 2);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            image = shot(hint, "no-compositor");
            return image.pixelColor(inside) == Theme::tooltip.in(hint);
        })) << "the bubble shows, at "
            << qPrintable(image.pixelColor(inside).name());
        for (const QPoint corner : {QPoint(1, 1), QPoint(image.width() - 2, 1), QPoint(1, image.height() - 2),
                                    QPoint(image.width() - 2, image.height() - 2)}) {
            EXPECT_EQ(image.pixelColor(corner), QColor(40, 200, 90))
                << "what lies beneath shows around the bubble, not black: " << corner.x() << "," << corner.y()
                << " is " << qPrintable(image.pixelColor(corner).name());
        }

        // The window the X server shows; the widget's own id may name one Qt has since replaced.
        const xcb_window_t window = static_cast<xcb_window_t>(hint->windowHandle()->winId());
        const std::vector<std::uint32_t> state = x.property(window, "_NET_WM_STATE");
        const auto has = [](const std::vector<std::uint32_t> &atoms, xcb_atom_t atom) {
            return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
        };
        // A window the window manager does not manage is in no taskbar or pager; a managed one must
        // ask to be left out of both.
        EXPECT_TRUE(x.overrideRedirect(window) || (has(state, x.atom("_NET_WM_STATE_SKIP_TASKBAR")) &&
                                                   has(state, x.atom("_NET_WM_STATE_SKIP_PAGER"))))
            << "a taskbar would list the hint";
        const std::vector<std::uint32_t> type = x.property(window, "_NET_WM_WINDOW_TYPE");
        EXPECT_TRUE(has(type, x.atom("_NET_WM_WINDOW_TYPE_TOOLTIP")) ||
                    has(type, x.atom("_NET_WM_WINDOW_TYPE_UTILITY")))
            << "a tooltip's or a tool's window";
        const std::vector<std::uint32_t> hints = x.property(window, "WM_HINTS");
        ASSERT_GE(hints.size(), 2u);
        EXPECT_TRUE((hints[0] & 1u) != 0 && hints[1] == 0) << "it asks for no keyboard focus";

        // With a compositor running, the margins are see-through instead.
        x.claimCompositing();
        app.windows->showMenuBarHint();
        QWidget *composited = app.windows->hintWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(composited));
        EXPECT_EQ(x.depth(static_cast<xcb_window_t>(composited->windowHandle()->winId())), 32)
            << "a window with an alpha channel";
        return;
    }

    const bool listed = which == QLatin1String("listed");
    // A panel along the top takes its strip, and Qt hears of it as a window manager announces it.
    X().setWorkArea(QRect(0, panelHeight, screenWidth, screenHeight - panelHeight));
    // Some X servers and Qt builds leave Qt's free area the whole screen whatever the root window
    // announces; the hint then knows no strip, and what it says is still to be checked.
    const bool stripKnown = QTest::qWaitFor(
        [] { return QGuiApplication::primaryScreen()->availableGeometry().top() == panelHeight; }, 10000);
    if (!stripKnown) {
        std::fprintf(stderr,
                     "note: Qt's free area stayed the whole screen on %s; the hint's place goes unchecked\n",
                     qgetenv("DISPLAY").constData());
    }
    Application app(h);
    app.scene->show();
    // Qt registers its icon with the watcher once the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor(trayRegistered, 20000)) << "Qt's tray icon never registered with the watcher";
    EXPECT_EQ(app.scene->shown(), PelimorScene::Shown::statusNotifierItem);
    EXPECT_TRUE(app.scene->iconGeometry().isEmpty()) << "such a tray tells no place";

    // The first start: the welcome, and Done.
    app.windows->launch();
    h.advance(0.3);
    MainWindowHost *window = app.windows->mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *welcome = window->findChild<OnboardingView *>();
    ASSERT_NE(welcome, nullptr);
    QTest::keyClick(welcome, Qt::Key_Return);

    auto *hint = qobject_cast<MenuBarHintView *>(app.windows->hintWindow());
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
    shot(hint, listed ? "listed" : "unlisted");
    const std::string title = hint->findChild<QLabel *>()->text().toStdString();
    const QRect screen(0, 0, screenWidth, screenHeight);
    if (listed && !stripKnown) {
        EXPECT_EQ(title, "Pelimor lives in your system tray");
        h.advance(8);
    } else if (listed) {
        EXPECT_EQ(title, "Pelimor lives up here");
        EXPECT_EQ(hint->pointer(), MenuBarHintView::Pointer::up);
        EXPECT_EQ(hint->y(), panelHeight + 4) << "hanging under the panel";
        EXPECT_EQ(hint->geometry().right(), screen.right() - 8) << "at its tray end";
        h.advance(8);
    } else {
        EXPECT_EQ(title, "Can't see Pelimor in your system tray?");
        EXPECT_EQ(hint->pointer(), MenuBarHintView::Pointer::none);
        h.advance(14);
    }
    EXPECT_FALSE(app.windows->hintWindow() && app.windows->hintWindow()->isVisible());
}

} // namespace
} // namespace pelimor
