#include "PelimorCore/Pelimor.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace pelimor;

TEST(Pelimor, HookPortTable) {
    struct Case {
        std::optional<std::string_view> value;
        std::uint16_t port;
    };
    const Case cases[] = {
        {std::nullopt, 47823}, {"", 47823},      {"80", 47823},   {"1023", 47823}, {"abc", 47823},
        {"5000x", 47823},      {"70000", 47823}, {" 5000", 47823}, {"5000 ", 47823}, {"+", 47823},
        {"++5000", 47823},     {"-5000", 47823}, {"99999999999999999999999", 47823},
        {"1024", 1024},        {"+5000", 5000},  {"65535", 65535}, {"0065535", 65535},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value.value_or("<unset>")));
        EXPECT_EQ(Pelimor::hookPort(c.value), c.port);
    }
}

TEST(Pelimor, HookPortIsReadOncePerProcess) {
    setenv("PELIMOR_HOOK_PORT", "5001", 1);
    const auto first = Pelimor::hookPort();
    setenv("PELIMOR_HOOK_PORT", "6001", 1);
    EXPECT_EQ(Pelimor::hookPort(), first);
    unsetenv("PELIMOR_HOOK_PORT");
    EXPECT_EQ(Pelimor::hookPort(), first);
}

TEST(Pelimor, HookURLAndConstants) {
    const std::string url = Pelimor::hookURL(AgentKind::continueCLI);
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(Pelimor::hookPort()) + "/hook/continue");
    EXPECT_EQ(Pelimor::bundleID, HelperConfig::wakeEventID);
    EXPECT_EQ(HelperConfig::heartbeatTimeout, 30);
    EXPECT_FALSE(Pelimor::realHomeDirectory().empty());
}
