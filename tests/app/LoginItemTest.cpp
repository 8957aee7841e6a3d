/*
 * Checks the autostart entry under a temporary XDG_CONFIG_HOME: its path, that enabling writes an
 * entry that starts the running executable, and that disabling removes the file.
 */
#include "PelimorApp/LoginItem.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace pelimor;
using pelimor::testing::ScopedEnvironment;
using pelimor::testing::TempFolder;

TEST(AutostartLoginItem, IsTheRunningProgramsEntryInTheConfigurationFolder) {
    TempFolder config;
    ScopedEnvironment home("XDG_CONFIG_HOME", config.path().string());
    AutostartLoginItem item = AutostartLoginItem::standard("studio.marblequiver.pelimor");

    EXPECT_EQ(item.entry().path(), config.path() / "autostart" / "studio.marblequiver.pelimor.desktop");
    EXPECT_FALSE(item.isEnabled());
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    // The running executable's real path, read from the /proc link.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_NE(item.entry().contents().find(self), std::string::npos) << "starts this very program";
    item.setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(item.entry().path()));
}
