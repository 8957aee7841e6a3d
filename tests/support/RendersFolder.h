#pragma once
// Where tests put the pictures a person checks by eye: the folder the environment variable
// PELIMOR_RENDERS_DIR names, kept for looking at; without it, a temporary folder of the test
// program's own, removed when the program ends. Never the build folder, which a test run must leave
// as the build made it.

#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>

namespace pelimor::testing {

inline const std::filesystem::path &rendersFolder() {
    static const std::filesystem::path folder = [] {
        if (const char *chosen = std::getenv("PELIMOR_RENDERS_DIR"); chosen != nullptr && *chosen != '\0') {
            std::filesystem::create_directories(chosen);
            return std::filesystem::path(chosen);
        }
        static const TempFolder temporary;
        return temporary.path();
    }();
    return folder;
}

} // namespace pelimor::testing
