// The application as built, started as a user would start it: its menu dump, and its window on a
// private X server.

#include "platform/dbus/BusConnection.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RendersFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/x11/XGrab.h"
#include "tests/x11/XServer.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace pelimor {
namespace {

using pelimor::testing::TempFolder;

/// A home of its own for one run: settings, logs and autostart entries land in the temporary folder.
QProcessEnvironment freshHome(const TempFolder &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home.path().string());
    env.insert("HOME", root);
    env.insert("XDG_CONFIG_HOME", root + "/.config");
    env.insert("XDG_DATA_HOME", root + "/.local/share");
    env.insert("XDG_STATE_HOME", root + "/.local/state");
    env.insert("XDG_CACHE_HOME", root + "/.cache");
    return env;
}

// Runs the menu dump with no display and no reachable session bus, then compares the written file
// with the exact expected text.
TEST(PelimorProgramTest, DumpMenuWritesTheApplicationMenuAndEnds) {
    TempFolder home;
    QProcessEnvironment env = freshHome(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // No session bus: the dump needs none and must not reach the developer's.
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               "unix:path=" + QString::fromStdString((home.path() / "no-bus").string()));
    // The output file sits inside the temporary home, so it is removed with the folder and cannot
    // collide with another run.
    const QString out = QString::fromStdString((home.path() / "menu.txt").string());
    QProcess pelimor;
    pelimor.setProcessEnvironment(env);
    pelimor.start(PELIMOR_APP, {"--dump-menu", out});
    // A run that does not end within 60 seconds fails here, and whatever it printed to standard
    // error is shown with the failure.
    ASSERT_TRUE(pelimor.waitForFinished(60000)) << pelimor.readAllStandardError().toStdString();
    EXPECT_EQ(pelimor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pelimor.exitCode(), 0) << pelimor.readAllStandardError().toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // This build has no update feed, so there is no update command.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "Settings…  [cmd-,]\n---\nQuit Pelimor  [cmd-q]");
    // Only the one expected configuration file under XDG_CONFIG_HOME is checked; the dump must
    // leave the fresh home without it.
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config" / "studio.marblequiver.pelimor.conf"))
        << "a render run writes no preferences";
}

// Each argument list runs as its own process with the same environment. The third list shows that
// --help still wins when it comes after --render-previews and its value.
TEST(PelimorProgramTest, HelpAndVersionPrintAndEndWithoutAnInterfaceOrAHandOver) {
    TempFolder home;
    QProcessEnvironment env = freshHome(home);
    // Neither a display nor a session bus: any attempt to start the interface or reach a running
    // copy would fail or hang.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // Naming xcb explicitly, with DISPLAY and WAYLAND_DISPLAY removed, means any attempt to open a
    // window would fail rather than fall back to another platform.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               "unix:path=" + QString::fromStdString((home.path() / "no-bus").string()));
    for (const QStringList &arguments :
         {QStringList{"--version"}, QStringList{"--help"}, QStringList{"--render-previews", "x", "--help"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess pelimor;
        pelimor.setProcessEnvironment(env);
        pelimor.start(PELIMOR_APP, arguments);
        ASSERT_TRUE(pelimor.waitForFinished(30000));
        EXPECT_EQ(pelimor.exitCode(), 0);
        const QString out = QString::fromUtf8(pelimor.readAllStandardOutput());
        // Both modes must print only to standard output; an empty standard error is part of what
        // passes.
        EXPECT_EQ(QString::fromUtf8(pelimor.readAllStandardError()), "");
        if (arguments.contains("--version")) {
            // PELIMOR_VERSION is joined to the surrounding literals at compile time, so a version
            // of 1.2 would expect exactly "pelimor 1.2\n".
            EXPECT_EQ(out, "pelimor " PELIMOR_VERSION "\n");
        } else {
            EXPECT_TRUE(out.startsWith("Usage: pelimor")) << out.toStdString();
            EXPECT_TRUE(out.contains("pelimor-hook --check")) << out.toStdString();
        }
    }
    // The value "x" given to --render-previews would name an output here; its absence shows the
    // render never began.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "x")) << "nothing rendered";
}

// The same environment object is reused across both iterations, so each iteration sets or clears
// QT_QPA_PLATFORM itself.
TEST(PelimorProgramTest, WithoutADisplayItSaysSoAndEndsWithoutACore) {
    TempFolder home;
    QProcessEnvironment env = freshHome(home);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               "unix:path=" + QString::fromStdString((home.path() / "no-bus").string()));
    // Asked for X11 by name, and left to Qt's own choice.
    for (const std::optional<QString> &platform : {std::optional<QString>("xcb"), std::optional<QString>()}) {
        // value_or supplies a readable label for the trace when the platform is left unset.
        SCOPED_TRACE(platform.value_or("<unset>").toStdString());
        if (platform) {
            env.insert("QT_QPA_PLATFORM", *platform);
        } else {
            // Without this removal, the "xcb" inserted by the first iteration would carry into the
            // second, and the unset case would never be tested.
            env.remove("QT_QPA_PLATFORM");
        }
        QProcess pelimor;
        pelimor.setProcessEnvironment(env);
        pelimor.start(PELIMOR_APP, {});
        ASSERT_TRUE(pelimor.waitForFinished(30000));
        // NormalExit separates a deliberate exit from a crash or abort. Exit code 1, checked next,
        // marks the missing display.
        EXPECT_EQ(pelimor.exitStatus(), QProcess::NormalExit) << "it crashed or aborted";
        EXPECT_EQ(pelimor.exitCode(), 1);
        EXPECT_EQ(
            QString::fromUtf8(pelimor.readAllStandardError()),
            "pelimor: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so there is nowhere "
            "to show the tray icon.\nStart Pelimor from your desktop session, or set "
            "QT_QPA_PLATFORM=offscreen to run it without windows or tray icon.\n");
        EXPECT_EQ(pelimor.readAllStandardOutput(), "");
    }
}

TEST(PelimorProgramTest, RefusesArgumentsItDoesNotKnowWithTheUsage) {
    TempFolder home;
    QProcessEnvironment env = freshHome(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               "unix:path=" + QString::fromStdString((home.path() / "no-bus").string()));
    // Each case pairs the arguments with the problem text expected after "pelimor: ". The second
    // case gives a valid --dump-menu before the unknown -x, so it checks that the whole command
    // line is refused before anything runs.
    const std::pair<QStringList, QString> cases[] = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--dump-menu", (home.path() / "m.txt").c_str(), "-x"}, "unknown option \"-x\""},
        {{"--dump-menu"}, "option \"--dump-menu\" needs a value"},
        {{"menu.txt"}, "unexpected argument \"menu.txt\""},
    };
    for (const auto &[arguments, problem] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess pelimor;
        pelimor.setProcessEnvironment(env);
        pelimor.start(PELIMOR_APP, arguments);
        ASSERT_TRUE(pelimor.waitForFinished(30000));
        EXPECT_EQ(pelimor.exitStatus(), QProcess::NormalExit);
        // Exit code 2 marks a usage error, distinct from the 1 used when no display is found.
        EXPECT_EQ(pelimor.exitCode(), 2);
        const QString err = QString::fromUtf8(pelimor.readAllStandardError());
        // The problem line, a blank line and then the usage text must come in that order at the
        // start of standard error.
        EXPECT_TRUE(err.startsWith("pelimor: " + problem + "\n\nUsage: pelimor")) << err.toStdString();
        EXPECT_EQ(pelimor.readAllStandardOutput(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / "m.txt")) << "nothing ran";
}

// The build folder is shown to the application at a place of its own, outside any temporary folder:
// a copy started from under /tmp is taken for a temporary copy and leaves agents' hooks alone, so a
// checkout under /tmp would otherwise test that rule instead.
TEST(PelimorProgramTest, FromTheBuildFolderItConnectsAgentsToTheToolBuiltBesideIt) {
    testing::PrivateBus session(platform::BusKind::session);
    TempFolder home;
    // The application takes its home from the password database, so the test looks up user 0's
    // home, for example /root, as the place the application will see.
    const passwd *root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    // Where the build folder appears to the application: inside the home folder it is given.
    const std::filesystem::path seenBuild = std::filesystem::path(root->pw_dir) / "pelimor-build";
    // This empty folder becomes the mount point for the build folder once the temporary home is
    // bind-mounted over user 0's home.
    std::filesystem::create_directories(home.path() / "pelimor-build");
    // The application's path is rebased from the real build folder onto the seen one. With a build
    // folder of /src/build and an application at /src/build/bin/pelimor, this gives
    // /root/pelimor-build/bin/pelimor.
    const std::filesystem::path app =
        seenBuild / std::filesystem::path(PELIMOR_APP).lexically_relative(PELIMOR_BINARY_DIR);
    ASSERT_FALSE(app.string().starts_with("/tmp/")) << app;
    // Claude Code's hooks as a copy of the application that has since been removed left them.
    const std::filesystem::path settings = home.path() / ".claude" / "settings.json";
    // The hook points at a program inside a folder that was never created, as though the copy that
    // wrote it had since been removed.
    const std::string gone = (home.path() / "removed/libexec/pelimor/pelimor-hook").string();
    // The existing settings hold an unrelated "model" key and a Stop hook that runs the removed
    // copy's tool in single quotes. Both are checked after the run.
    TempFolder::write(settings, R"({"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command",
        "command": "')" + gone + R"(' claude"}]}]}})");

    QProcessEnvironment env = freshHome(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(session.address()));
    // The hook port is chosen freshly for each run; a port of 0 means no free loopback port was
    // found.
    const std::uint16_t port = testing::freeLoopbackPort();
    ASSERT_NE(port, 0);
    env.insert("PELIMOR_HOOK_PORT", QString::number(port));
    // The application finds agents in the home folder the password database names, whatever HOME
    // says: in a mount namespace of its own, the temporary folder takes that place, with the build
    // folder inside it.
    const QString inNamespace =
        QStringLiteral(R"sh(home=$(getent passwd 0 | cut -d: -f6) && mount --bind "$1" "$home" && )sh"
                       R"sh(mount --bind "$2" "$home/pelimor-build" && exec "$3")sh");
    // A trial unshare that only runs true shows whether user and mount namespaces are allowed
    // here; the test is skipped rather than failed when they are not.
    QProcess probe;
    probe.start("unshare", {"--user", "--map-root-user", "--mount", "--propagation", "private", "true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
        GTEST_SKIP() << "no user and mount namespaces here to give the application a home of its own";
    }
    QProcess pelimor;
    pelimor.setProcessEnvironment(env);
    // The application's standard error goes straight to the test's own output, so its messages
    // appear in the log as they happen.
    pelimor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The "sh" after the script fills $0, so the three paths that follow become $1, $2 and $3.
    pelimor.start("unshare", {"--user", "--map-root-user", "--mount", "--propagation", "private", "sh", "-c",
                              inNamespace, "sh", QString::fromStdString(home.path().string()),
                              PELIMOR_BINARY_DIR, QString::fromStdString(app.string())});
    ASSERT_TRUE(pelimor.waitForStarted());

    // The tool is expected beside the application in the seen build folder, the path the
    // application itself would compute.
    const std::string tool = (seenBuild / "libexec/pelimor/pelimor-hook").string();
    // A settings file that cannot be opened reads as empty, so the loop simply keeps waiting.
    const auto readSettings = [&] {
        QFile file(QString::fromStdString(settings.string()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    std::string written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polling stops when the tool's path appears, when 60 seconds pass, or when the application
    // ends early. Waiting on waitForFinished for 200 milliseconds serves as the pause between
    // reads.
    while ((written = readSettings()).find(tool) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && pelimor.state() == QProcess::Running) {
        pelimor.waitForFinished(200);
    }
    pelimor.terminate();
    pelimor.waitForFinished(10000);

    // The tool must appear single-quoted and followed by the claude argument, the same form as the
    // stale hook it replaces.
    EXPECT_NE(written.find("'" + tool + "' claude"), std::string::npos)
        << "the hooks were not written for the build's tool:\n"
        << written;
    EXPECT_EQ(written.find(gone), std::string::npos);
    EXPECT_NE(written.find("\"SessionStart\""), std::string::npos) << "every event hooked";
    EXPECT_NE(written.find("\"opus\""), std::string::npos) << "the user's own settings kept";
}

// Both --render-favicon and --render-app-icon are given. The output folder, with its parent, does
// not exist beforehand, so the mode has to create it.
TEST(PelimorProgramTest, AppIconModeWritesEveryIconAndEnds) {
    TempFolder home;
    QProcessEnvironment env = freshHome(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               "unix:path=" + QString::fromStdString((home.path() / "no-bus").string()));
    const std::filesystem::path folder = home.path() / "icons" / "new";
    QProcess pelimor;
    pelimor.setProcessEnvironment(env);
    pelimor.start(PELIMOR_APP, {"--render-favicon", "ignored", "--render-app-icon",
                                QString::fromStdString(folder.string())});
    ASSERT_TRUE(pelimor.waitForFinished(60000));
    EXPECT_EQ(pelimor.exitCode(), 0) << pelimor.readAllStandardError().toStdString();
    // The @2x variant of 512 by 512 doubles to 1024 pixels on each side.
    EXPECT_EQ(QImage(QString::fromStdString((folder / "icon_512x512@2x.png").string())).size(),
              QSize(1024, 1024));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "icon_16x16.png").string())).size(), QSize(16, 16));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "ignored")) << "the application icon mode comes first";
}

/// The X server's view: waits for top-level windows to be mapped and copies their pixels.
class XClient {
public:
    // With a null display name, xcb_connect reads DISPLAY from the test process's own environment;
    // a failed connection ends construction with an exception.
    XClient() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            throw std::runtime_error("cannot reach the X server");
        }
        // Only the first screen's root is used.
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Substructure notification on the root window delivers a MapNotify event for each
        // top-level window that is mapped.
        xcb_change_window_attributes(connection_, screen_->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~XClient() { xcb_disconnect(connection_); }

    /// The first window mapped whose name is `name`, waiting up to `timeout` for it.
    std::optional<xcb_window_t> waitForWindow(const std::string &name, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                // Masking with 0x7f clears the bit X sets on events sent by another client, so
                // those are matched as map notifications too.
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window =
                    mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
                // The window id has already been copied out, so the event can be freed before
                // title makes its round trip to the server.
                std::free(event);
                if (mapped && title(window) == name) {
                    return window;
                }
            }
            // Once the queue is empty, the wait blocks on the connection's socket until more data
            // arrives or the deadline passes. The remaining time is clamped at zero so poll never
            // receives a negative timeout.
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        }
        return std::nullopt;
    }

    std::string title(xcb_window_t window) {
        // Reads WM_NAME of any type, at most 256 four-byte units, which is 1024 bytes; a longer
        // title would be cut short and fail to match.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        // A failed request, such as one for a window already destroyed, yields an empty title.
        if (!reply) {
            return {};
        }
        std::string text(static_cast<const char *>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text;
    }

    /// The window's pixels as they are now.
    QImage grab(xcb_window_t window) {
        auto *geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) {
            return {};
        }
        // The rectangle starts at the window's own origin and covers its full width and height.
        const QRect whole(0, 0, geometry->width, geometry->height);
        std::free(geometry);
        return pelimor::testing::grabX(connection_, window, whole);
    }

    /// Waits for X events for up to `timeout`; the window's content is drawn meanwhile.
    void pump(std::chrono::milliseconds timeout) {
        // This waits once, up to the timeout, for activity on the socket, then drains and discards
        // every queued event.
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(timeout.count()));
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
    }

private:
    xcb_connection_t *connection_;
    xcb_screen_t *screen_;
};

// Every seventh pixel is sampled in both directions, stopping at three distinct colours. A null
// image, or one with only one or two colours, such as a blank window or a plain background with
// one colour on it, counts as not drawn.
bool drawn(const QImage &image) {
    if (image.isNull()) {
        return false;
    }
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 7) {
        for (int x = 0; x < image.width() && colours.size() < 3; x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size() >= 3;
}

TEST(PelimorProgramTest, OnADesktopWithoutATrayTheMainWindowAppears) {
    // A private X server with one 1280 by 1024 screen at 24-bit depth; the XClient below is
    // created only after it exists.
    testing::XServer server("1280x1024x24");
    testing::PrivateBus session(platform::BusKind::session);
    TempFolder home;
    XClient x;
    QProcessEnvironment env = freshHome(home);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString::fromStdString(server.display()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(session.address()));

    QProcess pelimor;
    pelimor.setProcessEnvironment(env);
    pelimor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pelimor.start(PELIMOR_APP, {});
    ASSERT_TRUE(pelimor.waitForStarted());
    // The main window is recognised only by its WM_NAME being exactly "Pelimor".
    const std::optional<xcb_window_t> window = x.waitForWindow("Pelimor", std::chrono::seconds(60));
    ASSERT_TRUE(window) << "no main window was mapped";

    QImage shot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The window is grabbed again after each 200-millisecond pump until it shows at least three
    // colours or 20 seconds pass.
    while (!drawn(shot = x.grab(*window)) && std::chrono::steady_clock::now() < deadline) {
        x.pump(std::chrono::milliseconds(200));
    }
    // The shot is saved even when the check below fails, so a blank or wrong window can be
    // inspected afterwards.
    shot.save(QString::fromStdString((testing::rendersFolder() / "pelimor-window.png").string()));
    EXPECT_TRUE(drawn(shot)) << "the window stayed blank";
    // The content area opens at 940 × 760; a menu bar drawn inside the window comes on top.
    EXPECT_EQ(shot.width(), 940);
    EXPECT_GE(shot.height(), 760);

    // A second launch hands over to the running copy and ends.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(PELIMOR_APP, {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    // The hand-over must leave the first copy running.
    EXPECT_EQ(pelimor.state(), QProcess::Running);

    // The first copy is asked to end and given up to 10 seconds.
    pelimor.terminate();
    pelimor.waitForFinished(10000);
}

} // namespace
} // namespace pelimor
