#pragma once
// Who has a file open for writing, as /proc tells: for a file that no lease can be taken on (another
// user's, or on a file system without them).

#include <sys/types.h>

namespace pelimor::platform {

/// Whether any process whose open files this user may see has the file `device`/`inode` open for
/// writing; read from every process's descriptors in /proc.
bool openForWritingAnywhere(dev_t device, ino_t inode);

} // namespace pelimor::platform
