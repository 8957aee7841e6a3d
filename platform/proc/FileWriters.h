#pragma once
// Who has a file open for writing, as /proc tells: for a file that no lease can be taken on (another
// user's, or on a file system without them).

#include <sys/types.h>

namespace pelimor::platform {

/// Whether any process whose open files this user may see has the file `device`/`inode` open for
/// writing; read from every process's descriptors in /proc.
bool openForWritingAnywhere(dev_t device, ino_t inode);

/// Whether the file open at `fd` (`device`/`inode`) is open for writing in any process, this one
/// included. With `tryLease` a read lease is asked for and given straight back: the kernel refuses it
/// to anyone while the file is open for writing, which tells at once; where no lease can be had (a
/// file system without them, another user's file), /proc is searched.
bool openForWritingNow(int fd, dev_t device, ino_t inode, bool tryLease = true);

} // namespace pelimor::platform
