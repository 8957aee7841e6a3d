#pragma once
// The lid switch as the ACPI button driver reports it (/proc/acpi/button/lid/*/state), for machines
// where logind does not say. Its lines read "state:      open" or "state:      closed".

#include <filesystem>
#include <optional>

namespace pelimor::platform {

/// Whether a lid is closed; none when no lid is reported.
std::optional<bool> readAcpiLidClosed(const std::filesystem::path &lidFolder);

} // namespace pelimor::platform
