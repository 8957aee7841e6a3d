/*
 * Tests OtherKeepAwakeScanner, which reads logind inhibitor locks and reports the locks of other
 * named processes once they are at least a minimum age. The scanner remembers across calls when it
 * first saw each lock. So each test scans repeatedly at offsets from one start time and changes
 * the fake listing in between; a null listing stands for a failed read.
 */
#include "PelimorCore/OtherKeepAwake.h"

#include <gtest/gtest.h>

using namespace pelimor;
using platform::LogindInhibitor;

namespace {

constexpr std::int32_t ownPID = 500;
const Date start = Date::fromSince1970(1'800'000'000);

struct FakeListing : platform::InhibitorListing {
    // A null value makes listInhibitors report failure; the default is an empty list.
    std::optional<std::vector<LogindInhibitor>> inhibitors = std::vector<LogindInhibitor>{};
    std::optional<std::vector<LogindInhibitor>> listInhibitors() override { return inhibitors; }
};

// Fields follow logind's what, who, why, mode, uid and pid, so callers vary only the lock type,
// reason and mode.
LogindInhibitor lock(std::uint32_t pid, std::string what = "sleep", std::string why = "busy",
                     std::string mode = "block") {
    return {std::move(what), "someone", std::move(why), std::move(mode), 1000, pid};
}

// Name lookup handed to the scanner; pids 40 and 60 have no name here.
std::optional<std::string> names(std::int32_t pid) {
    switch (pid) {
    case 10:
        return "Player";
    case 20:
        return "Claude";
    case 30:
        return "Claude Helper";
    case ownPID:
        return "Pelimor";
    default:
        return std::nullopt;
    }
}

class OtherKeepAwakeScannerTest : public ::testing::Test {
protected:
    std::vector<OtherKeepAwake> scanAt(TimeInterval offset, TimeInterval minimumAge = 300) {
        return scanner.scan(start + offset, minimumAge, names);
    }

    FakeListing listing;
    OtherKeepAwakeScanner scanner{listing, ownPID};
};

TEST_F(OtherKeepAwakeScannerTest, ALockCountsFromWhenItWasFirstSeen) {
    listing.inhibitors = std::vector{lock(10)};
    EXPECT_TRUE(scanAt(0).empty());
    // At 299 s the lock is under the 300 s minimum. At 300 s it is listed, with since set to the
    // first sighting.
    EXPECT_TRUE(scanAt(299).empty());
    const auto listed = scanAt(300);
    EXPECT_EQ(listed, (std::vector<OtherKeepAwake>{{10, "Player", start, std::nullopt}}));
    EXPECT_EQ(scanAt(900), listed) << "listed once, with its first-seen time";
}

TEST_F(OtherKeepAwakeScannerTest, OnlyBlockingSleepOrIdleLocksOfOtherNamedProcessesCount) {
    listing.inhibitors = std::vector{
        lock(ownPID, "sleep:idle"),
        lock(10, "shutdown"),
        lock(10, "handle-power-key:handle-lid-switch"),
        lock(10, "sleep", "delayed", "delay"),
        lock(40, "sleep"),
        LogindInhibitor{"sleep:idle:handle-lid-switch", "studio.marblequiver.pelimor.helper",
                        "Pelimor lid-closed mode", "block", 0, 60},
        lock(20, "idle"),
    };
    // The first scan records the locks, and a minimum age of 0 leaves only the filtering to test.
    // Own pid, shutdown, handle-only, delay mode and the unnamed pids 40 and 60 are all left out.
    // That leaves pid 20, whose exact name Claude adds the hint.
    scanAt(0);
    EXPECT_EQ(scanAt(300, 0), (std::vector<OtherKeepAwake>{
                                  {20, "Claude", start, std::string(OtherKeepAwakeScanner::claudeHint)}}));
}

TEST_F(OtherKeepAwakeScannerTest, OneEntryPerProcessWithItsEarliestLockOldestFirst) {
    listing.inhibitors = std::vector{lock(30, "sleep", "first")};
    scanAt(0);
    listing.inhibitors = std::vector{lock(30, "sleep", "first"), lock(10, "sleep")};
    scanAt(100);
    listing.inhibitors =
        std::vector{lock(10, "sleep"), lock(30, "idle", "second"), lock(30, "sleep", "first")};
    // Pid 30 keeps the time of its earliest lock although a new lock appeared at 200, and it sorts
    // before pid 10, first seen at 100.
    EXPECT_EQ(scanAt(200, 0), (std::vector<OtherKeepAwake>{
                                  {30, "Claude Helper", start, std::nullopt},
                                  {10, "Player", start + 100, std::nullopt},
                              }))
        << "a name that merely begins with Claude gets no hint";
}

TEST_F(OtherKeepAwakeScannerTest, ALockTakenAgainCountsAnewButAFailedListingForgetsNothing) {
    listing.inhibitors = std::vector{lock(10)};
    scanAt(0);
    // A failed listing reports nothing but keeps the first-seen time, so at 300 the lock is
    // already old enough.
    listing.inhibitors = std::nullopt;
    EXPECT_TRUE(scanAt(100).empty());
    listing.inhibitors = std::vector{lock(10)};
    EXPECT_EQ(scanAt(300).size(), 1u) << "the failed listing kept the lock's age";

    // An empty listing forgets the lock. Seen again at 500, it qualifies only from 800.
    listing.inhibitors = std::vector<LogindInhibitor>{};
    scanAt(400);
    listing.inhibitors = std::vector{lock(10)};
    EXPECT_TRUE(scanAt(500).empty()) << "gone and back: counted from its return";
    EXPECT_EQ(scanAt(800).at(0).since, start + 500);
}

} // namespace
