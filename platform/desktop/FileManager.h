#pragma once
// Showing a file to the user in the desktop's file manager: the file manager's own D-Bus interface
// (org.freedesktop.FileManager1, served by Nautilus, Dolphin, Nemo, Thunar and others), which opens
// the file's folder with the file selected; else the folder opened with the desktop's default
// application through xdg-open. Neither goes through a shell: the path is a URI argument of a bus
// call, or one element of xdg-open's argument vector.

#include "platform/dbus/BusConnection.h"

#include <filesystem>
#include <string>

namespace pelimor::platform {

/// "file://" and the absolute path, every byte other than an unreserved character or "/"
/// percent-encoded, so that blanks, "#", "%" and non-ASCII names survive the trip.
std::string fileURI(const std::filesystem::path &path);

/// Asks the session's file manager to show `file` selected. False when no file manager answered
/// (none is installed, or the bus refused); the file need not exist.
bool showItemInFileManager(BusConnection &bus, const std::filesystem::path &file);

/// Starts `opener` (xdg-open) with `folder` as its only argument, in a session of its own with its
/// standard streams on /dev/null, and waits for it to exit, so call it off the main thread. False
/// when it could not be started or failed. `folder` must be absolute, so that it can never be read
/// as an option.
bool openFolder(const std::filesystem::path &folder,
                const std::filesystem::path &opener = "/usr/bin/xdg-open");

/// `showItemInFileManager` on a session-bus connection of its own, else `openFolder` of the file's
/// folder. Blocks for as long as the file manager takes to answer, or xdg-open to finish.
void revealInFileManager(const std::filesystem::path &file);

} // namespace pelimor::platform
