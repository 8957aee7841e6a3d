#include "platform/dbus/BusNames.h"

#include <gtest/gtest.h>

namespace pelimor::platform {
namespace {

// The bus matches rules as written: a rule without its sender would let any client fake a notice,
// and a misspelt key matches nothing at all.
TEST(BusNamesTest, MatchRulesNameTheSenderAndReadAsTheBusExpects) {
    const struct {
        std::string rule;
        const char *expected;
    } cases[] = {
        {propertiesChangedMatch(logind::name, logind::path, logind::manager),
         "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
         "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
         "arg0='org.freedesktop.login1.Manager'"},
        {propertiesChangedMatch(upower::name, upower::path, upower::interface),
         "type='signal',sender='org.freedesktop.UPower',path='/org/freedesktop/UPower',"
         "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.freedesktop."
         "UPower'"},
        {signalMatch(logind::name, logind::path, logind::manager, "PrepareForSleep"),
         "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
         "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'"},
        {nameOwnerChangedMatch(logind::name),
         "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
         "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.login1'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.rule, c.expected);
    }
}

} // namespace
} // namespace pelimor::platform
