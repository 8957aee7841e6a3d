#pragma once
// The system log: one line per event, through syslog(3). Callers pass the whole line, prefix
// included ("Pelimor: could not save activity log: …"), so each program's texts stay its own.

#include <string>
#include <string_view>

namespace pelimor::platform {

void systemLog(std::string_view line);

/// Lines logged so far in this process when capture is on; lets tests see what would reach syslog.
void setSystemLogCapture(bool on);
std::string capturedSystemLog();
void clearCapturedSystemLog();

} // namespace pelimor::platform
