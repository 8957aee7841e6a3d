/*
 * Reads each lid folder's state file and returns closed as soon as any lid reads closed. Otherwise
 * it returns open when at least one lid read open, and none when no lid did.
 */
#include "platform/power/AcpiLid.h"

#include "platform/power/KernelAttribute.h"

#include <string>

namespace pelimor::platform {

std::optional<bool> readAcpiLidClosed(const std::filesystem::path &lidFolder) {
    std::optional<bool> closed;
    // A folder that cannot be listed is treated like one without lids and yields none.
    for (const std::filesystem::path &lid :
         kernelEntries(lidFolder).value_or(std::vector<std::filesystem::path>{})) {
        const auto state = readKernelAttribute(lid / "state");
        if (!state || !state->starts_with("state:")) {
            continue;
        }
        // Skips the spaces and tabs after the six-character "state:" prefix. A line that ends
        // there gives an empty value, which counts as neither open nor closed.
        const auto start = state->find_first_not_of(" \t", 6);
        const std::string value = start == std::string::npos ? std::string() : state->substr(start);
        if (value == "closed") {
            return true;
        }
        if (value == "open") {
            closed = false;
        }
    }
    return closed;
}

} // namespace pelimor::platform
