#pragma once
// Tests of code that reads the kernel's files (sysfs attributes, /proc entries): each test gets a
// fresh folder standing for the kernel's tree and writes the files it needs into it.

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace pelimor::testing {

class KernelFilesTest : public ::testing::Test {
protected:
    /// Writes each file (a path under `folder`) as the kernel shows it: the value and a line feed.
    void write(const std::map<std::string, std::string> &files) {
        for (const auto &[name, value] : files) {
            std::filesystem::create_directories((folder / name).parent_path());
            std::ofstream(folder / name) << value << "\n";
        }
    }

    TempFolder temporary;
    const std::filesystem::path folder = temporary.path();
};

} // namespace pelimor::testing
