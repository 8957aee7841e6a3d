#include "PelimorCore/Pelimor.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace pelimor;

TEST(Pelimor, HookPortTable) {
    // Unset or empty is the default; anything else must be a port a user's program can listen on,
    // and a value that is not one gives no port at all rather than the default.
    struct Case {
        std::optional<std::string_view> value;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {std::nullopt, 47823},
        {"", 47823},
        {"80", std::nullopt},
        {"1023", std::nullopt},
        {"0", std::nullopt},
        {"abc", std::nullopt},
        {"5000x", std::nullopt},
        {"70000", std::nullopt},
        {"65536", std::nullopt},
        {" 5000", std::nullopt},
        {"5000 ", std::nullopt},
        {"+", std::nullopt},
        {"++5000", std::nullopt},
        {"-5000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"1024", 1024},
        {"+5000", 5000},
        {"65535", 65535},
        {"0065535", 65535},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value.value_or("<unset>")));
        EXPECT_EQ(Pelimor::hookPort(c.value), c.port);
    }
}

TEST(Pelimor, HookPortProblemNamesTheValueSafely) {
    EXPECT_EQ(Pelimor::hookPortProblem("abc"),
              "PELIMOR_HOOK_PORT is \"abc\", which is not a port from 1024 to 65535");
    EXPECT_EQ(Pelimor::hookPortProblem("80"),
              "PELIMOR_HOOK_PORT is \"80\", which is not a port from 1024 to 65535");
    // Nothing of the value can move a terminal's cursor or break the banner's line.
    EXPECT_EQ(Pelimor::hookPortProblem("1\x1b[2J\n\xc3\xa9"),
              "PELIMOR_HOOK_PORT is \"1?[2J???\", which is not a port from 1024 to 65535");
    EXPECT_EQ(Pelimor::hookPortProblem(std::string(100, '9')),
              "PELIMOR_HOOK_PORT is \"" + std::string(32, '9') +
                  "…\", which is not a port from 1024 to 65535");
}

TEST(Pelimor, HookPortIsReadOncePerProcess) {
    setenv("PELIMOR_HOOK_PORT", "5001", 1);
    const auto first = Pelimor::hookPort();
    const auto problem = Pelimor::hookPortProblem();
    setenv("PELIMOR_HOOK_PORT", "abc", 1);
    EXPECT_EQ(Pelimor::hookPort(), first);
    EXPECT_EQ(Pelimor::hookPortProblem(), problem);
    unsetenv("PELIMOR_HOOK_PORT");
    EXPECT_EQ(Pelimor::hookPort(), first);
    // Either the port or the words about it, never both.
    EXPECT_NE(first.has_value(), problem.has_value());
}

TEST(Pelimor, HookURLAndConstants) {
    EXPECT_EQ(Pelimor::hookURL(AgentKind::continueCLI, 47823), "http://127.0.0.1:47823/hook/continue");
    EXPECT_EQ(Pelimor::bundleID, HelperConfig::wakeEventID);
    EXPECT_EQ(HelperConfig::heartbeatTimeout, 30);
    EXPECT_FALSE(Pelimor::realHomeDirectory().empty());
}
