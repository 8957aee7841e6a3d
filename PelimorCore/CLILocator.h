#pragma once
// Whether an agent's command-line program is installed, judged from a fixed list of program folders
// and never from the process's PATH: the application is started by the desktop, whose PATH rarely
// holds the per-user folders that npm, Bun or nvm install into.
//
// The list, in order:
//   1. "/home/linuxbrew/.linuxbrew/bin" (Homebrew's prefix on Linux, where a Mac has /opt/homebrew),
//      "/usr/local/bin", "/usr/bin";
//   2. in the home folder: ".local/bin", ".npm-global/bin", ".bun/bin", ".volta/bin", ".yarn/bin",
//      ".local/share/pnpm" (pnpm's default home on Linux, where a Mac has Library/pnpm);
//   3. "bin" of every entry of ".nvm/versions/node" in the home folder, in directory order.

#include <filesystem>
#include <string_view>
#include <vector>

namespace pelimor {

struct CLILocator {
    /// True when an executable regular file called `name` is in one of the searched folders.
    static bool exists(std::string_view name, const std::filesystem::path &home);

    /// The searched folders for this home folder, in search order.
    static std::vector<std::filesystem::path> searchFolders(const std::filesystem::path &home);
};

} // namespace pelimor
