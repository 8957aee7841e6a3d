#pragma once
// Whole-file replacement that never leaves a half-written file behind.
//
// The data goes to a temporary file in the target's own folder (so the rename cannot cross file
// systems), created with its final mode from the first byte, synced, then renamed over the target.
// An existing target keeps its mode and owner; a symlinked target is resolved first so that the
// link stays a link and its real file is replaced, unless the link is one another user planted in a
// shared sticky folder (the kernel's protected-symlinks rule), which is refused.

#include "platform/fs/FileError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pelimor::platform {

/// Replaces `path` with `data`. `newFileMode` applies only when the file does not exist yet.
/// Throws `FileError` with a readable message; on failure the old file is untouched.
void writeFileAtomically(const std::filesystem::path &path, std::string_view data, mode_t newFileMode = 0644);

/// Reads a whole regular file; none when it is missing, unreadable or not a regular file.
/// Opens without blocking so that a FIFO or device named by outside input cannot hang the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path &path,
                                           std::size_t maxBytes = 64u << 20);

} // namespace pelimor::platform
