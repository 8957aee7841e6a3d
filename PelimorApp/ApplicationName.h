#pragma once
// The name under which another process is shown as an application that keeps the computer awake:
// the name of the desktop entry that starts its program. A process without a visible entry (a
// daemon, a background service, a shell or an interpreter, whose program says nothing of the
// application around it) or one whose program lives in a folder of the system's own services
// has no name, so that the panel never blames the system for the system's own locks.

#include "platform/desktop/DesktopApplications.h"
#include "platform/proc/ProcessTable.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

/// Folders whose programs are the system's services, never an application the user started.
inline constexpr std::string_view systemProgramFolders[] = {
    "/usr/lib/systemd/", "/lib/systemd/", "/usr/libexec/", "/usr/sbin/", "/sbin/",
};

/// `pid`'s application name among `applications`; none as told above, or when the process cannot
/// be read.
std::optional<std::string> applicationName(platform::ProcessID pid, const platform::ProcessTable &table,
                                           const std::vector<platform::DesktopApplication> &applications);

} // namespace pelimor
