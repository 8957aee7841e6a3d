#pragma once
// Reading the one-value files of sysfs and procfs. Their size on disk says nothing (4096 in sysfs, 0 in
// procfs), reads may fail with EIO or ENODATA when a device has nothing to say, and a value ends in a
// line feed; these readers take all of that in their stride.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor::platform {

/// The file's text without surrounding white space; none when it cannot be read.
std::optional<std::string> readKernelAttribute(const std::filesystem::path &path);

/// The file's value as a decimal integer (a leading "-" allowed); none when unreadable or not a number.
std::optional<long long> readKernelInteger(const std::filesystem::path &path);

/// The entries of `folder` whose names begin with `prefix`, sorted by name so that every reading
/// walks them in the same order; none when the folder cannot be read.
std::optional<std::vector<std::filesystem::path>> kernelEntries(const std::filesystem::path &folder,
                                                                std::string_view prefix = "");

} // namespace pelimor::platform
