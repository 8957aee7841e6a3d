/*
 * Checks that OtherKeepAwakeScanner reports another process's logind sleep lock, and not this
 * process's own, once the lock has lasted the given span. A mock logind on a private system bus
 * gets an extra AddRow method, so the test can put rows with chosen pids into the list that
 * ListInhibitors returns.
 */
#include "PelimorCore/OtherKeepAwake.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelimor;
using pelimor::testing::PrivateBus;
using platform::BusKind;

namespace {

TEST(OtherKeepAwakeScannerTest, AnotherProcesssLockFromLogindIsListedOnce) {
    PrivateBus bus(BusKind::system);
    bus.startTemplate("logind", "org.freedesktop.login1");
    // The template records every lock under one made-up process; this puts rows of chosen processes
    // into the same list that ListInhibitors reads.
    bus.addMethod("org.freedesktop.login1", "/org/freedesktop/login1", "org.example.Test", "AddRow", "ssssuu",
                  "", "globals().setdefault('inhibitors', []).append(tuple(args))");
    // The Pelimor row carries this process's pid, the same pid the scanner is given, so that row
    // must never be reported.
    const auto own = static_cast<std::uint32_t>(getpid());
    auto connection = bus.connect();
    for (const auto &[who, pid] : {std::pair{"Some Player", 4242u}, std::pair{"Pelimor", own}}) {
        ASSERT_TRUE(connection.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.example.Test",
                                    "AddRow", "ssssuu", "sleep:idle", who, "Playing", "block", 1000u, pid))
            << connection.lastError();
    }

    platform::SystemInhibitorListing listing;
    OtherKeepAwakeScanner scanner(listing, getpid());
    const auto appName = [](std::int32_t pid) -> std::optional<std::string> {
        return pid == 4242 ? std::optional<std::string>("Some Player")
                           : std::optional<std::string>("Pelimor");
    };
    const Date firstSeen = Date::fromSince1970(1'800'000'000);
    // At firstSeen nothing is reported yet. At firstSeen+300, with a span of 300, the 4242 lock
    // appears with firstSeen as its start. At +600 the same single entry comes back, not a
    // duplicate.
    EXPECT_TRUE(scanner.scan(firstSeen, 300, appName).empty());
    const std::vector<OtherKeepAwake> expected = {{4242, "Some Player", firstSeen, std::nullopt}};
    EXPECT_EQ(scanner.scan(firstSeen + 300, 300, appName), expected);
    EXPECT_EQ(scanner.scan(firstSeen + 600, 300, appName), expected);
}

} // namespace
