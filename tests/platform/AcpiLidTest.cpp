/*
 * Checks readAcpiLidClosed on a temporary tree shaped like the button driver's folder: a missing
 * or empty folder gives no answer, and an entry saying open gives false.
 */
#include "platform/power/AcpiLid.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace pelimor::platform;
namespace fs = std::filesystem;

namespace {

TEST(AcpiLidTest, ReadsTheButtonDriversState) {
    char pattern[] = "/tmp/pelimor-lid-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    EXPECT_EQ(readAcpiLidClosed(folder / "missing"), std::nullopt);
    EXPECT_EQ(readAcpiLidClosed(folder), std::nullopt);

    fs::create_directories(folder / "LID0");
    std::ofstream(folder / "LID0" / "state") << "state:      open\n";
    EXPECT_EQ(readAcpiLidClosed(folder), false);

    fs::create_directories(folder / "LID1");
    std::ofstream(folder / "LID1" / "state") << "state:\n";
    EXPECT_EQ(readAcpiLidClosed(folder), false) << "a line without a value says nothing";

    // LID1 still has a state line without a value, so a closed LID0 alone makes the answer true.
    std::ofstream(folder / "LID0" / "state") << "state:      closed\n";
    EXPECT_EQ(readAcpiLidClosed(folder), true);
    fs::remove_all(folder);
}

} // namespace
