#pragma once
// The open descriptors of one process as /proc lists them: the one walk behind the search for who
// holds a socket and the search for who has a file open for writing.

#include <functional>
#include <sys/types.h>

namespace pelimor::platform {

/// Calls `visit(folder, name)` for each descriptor of process `pid`: `folder` is the process's open
/// "fd" folder under `procRoot` (an open /proc), `name` the descriptor's number in it. Stops at the
/// first visit that returns true and says whether one did. A process that is gone, or another
/// user's, lists nothing.
bool anyDescriptor(int procRoot, pid_t pid, const std::function<bool(int folder, const char *name)> &visit);

} // namespace pelimor::platform
