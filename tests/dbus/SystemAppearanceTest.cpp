// The desktop's light or dark choice as the settings portal on a private session bus gives it, the
// style's window colour where the portal has no answer, and the portal's signal when it changes.

#include "Pelimor/SystemAppearance.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

#include <vector>

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

using namespace pelimor;
using pelimor::testing::PrivateBus;

namespace {

constexpr const char *portalName = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *settingsInterface = "org.freedesktop.portal.Settings";

/// Qt keeps its session bus connection for the life of the process, so the whole suite shares one
/// bus and one application; each test sets what the portal's Read answers.
class SystemAppearanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus = std::make_unique<PrivateBus>(platform::BusKind::session);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "system-appearance-test";
        static char *argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    static void TearDownTestSuite() {
        application.reset();
        bus.reset();
    }

    void SetUp() override {
        if (!portal) {
            portal = bus->startMock(portalName, portalPath, settingsInterface);
        }
        setWindowColour(Qt::white);
    }

    /// The portal's Read answers with the Python expression `value` for the colour scheme, and
    /// with the portal's own error for any other key.
    static void portalAnswers(const std::string &value) {
        bus->addMethod(portalName, portalPath, settingsInterface, "Read", "ss", "v",
                       "if args[0] != 'org.freedesktop.appearance' or args[1] != 'color-scheme':\n"
                       "    raise dbus.exceptions.DBusException('no such setting', "
                       "name='org.freedesktop.portal.Error.NotFound')\n"
                       "ret = " +
                           value);
    }

    /// The portal sends SettingChanged(`nameSpace`, `key`, a variant holding the uint32 `value`).
    static void portalSignals(const char *nameSpace, const char *key, std::uint32_t value) {
        platform::BusConnection own = bus->connect();
        ASSERT_TRUE(own.call(portalName, portalPath, "org.freedesktop.DBus.Mock", "EmitSignal", "sssav",
                             settingsInterface, "SettingChanged", "ssv", 3, "s", nameSpace, "s", key, "v",
                             "u", value))
            << own.lastError();
    }

    /// Runs the application's event loop until `count` changes have come or the time is up.
    static bool heard(const std::vector<std::optional<ColorScheme>> &changes, std::size_t count) {
        return pelimor::testing::eventually([&] {
            QCoreApplication::processEvents();
            return changes.size() >= count;
        });
    }

    static void stopPortal() {
        bus->stopMock(portal);
        portal = 0;
    }

    static void setWindowColour(const QColor &colour) {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::Window, colour);
        QGuiApplication::setPalette(palette);
    }

    static inline std::unique_ptr<PrivateBus> bus;
    static inline std::unique_ptr<QGuiApplication> application;
    static inline pid_t portal = 0;
};

TEST_F(SystemAppearanceTest, ThePortalsColourSchemeValuesMapToTheirSchemes) {
    struct Case {
        const char *answer;
        std::optional<ColorScheme> scheme;
    };
    const Case cases[] = {
        {"dbus.UInt32(0)", std::nullopt}, // no preference
        {"dbus.UInt32(1)", ColorScheme::dark},
        {"dbus.UInt32(2)", ColorScheme::light},
        {"dbus.UInt32(3)", std::nullopt},
        {"dbus.UInt32(4294967295)", std::nullopt},
        // Older portals wrap the value in a second variant.
        {"dbus.UInt32(1, variant_level=2)", ColorScheme::dark},
        {"dbus.UInt32(2, variant_level=2)", ColorScheme::light},
        // Anything but a uint32 is not the setting, however Qt would convert it.
        {"dbus.String('1')", std::nullopt},
        {"dbus.Boolean(True)", std::nullopt},
        {"dbus.Int32(1)", std::nullopt},
        {"dbus.Double(2.0)", std::nullopt},
        {"dbus.Array([dbus.UInt32(1)], signature='u')", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        portalAnswers(c.answer);
        EXPECT_EQ(SystemAppearance::portalScheme(), c.scheme);
    }
}

TEST_F(SystemAppearanceTest, ThePortalDecidesOverTheWindowColourOnlyWhenItHasAPreference) {
    struct Case {
        const char *answer;
        QColor window;
        ColorScheme current;
    };
    const Case cases[] = {
        {"dbus.UInt32(1)", Qt::white, ColorScheme::dark},
        {"dbus.UInt32(2)", QColor(30, 30, 30), ColorScheme::light},
        {"dbus.UInt32(0)", QColor(30, 30, 30), ColorScheme::dark},
        {"dbus.UInt32(0)", QColor(240, 240, 240), ColorScheme::light},
        {"dbus.String('dark')", QColor(240, 240, 240), ColorScheme::light},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + c.window.name().toStdString());
        portalAnswers(c.answer);
        setWindowColour(c.window);
        EXPECT_EQ(SystemAppearance::current(), c.current);
        EXPECT_EQ(SystemAppearance::resolve(Appearance::system), c.current);
        EXPECT_EQ(SystemAppearance::resolve(Appearance::light), ColorScheme::light) << "a fixed choice";
        EXPECT_EQ(SystemAppearance::resolve(Appearance::dark), ColorScheme::dark) << "a fixed choice";
    }
}

TEST_F(SystemAppearanceTest, APortalThatFailsOrIsNotThereLeavesItToTheWindowColour) {
    // The portal is there but has no such setting.
    bus->addMethod(portalName, portalPath, settingsInterface, "Read", "ss", "v",
                   "raise dbus.exceptions.DBusException('no such setting', "
                   "name='org.freedesktop.portal.Error.NotFound')");
    EXPECT_EQ(SystemAppearance::portalScheme(), std::nullopt);
    setWindowColour(QColor(20, 20, 20));
    EXPECT_EQ(SystemAppearance::current(), ColorScheme::dark);

    stopPortal();
    EXPECT_EQ(SystemAppearance::portalScheme(), std::nullopt);
    EXPECT_EQ(SystemAppearance::current(), ColorScheme::dark);
    setWindowColour(Qt::white);
    EXPECT_EQ(SystemAppearance::current(), ColorScheme::light);
}

TEST_F(SystemAppearanceTest, TheWatchFollowsThePortalsColourSchemeSignal) {
    std::vector<std::optional<ColorScheme>> changes;
    SystemAppearanceWatch watch([&](std::optional<ColorScheme> scheme) { changes.push_back(scheme); });

    portalSignals("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(heard(changes, 1));
    EXPECT_EQ(changes.back(), ColorScheme::dark);

    // Other settings of the portal are passed over; the change after them is the next one heard.
    portalSignals("org.freedesktop.appearance", "accent-color", 2);
    portalSignals("org.gnome.desktop.interface", "color-scheme", 2);
    portalSignals("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(heard(changes, 2));
    EXPECT_EQ(changes.back(), ColorScheme::light);

    // The user takes the preference back: no scheme, and what to do then is the listener's choice.
    portalSignals("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(heard(changes, 3));
    EXPECT_EQ(changes.back(), std::nullopt);
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(SystemAppearanceTest, AWatchGoneHearsNothingMore) {
    std::vector<std::optional<ColorScheme>> changes;
    {
        SystemAppearanceWatch watch([&](std::optional<ColorScheme> scheme) { changes.push_back(scheme); });
        portalSignals("org.freedesktop.appearance", "color-scheme", 1);
        ASSERT_TRUE(heard(changes, 1));
    }
    std::vector<std::optional<ColorScheme>> later;
    SystemAppearanceWatch other([&](std::optional<ColorScheme> scheme) { later.push_back(scheme); });
    portalSignals("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(heard(later, 1));
    EXPECT_EQ(changes.size(), 1u);
}

} // namespace
