// The application as built, on a real sway: sway runs on its X11 backend inside a private X server,
// so that the test moves a real pointer, with its bar's tray and a tiled terminal. sway floats the
// panel where it likes and, on its default settings, gives the focus to whatever window the pointer
// crosses: the pointer is brought from the tray across the terminal to the panel as a hand brings
// it, and the panel must still be there to be used, and still close when the user goes elsewhere.

#include "PelimorApp/IniSettingsStore.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RendersFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/x11/XConnection.h"
#include "tests/x11/XGrab.h"
#include "tests/x11/XServer.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelimor {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
namespace fs = std::filesystem;

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;
/// Escape on the X server's keyboard map.
constexpr std::uint8_t escapeKeycode = 9;

void pause(std::chrono::milliseconds time) {
    ::poll(nullptr, 0, static_cast<int>(time.count()));
}

/// Waits until `done` holds, at most `timeout`; whether it held.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pause(50ms);
    }
    return true;
}

/// Why sway cannot run here; none when it can.
std::optional<std::string> swayMissing() {
    for (const char *tool : {"sway", "swaymsg", "swaybar", "foot", "Xwayland", "xhost", "dbus-send"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return std::string(tool) + " is not installed";
        }
    }
    // sway refuses to run as root; root starts it as another user.
    if (::geteuid() == 0 &&
        (QStandardPaths::findExecutable("setpriv").isEmpty() || ::getpwnam("nobody") == nullptr)) {
        return "running as root, and setpriv or the user nobody to run sway as is missing";
    }
    return std::nullopt;
}

/// The private X server's pointer and keyboard, and its pixels.
class Hand : pelimor::testing::XConnection {
public:
    void moveTo(const QPoint &at) {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 0);
        xcb_flush(connection_);
        position_ = at;
    }
    /// From where the pointer is to `to` in `steps` moves, as a hand moves it.
    void travel(const QPoint &to, int steps = 12) {
        const QPoint from = position_;
        for (int i = 1; i <= steps; ++i) {
            moveTo(from + (to - from) * i / steps);
            pause(40ms);
        }
    }
    void click() {
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }
    void press(std::uint8_t keycode) {
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }
    QImage grab(const QRect &rect) { return pelimor::testing::grabX(connection_, root_, rect); }

private:
    QPoint position_;
};

void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

/// A window in sway's tree: its content on the screen.
struct SwayWindow {
    long long id = 0;
    QRect content;
    bool focused = false;
};

/// sway on the X11 backend of the test's X server, with a bar at the top whose tray takes the
/// icons, on a session bus of the test's own.
class Sway {
public:
    Sway(const TempFolder &work, const testing::XServer &server, const testing::PrivateBus &bus)
        : runtime_(work.path() / "runtime") {
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        const fs::path config = work.path() / "sway.config";
        // sway's own defaults but for the bar: its tray at the right end, nothing else there.
        TempFolder::write(config, "bar {\n    position top\n}\n"
                                  "output * resolution " +
                                      std::to_string(screenWidth) + "x" + std::to_string(screenHeight) +
                                      "\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
        env.insert("HOME", QString::fromStdString(work.path().string()));
        env.insert("DISPLAY", QString::fromStdString(server.display()));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
        env.insert("WLR_BACKENDS", "x11");
        env.insert("WLR_X11_OUTPUTS", "1");
        env.insert("WLR_RENDERER", "pixman");
        env.remove("WAYLAND_DISPLAY");
        env.remove("SWAYSOCK");
        QStringList command{"sway", "-c", QString::fromStdString(config.string())};
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (::chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                // sway, run as nobody, could not use the folder: the test says sway did not start.
                return;
            }
            for (fs::path up = runtime_.parent_path(); !up.empty() && up != up.root_path();
                 up = up.parent_path()) {
                if (up == fs::temp_directory_path()) {
                    break;
                }
                fs::permissions(up, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
            }
            command = QStringList{"--reuid=" + QString::number(nobody->pw_uid),
                                  "--regid=" + QString::number(nobody->pw_gid), "--clear-groups", "--"} +
                      command;
            process_.setProgram("setpriv");
        } else {
            process_.setProgram(command.takeFirst());
        }
        process_.setArguments(command);
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(QString::fromStdString((work.path() / "sway.log").string()));
        process_.setStandardErrorFile(QString::fromStdString((work.path() / "sway.log").string()),
                                      QIODevice::Append);
        process_.start();
        process_.waitForStarted();
        waitFor(
            [&] {
                for (const auto &entry : fs::directory_iterator(runtime_)) {
                    const std::string name = entry.path().filename().string();
                    if (name.rfind("sway-ipc.", 0) == 0) {
                        socket_ = entry.path().string();
                    } else if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) {
                        wayland_ = name;
                    }
                }
                return !socket_.empty() && !wayland_.empty();
            },
            20s);
    }
    ~Sway() { stop(process_); }

    bool started() const { return !socket_.empty() && !wayland_.empty(); }
    const fs::path &runtime() const { return runtime_; }
    const std::string &socket() const { return socket_; }
    const std::string &wayland() const { return wayland_; }

    /// What `swaymsg` answers, parsed; null when it fails.
    nlohmann::json ask(const QStringList &arguments) {
        QProcess message;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SWAYSOCK", QString::fromStdString(socket_));
        message.setProcessEnvironment(env);
        message.start("swaymsg", QStringList{"-r"} + arguments);
        // Long enough for a busy machine: a tree missed here reads as a window gone.
        if (!message.waitForFinished(30000) || message.exitCode() != 0) {
            return nullptr;
        }
        return nlohmann::json::parse(message.readAllStandardOutput().toStdString(), nullptr, false);
    }

    /// The display of sway's XWayland, as sway gives it to the programs it starts.
    std::optional<QString> xwaylandDisplay() {
        const fs::path file = runtime_ / "xwayland-display";
        ask({"exec", "printenv DISPLAY >" + QString::fromStdString(file.string())});
        std::string display;
        waitFor(
            [&] {
                std::ifstream(file) >> display;
                return !display.empty();
            },
            10s);
        return display.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(display));
    }

    /// Lets the test's user, root, reach sway's XWayland as well as the user sway runs as.
    bool admitToXWayland(const QString &display) {
        if (::geteuid() != 0) {
            return true;
        }
        const passwd *nobody = ::getpwnam("nobody");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        QProcess admit;
        admit.setProcessEnvironment(env);
        admit.start("setpriv", {"--reuid=" + QString::number(nobody->pw_uid),
                                "--regid=" + QString::number(nobody->pw_gid), "--clear-groups", "--", "xhost",
                                "+si:localuser:root"});
        // sway starts XWayland for its first X client, this one, which on a busy machine takes
        // longer than xhost's own work by far.
        return admit.waitForFinished(60000) && admit.exitCode() == 0;
    }

    /// The windows of process `pid` in sway's tree.
    std::vector<SwayWindow> windowsOf(qint64 pid) {
        std::vector<SwayWindow> found;
        const nlohmann::json tree = ask({"-t", "get_tree"});
        std::function<void(const nlohmann::json &)> walk = [&](const nlohmann::json &node) {
            if (!node.is_object()) {
                return;
            }
            if (node.value("pid", 0LL) == pid) {
                const auto &rect = node["rect"];
                const auto &window = node["window_rect"];
                found.push_back({node.value("id", 0LL),
                                 QRect(rect.value("x", 0) + window.value("x", 0),
                                       rect.value("y", 0) + window.value("y", 0), window.value("width", 0),
                                       window.value("height", 0)),
                                 node.value("focused", false)});
            }
            for (const char *children : {"nodes", "floating_nodes"}) {
                if (node.contains(children)) {
                    for (const auto &child : node[children]) {
                        walk(child);
                    }
                }
            }
        };
        walk(tree);
        return found;
    }

private:
    fs::path runtime_;
    std::string socket_;
    std::string wayland_;
    QProcess process_;
};

/// A program started in sway's session, natively or through its XWayland.
class Client {
public:
    Client(const QString &program, const Sway &sway, const testing::PrivateBus &bus,
           const std::vector<std::pair<QString, QString>> &setting = {}, const QStringList &arguments = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(sway.runtime().string()));
        env.insert("WAYLAND_DISPLAY", QString::fromStdString(sway.wayland()));
        env.insert("SWAYSOCK", QString::fromStdString(sway.socket()));
        env.insert("XDG_SESSION_TYPE", "wayland");
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
        env.remove("DISPLAY");
        env.remove("XDG_CURRENT_DESKTOP");
        env.remove("QT_QPA_PLATFORMTHEME");
        for (const auto &[name, value] : setting) {
            env.insert(name, value);
        }
        process_.setProcessEnvironment(env);
        if (program == QLatin1String("foot")) {
            process_.setStandardOutputFile(QProcess::nullDevice());
            process_.setStandardErrorFile(QProcess::nullDevice());
        } else {
            process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        process_.start(program, arguments);
        process_.waitForStarted();
    }
    ~Client() { stop(process_); }
    qint64 pid() const { return process_.processId(); }
    bool running() {
        process_.waitForFinished(1);
        return process_.state() == QProcess::Running;
    }

private:
    QProcess process_;
};

bool busHasName(const testing::PrivateBus &bus, const char *name) {
    QProcess ask;
    ask.start("dbus-send", {"--bus=" + QString::fromStdString(bus.address()), "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.NameHasOwner", QString("string:") + name});
    return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true");
}

/// The lit pixels at the right end of the bar, where sway's bar keeps its tray when no status line
/// fills it; none when it is dark.
std::optional<QRect> litAtTheBarsEnd(Hand &hand, int barHeight) {
    const QRect bar(screenWidth - 120, 0, 120, barHeight);
    const QImage shot = hand.grab(bar);
    QRect lit;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, y)) > 80) {
                lit |= QRect(bar.x() + x, y, 1, 1);
            }
        }
    }
    return lit.isEmpty() ? std::nullopt : std::optional<QRect>(lit);
}

/// The bar's tray icon on the screen: lit pixels at the bar's end that lie within the bar and stay
/// where they are. A window that has just closed can still be drawn over the bar for a moment, in
/// its last frame; its pixels reach in from the left and down to the bar's edge, and a click there
/// would reach no icon.
std::optional<QRect> trayIcon(Hand &hand, int barHeight) {
    const std::optional<QRect> lit = litAtTheBarsEnd(hand, barHeight);
    if (!lit || lit->left() <= screenWidth - 120 || lit->top() == 0 || lit->bottom() >= barHeight - 1) {
        return std::nullopt;
    }
    pause(250ms);
    return litAtTheBarsEnd(hand, barHeight) == lit ? lit : std::nullopt;
}

/// A home whose welcome is done and whose main window stays in the tray at launch.
void settleIntoTheTray(const TempFolder &home) {
    IniSettingsStore preferences(home.path() / ".config" / "studio.marblequiver.pelimor.conf");
    preferences.setBool("onboardingDone", true);
    preferences.setBool("showInDock", false);
}

std::vector<std::pair<QString, QString>> homeIn(const TempFolder &home) {
    const QString root = QString::fromStdString(home.path().string());
    return {{"HOME", root},
            {"XDG_CONFIG_HOME", root + "/.config"},
            {"XDG_DATA_HOME", root + "/.local/share"},
            {"XDG_STATE_HOME", root + "/.local/state"},
            {"XDG_CACHE_HOME", root + "/.cache"},
            {"PELIMOR_HOOK_PORT", QString::number(20000 + ::getpid() % 30000)}};
}

bool isPanel(const SwayWindow &w) {
    return w.content.width() == 340 && w.content.height() > 200;
}

std::optional<SwayWindow> panelOf(Sway &sway, const Client &pelimor) {
    for (const SwayWindow &w : sway.windowsOf(pelimor.pid())) {
        if (isPanel(w)) {
            return w;
        }
    }
    return std::nullopt;
}

TEST(PelimorOnSwayTest, ThePanelIsReachedAcrossAnotherWindowAndClosesWhenTheUserGoesElsewhere) {
    if (const auto missing = swayMissing()) {
        GTEST_SKIP() << *missing;
    }
    TempFolder work;
    fs::permissions(work.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    testing::XServer server(std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24");
    testing::PrivateBus session(platform::BusKind::session, R"(<policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>)");
    // sway's bar reaches the bus as the user sway runs as.
    const std::string busPath = session.address().substr(session.address().find('=') + 1);
    fs::permissions(fs::path(busPath).parent_path(), fs::perms::others_exec, fs::perm_options::add);
    Sway sway(work, server, session);
    if (!sway.started()) {
        GTEST_SKIP() << "sway did not start here (its log: " << (work.path() / "sway.log").string() << ")";
    }
    Hand hand;
    ASSERT_TRUE(waitFor([&] { return busHasName(session, "org.kde.StatusNotifierWatcher"); }, 20s))
        << "sway's bar offers no tray";
    Client terminal("foot", sway, session);
    // The terminal's area once sway has laid it out and left it there.
    QRect terminalArea;
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<SwayWindow> first = sway.windowsOf(terminal.pid());
            pause(300ms);
            const std::vector<SwayWindow> then = sway.windowsOf(terminal.pid());
            if (first.empty() || then.empty() || first.front().content != then.front().content) {
                return false;
            }
            terminalArea = then.front().content;
            return true;
        },
        20s))
        << "no terminal";
    // The bar: black across the screen's middle down to the terminal's frame.
    const QImage middle = hand.grab(QRect(screenWidth / 2, 0, 1, terminalArea.top()));
    int barHeight = 0;
    while (barHeight < middle.height() && qGray(middle.pixel(0, barHeight)) < 8) {
        ++barHeight;
    }
    ASSERT_GT(barHeight, 10) << "no bar above the terminal";

    const std::optional<QString> xwayland = sway.xwaylandDisplay();
    ASSERT_TRUE(xwayland) << "sway names no XWayland display";
    ASSERT_TRUE(sway.admitToXWayland(*xwayland)) << "xhost could not let root reach XWayland";
    const struct {
        const char *name;
        const char *picture;
        std::vector<std::pair<QString, QString>> platform;
    } ways[] = {
        {"natively", "native.png", {{"QT_QPA_PLATFORM", "wayland"}}},
        {"through XWayland", "xwayland.png", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", *xwayland}}},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        // The previous pass's icon leaves the bar once its program is gone; until then a click at
        // the bar's end would reach that one. Its main window, tiled beside the terminal, is gone
        // once sway has given the terminal its whole area back.
        ASSERT_TRUE(waitFor([&] { return !litAtTheBarsEnd(hand, barHeight).has_value(); }, 20s))
            << "an icon was left in the bar";
        QRect terminalNow;
        ASSERT_TRUE(waitFor(
            [&] {
                const std::vector<SwayWindow> shown = sway.windowsOf(terminal.pid());
                terminalNow = shown.empty() ? QRect() : shown.front().content;
                return terminalNow == terminalArea;
            },
            20s))
            << "the terminal did not get its area back: " << terminalNow.x() << "," << terminalNow.y() << " "
            << terminalNow.width() << "x" << terminalNow.height() << " for " << terminalArea.x() << ","
            << terminalArea.y() << " " << terminalArea.width() << "x" << terminalArea.height();
        TempFolder home;
        settleIntoTheTray(home);
        auto setting = homeIn(home);
        setting.insert(setting.end(), way.platform.begin(), way.platform.end());
        Client pelimor(PELIMOR_APP, sway, session, setting);
        std::optional<QRect> icon;
        ASSERT_TRUE(waitFor([&] { return (icon = trayIcon(hand, barHeight)).has_value(); }, 60s))
            << "the icon did not show in the bar";
        // Let the launch settle, so the panel is opened as a user opens it, long after.
        pause(1500ms);

        const auto open = [&]() -> std::optional<SwayWindow> {
            hand.moveTo(icon->center());
            pause(100ms);
            hand.click();
            std::optional<SwayWindow> panel;
            waitFor([&] { return (panel = panelOf(sway, pelimor)).has_value(); }, 20s);
            return panel;
        };
        const auto closesWithin = [&](std::chrono::milliseconds timeout) {
            return waitFor([&] { return !panelOf(sway, pelimor).has_value(); }, timeout);
        };

        // Reached from the icon across the terminal, as a hand goes, then left for the terminal,
        // where the user clicks.
        std::optional<SwayWindow> panel = open();
        if (!panel) {
            hand.grab(QRect(0, 0, screenWidth, screenHeight))
                .save(QString::fromStdString(
                    (testing::rendersFolder() / (std::string("sway-no-panel-") + way.picture)).string()));
            for (const SwayWindow &w : sway.windowsOf(pelimor.pid())) {
                ADD_FAILURE() << "window " << w.content.x() << "," << w.content.y() << " "
                              << w.content.width() << "x" << w.content.height();
            }
            FAIL() << "no panel; icon at " << icon->x() << "," << icon->y() << " " << icon->width() << "x"
                   << icon->height();
        }
        ASSERT_TRUE(terminalArea.contains(panel->content.topLeft())) << "the panel is not over the terminal";
        hand.travel(panel->content.center());
        pause(300ms);
        hand.grab(QRect(0, 0, screenWidth, screenHeight))
            .save(QString::fromStdString(
                (testing::rendersFolder() / (std::string("sway-panel-reached-") + way.picture)).string()));
        panel = panelOf(sway, pelimor);
        if (!panel) {
            ADD_FAILURE() << "the panel closed before the pointer reached it";
            continue;
        }
        EXPECT_TRUE(panel->focused) << "the panel did not have the focus back once the pointer came in";
        hand.travel(QPoint(terminalArea.left() + 40, terminalArea.bottom() - 40), 6);
        hand.click();
        EXPECT_TRUE(closesWithin(10s)) << "a click in the terminal left the panel open";

        // The icon again, and Escape.
        ASSERT_TRUE(open()) << "no panel the second time";
        pause(300ms);
        hand.click();
        EXPECT_TRUE(closesWithin(10s)) << "a second click on the icon left the panel open";
        panel = open();
        ASSERT_TRUE(panel) << "no panel the third time";
        hand.travel(panel->content.center());
        pause(300ms);
        hand.press(escapeKeycode);
        EXPECT_TRUE(closesWithin(10s)) << "Escape left the panel open";

        // Used, closed with the icon, opened again and left for the terminal without a touch: where
        // the X server last saw the pointer, in the panel, means nothing once the pointer has gone to
        // the bar and the terminal, which it never sees.
        panel = open();
        ASSERT_TRUE(panel) << "no panel the fourth time";
        hand.travel(QPoint(panel->content.center().x(), panel->content.top() + 30));
        pause(300ms);
        hand.click();
        pause(300ms);
        hand.travel(icon->center(), 6);
        hand.click();
        EXPECT_TRUE(closesWithin(10s)) << "a click on the icon left the used panel open";
        ASSERT_TRUE(open()) << "no panel after it was used";
        hand.travel(QPoint(terminalArea.left() + 40, terminalArea.bottom() - 40), 6);
        hand.click();
        EXPECT_TRUE(closesWithin(10s)) << "opened again after use, a click in the terminal left it open";

        // A control on the panel, reached the same way: "Open Pelimor" in the footer, 16 in from
        // the left and 11 above the bottom edge.
        panel = open();
        ASSERT_TRUE(panel) << "no panel the sixth time";
        const QRect at = panel->content;
        hand.travel(QPoint(at.left() + 16 + 30, at.bottom() - 11 - 7));
        pause(300ms);
        ASSERT_TRUE(panelOf(sway, pelimor)) << "the panel closed before the pointer reached its button";
        hand.click();
        EXPECT_TRUE(waitFor(
            [&] {
                // sway tiles the main window beside the terminal.
                for (const SwayWindow &w : sway.windowsOf(pelimor.pid())) {
                    if (!isPanel(w)) {
                        return true;
                    }
                }
                return false;
            },
            20s))
            << "the panel's button did not open the main window";
        EXPECT_TRUE(closesWithin(10s)) << "the panel stayed open after its button";
        EXPECT_TRUE(pelimor.running());
    }
}

} // namespace
} // namespace pelimor
