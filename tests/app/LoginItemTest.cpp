#include "PelimorUI/LoginItem.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelimor;
using pelimor::testing::TempFolder;

TEST(AutostartLoginItem, IsTheAutostartEntryInTheConfigurationFolder) {
    TempFolder config;
    const char *old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const auto path = AutostartLoginItem::defaultPath("studio.marblequiver.pelimor");
    old ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(path, config.path() / "autostart" / "studio.marblequiver.pelimor.desktop");
    const AutostartLoginItem item(path);
    EXPECT_FALSE(item.isEnabled());
    TempFolder::write(path, "[Desktop Entry]\nType=Application\nExec=pelimor\n");
    EXPECT_TRUE(item.isEnabled());
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
    EXPECT_FALSE(item.isEnabled()) << "a folder of that name is no entry";
}
